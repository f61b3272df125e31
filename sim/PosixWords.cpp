#include "PosixWords.h"

namespace headunit_sim {

namespace {

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n';
}

bool isNameStart(QChar c)
{
    return c == u'_' || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isNameChar(QChar c)
{
    return isNameStart(c) || (c >= u'0' && c <= u'9');
}

// Expands the parameter reference that starts with the '$' at line[i].
// Appends the expansion to out, returns the index after the reference, or -1
// when the line cannot be parsed.
int expandDollar(const QString &line, int i, QString &out, int status)
{
    const int n = int(line.size());
    if (i + 1 >= n) {
        out += u'$';
        return i + 1;
    }
    const QChar next = line[i + 1];
    if (next == u'{') {
        const int close = int(line.indexOf(u'}', i + 2));
        if (close < 0)
            return -1;
        const QString inner = line.mid(i + 2, close - i - 2);
        int nameEnd = 0;
        if (!inner.isEmpty() && inner[0] == u'#' && inner.size() > 1) {
            out += u'0'; // length of an unset variable
            return close + 1;
        }
        while (nameEnd < inner.size() && isNameChar(inner[nameEnd]))
            ++nameEnd;
        if (nameEnd == 0 && !inner.isEmpty() && QStringLiteral("?#@*!$-").contains(inner[0]))
            nameEnd = 1;
        if (nameEnd == 0)
            return -1; // "${}" or "${ x}" is a bad substitution
        QString op = inner.mid(nameEnd);
        if (op.isEmpty() && (inner == u"?" || inner == u"#")) {
            out += inner == u"?" ? QString::number(status) : QStringLiteral("0");
            return close + 1;
        }
        if (op.startsWith(u':'))
            op.remove(0, 1);
        if (op.startsWith(u'-') || op.startsWith(u'='))
            out += op.mid(1);
        else if (op.startsWith(u'?'))
            return -1; // the shell aborts with "parameter not set"
        // '+' alternatives and plain ${NAME} give nothing for an unset name.
        return close + 1;
    }
    if (next == u'(')
        return -1;
    if (isNameStart(next)) {
        int j = i + 1;
        while (j < n && isNameChar(line[j]))
            ++j;
        return j;
    }
    if (next.isDigit())
        return i + 2;
    if (next == u'?' || next == u'#') {
        out += next == u'?' ? QString::number(status) : QStringLiteral("0");
        return i + 2;
    }
    if (QStringLiteral("@*!$-").contains(next))
        return i + 2;
    out += u'$';
    return i + 1;
}

} // namespace

QStringList splitPosixWords(const QString &line, bool *ok)
{
    return splitShellWords(line, 0, nullptr, ok);
}

QStringList splitShellWords(const QString &line, int lastStatus, QList<bool> *patterns, bool *ok)
{
    QStringList words;
    bool pattern = false; // the current word holds an unquoted '*', '?' or '['
    if (patterns)
        patterns->clear();
    QString current;
    bool inToken = false; // a lexical word has started
    bool quoted = false;  // the current word contains a quoted part
    const int n = int(line.size());

    auto fail = [&]() {
        if (ok)
            *ok = false;
        return words;
    };
    auto endWord = [&]() {
        if (inToken && (quoted || !current.isEmpty())) {
            words << current;
            if (patterns)
                patterns->append(pattern);
        }
        pattern = false;
        current.clear();
        inToken = false;
        quoted = false;
    };

    int i = 0;
    while (i < n) {
        const QChar c = line[i];
        if (isBlank(c)) {
            endWord();
            ++i;
        } else if (c == u'#' && !inToken) {
            while (i < n && line[i] != u'\n')
                ++i;
        } else if (c == u'\\') {
            if (i + 1 >= n) {
                current += c;
                inToken = true;
                ++i;
            } else if (line[i + 1] == u'\n') {
                i += 2; // line continuation
            } else {
                current += line[i + 1];
                inToken = true;
                i += 2;
            }
        } else if (c == u'\'') {
            const int close = int(line.indexOf(u'\'', i + 1));
            if (close < 0)
                return fail();
            current += line.mid(i + 1, close - i - 1);
            inToken = quoted = true;
            i = close + 1;
        } else if (c == u'"') {
            inToken = quoted = true;
            int j = i + 1;
            bool closed = false;
            while (j < n) {
                const QChar d = line[j];
                if (d == u'"') {
                    closed = true;
                    ++j;
                    break;
                }
                if (d == u'\\' && j + 1 < n) {
                    const QChar e = line[j + 1];
                    if (e == u'$' || e == u'`' || e == u'"' || e == u'\\') {
                        current += e;
                        j += 2;
                    } else if (e == u'\n') {
                        j += 2;
                    } else {
                        current += d;
                        ++j;
                    }
                } else if (d == u'$') {
                    j = expandDollar(line, j, current, lastStatus);
                    if (j < 0)
                        return fail();
                } else if (d == u'`') {
                    return fail();
                } else {
                    current += d;
                    ++j;
                }
            }
            if (!closed)
                return fail();
            i = j;
        } else if (c == u'$') {
            inToken = true;
            i = expandDollar(line, i, current, lastStatus);
            if (i < 0)
                return fail();
        } else if (c == u'`') {
            return fail();
        } else {
            if (c == u'*' || c == u'?' || c == u'[')
                pattern = true;
            current += c;
            inToken = true;
            ++i;
        }
    }
    endWord();
    if (ok)
        *ok = true;
    return words;
}

} // namespace headunit_sim
