#include "bridge/TextRules.h"

namespace {

bool isTrimmedSpace(char16_t c)
{
    if ((c >= 0x09 && c <= 0x0D) || c == 0x85)
        return true;
    switch (QChar::category(c)) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

bool isBlank(char16_t c)
{
    return c == 0x09 || QChar::category(c) == QChar::Separator_Space;
}

bool isLineBreak(char16_t c)
{
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

template <typename Predicate>
QString trimmedBy(const QString &text, Predicate isTrimmed)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmed(text.at(begin).unicode()))
        ++begin;
    while (end > begin && isTrimmed(text.at(end - 1).unicode()))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

QString trimmedText(const QString &text)
{
    return trimmedBy(text, isTrimmedSpace);
}

QString trimmedBlanks(const QString &text)
{
    return trimmedBy(text, isBlank);
}

QStringList splitLines(const QString &text)
{
    // Empty pieces are dropped, so a CR LF pair needs no special case: the empty piece
    // between its two characters disappears like any blank line.
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || isLineBreak(text.at(i).unicode())) {
            if (i > start)
                lines.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    return lines;
}

QStringList splitNonEmpty(const QString &text, QChar separator)
{
    return text.split(separator, Qt::SkipEmptyParts);
}

QString boundedLogText(const QString &text)
{
    if (text.size() <= kLogTextHead + kLogTextTail)
        return text;
    qsizetype headEnd = kLogTextHead;
    if (text.at(headEnd - 1).isHighSurrogate())
        --headEnd;
    qsizetype tailStart = text.size() - kLogTextTail;
    if (text.at(tailStart).isLowSurrogate())
        ++tailStart;
    QString bounded;
    bounded.reserve(headEnd + 1 + text.size() - tailStart);
    bounded.append(QStringView(text).left(headEnd));
    bounded.append(QChar(0x2026));
    bounded.append(QStringView(text).mid(tailStart));
    return bounded;
}
