#include "DeviceShell.h"

#include "HeadUnit.h"
#include "PosixWords.h"

#include <QRegularExpression>
#include <QStringList>

namespace headunit_sim {

namespace {

using Words = QStringList;

void outLine(ShellResult &r, const QString &text)
{
    r.out += text.toUtf8();
    r.out += '\n';
}

void errLine(ShellResult &r, const QString &text)
{
    r.err += text.toUtf8();
    r.err += '\n';
}

// mksh of Android 7 and later says "inaccessible or not found"; the older one of Android 6
// (a unit without shell protocol v2) "not found".
ShellResult notFound(const HeadUnit &u, const QString &name)
{
    ShellResult r;
    errLine(r, QStringLiteral("/system/bin/sh: ") + name
                   + (u.hasFeature(QStringLiteral("shell_v2")) ? QStringLiteral(": inaccessible or not found")
                                                               : QStringLiteral(": not found")));
    r.exitCode = 127;
    return r;
}

QString apkPath(const QString &pkg)
{
    return QStringLiteral("/data/app/") + pkg + QStringLiteral("-1/base.apk");
}

ShellResult getprop(HeadUnit &u, const Words &w)
{
    ShellResult r;
    if (w.size() == 1) {
        for (auto it = u.properties.begin(); it != u.properties.end(); ++it)
            outLine(r, u'[' + it.key() + QStringLiteral("]: [") + it.value() + u']');
        return r;
    }
    const QString fallback = w.size() > 2 ? w[2] : QString();
    outLine(r, u.properties.value(w[1], fallback));
    return r;
}

ShellResult wm(HeadUnit &u, const Words &w)
{
    ShellResult r;
    const QString sub = w.value(1);
    if (sub == u"size" && w.size() == 2) {
        outLine(r, u.wmSize);
    } else if (sub == u"density" && w.size() == 2) {
        outLine(r, u.wmDensity);
    } else {
        errLine(r, QStringLiteral("Error: unsupported wm command: ") + w.mid(1).join(u' '));
        r.exitCode = 1;
    }
    return r;
}

ShellResult pmInstall(HeadUnit &u, const Words &args)
{
    ShellResult r;
    QString path;
    for (const QString &a : args)
        if (!a.startsWith(u'-'))
            path = a;
    const bool legacy = !u.hasFeature(QStringLiteral("cmd"));
    if (path.isEmpty()) {
        errLine(r, QStringLiteral("Error: APK content must be streamed"));
        r.exitCode = 1;
        return r;
    }
    if (legacy)
        outLine(r, QStringLiteral("\tpkg: ") + path);
    if (!u.files.contains(path)) {
        outLine(r, QStringLiteral("Failure [INSTALL_FAILED_INVALID_URI]"));
        r.exitCode = 1;
        return r;
    }
    const InstallOutcome o = u.install(u.files.value(path).data);
    outLine(r, o.line);
    r.exitCode = o.success ? 0 : 1;
    r.changedState = o.success;
    return r;
}

// The package's components leave the list of enabled accessibility services with it, as the
// accessibility manager drops a removed package's services (in either form, "pkg/.Cls" or
// "pkg/pkg.Cls": the package is what comes before the slash).
void dropComponentsOf(HeadUnit &u, const QString &package)
{
    auto &secure = u.settings[QStringLiteral("secure")];
    const QString name = QStringLiteral("enabled_accessibility_services");
    const auto it = secure.find(name);
    if (it == secure.end())
        return;
    QStringList kept;
    const QStringList services = it->split(u':', Qt::SkipEmptyParts);
    for (const QString &c : services)
        if (c.section(u'/', 0, 0) != package)
            kept << c;
    if (kept.size() != services.size())
        *it = kept.join(u':');
}

// "pm uninstall PKG", or "cmd package uninstall PKG" on a unit with the cmd service: the
// package manager's answer on standard output, status 1 on every failure. A package that is not
// there gets "Failure [DELETE_FAILED_INTERNAL_ERROR]" from every generation (seen on Android 6
// to 14); a refusal names the package manager's code.
ShellResult pmUninstall(HeadUnit &u, const QString &package)
{
    ShellResult r;
    r.exitCode = 1;
    if (!u.packages.contains(package)) {
        outLine(r, QStringLiteral("Failure [DELETE_FAILED_INTERNAL_ERROR]"));
        return r;
    }
    if (!u.faults.uninstallFailure.isEmpty()) {
        outLine(r, QStringLiteral("Failure [") + u.faults.uninstallFailure + u']');
        return r;
    }
    u.packages.remove(package);
    dropComponentsOf(u, package);
    outLine(r, QStringLiteral("Success"));
    r.exitCode = 0;
    r.changedState = true;
    return r;
}

ShellResult pm(HeadUnit &u, const Words &w)
{
    ShellResult r;
    const QString sub = w.value(1);
    if (sub == u"path" && w.size() >= 3) {
        if (u.packages.contains(w[2]))
            outLine(r, QStringLiteral("package:") + apkPath(w[2]));
        else
            r.exitCode = 1;
    } else if (sub == u"list" && w.value(2) == u"packages") {
        QString filter;
        for (const QString &a : w.mid(3))
            if (!a.startsWith(u'-'))
                filter = a;
        for (auto it = u.packages.begin(); it != u.packages.end(); ++it)
            if (it.key().contains(filter))
                outLine(r, QStringLiteral("package:") + it.key());
    } else if (sub == u"install") {
        return pmInstall(u, w.mid(2));
    } else if (sub == u"uninstall" && w.size() >= 3) {
        return pmUninstall(u, w.last());
    } else {
        errLine(r, QStringLiteral("Error: unknown pm command: ") + w.mid(1).join(u' '));
        r.exitCode = 1;
    }
    return r;
}

ShellResult settings(HeadUnit &u, const Words &w)
{
    ShellResult r;
    const QString verb = w.value(1);
    const QString ns = w.value(2);
    const bool knownNs = ns == u"system" || ns == u"secure" || ns == u"global";
    auto usage = [&](const QString &why) {
        errLine(r, why);
        r.exitCode = 255;
        return r;
    };
    if (!knownNs)
        return usage(QStringLiteral("Invalid namespace '") + ns + u'\'');
    // The settings tool refuses words it has no use for: get and delete take a name, put a name
    // and a value, and on Android 8 and later a tag and "default" after them.
    const bool tags = u.apiLevel().value_or(0) >= 26;
    const qsizetype most = verb == u"put" ? (tags ? 7 : 5) : verb == u"list" ? 3 : 4;
    if ((verb == u"get" || verb == u"put" || verb == u"delete" || verb == u"list")
        && w.size() > most)
        return usage(QStringLiteral("Too many arguments"));
    if (verb == u"put" && w.size() == 7 && w[6] != u"default")
        return usage(QStringLiteral("Too many arguments"));
    if (verb == u"get" && w.size() == 4) {
        const auto &values = u.settings.value(ns);
        outLine(r, values.contains(w[3]) ? values.value(w[3]) : QStringLiteral("null"));
    } else if (verb == u"put" && w.size() >= 5) {
        const QString &name = w[3];
        const UnitFaults &f = u.faults;
        if (!f.settingsPutError.isEmpty()
            && (f.settingsPutErrorKeys.isEmpty() || f.settingsPutErrorKeys.contains(name)))
            return usage(f.settingsPutError);
        u.settings[ns][name] = w[4];
        r.changedState = true;
    } else if (verb == u"delete" && w.size() == 4) {
        const bool had = u.settings[ns].remove(w[3]) > 0;
        outLine(r, QStringLiteral("Deleted %1 rows").arg(had ? 1 : 0));
        r.changedState = had;
    } else if (verb == u"list" && w.size() == 3) {
        const auto &values = u.settings.value(ns);
        for (auto it = values.begin(); it != values.end(); ++it)
            outLine(r, it.key() + u'=' + it.value());
    } else {
        return usage(QStringLiteral("Bad arguments"));
    }
    return r;
}

// monkey -p PKG [-c CATEGORY] COUNT: starts the package's launcher activity.
ShellResult monkey(HeadUnit &u, const Words &w)
{
    ShellResult r;
    const int p = int(w.indexOf(QStringLiteral("-p")));
    const QString pkg = p > 0 ? w.value(p + 1) : QString();
    if (pkg.isEmpty() || !u.packages.contains(pkg) || !u.packages.value(pkg).launchable) {
        errLine(r, QStringLiteral("** No activities found to run, monkey aborted."));
        r.exitCode = 252;
        return r;
    }
    // Its default share of system key events (2%) needs keys a head unit does not have: the
    // event source refuses to start (status 251) unless the share is set to 0.
    const int syskeys = int(w.indexOf(QStringLiteral("--pct-syskeys")));
    const bool noSysKeys = syskeys > 0 && w.value(syskeys + 1).toDouble() == 0.0;
    if (!u.hardwareKeys && !noSysKeys) {
        errLine(r, QStringLiteral("** SYS_KEYS has no physical keys but with factor 2.0%."));
        r.exitCode = 251;
        return r;
    }
    u.launches << pkg;
    r.changedState = true;
    outLine(r, QStringLiteral("Events injected: 1"));
    outLine(r, QStringLiteral("## Network stats: elapsed time=12ms (0ms mobile, 0ms wifi, 12ms not connected)"));
    return r;
}

ShellResult am(HeadUnit &u, const Words &w)
{
    ShellResult r;
    const QString sub = w.value(1);
    if (sub == u"force-stop" && w.size() == 3)
        return r;
    if (sub == u"start") {
        const int n = int(w.indexOf(QStringLiteral("-n")));
        const QString component = n > 0 ? w.value(n + 1) : QString();
        const QString pkg = component.section(u'/', 0, 0);
        outLine(r, QStringLiteral("Starting: Intent { cmp=") + component + QStringLiteral(" }"));
        if (pkg.isEmpty() || !u.packages.contains(pkg)) {
            errLine(r, QStringLiteral("Error type 3"));
            errLine(r, QStringLiteral("Error: Activity class {") + component
                           + QStringLiteral("} does not exist."));
            r.exitCode = 1;
            return r;
        }
        u.launches << pkg;
        r.changedState = true;
        return r;
    }
    errLine(r, QStringLiteral("Error: unsupported am command"));
    r.exitCode = 1;
    return r;
}

ShellResult rm(HeadUnit &u, const Words &w)
{
    ShellResult r;
    bool force = false;
    for (const QString &a : w.mid(1)) {
        if (a.startsWith(u'-')) {
            force = force || a.contains(u'f');
            continue;
        }
        if (u.files.remove(a) > 0) {
            r.changedState = true;
        } else if (!force) {
            errLine(r, QStringLiteral("rm: ") + a + QStringLiteral(": No such file or directory"));
            r.exitCode = 1;
        }
    }
    return r;
}

} // namespace

namespace {

struct Segment
{
    QString text;
    QString op; // operator that joins it to the previous segment: "", ";", "&&", "||", "|"
};

// Cuts a command line at unquoted ';', '&', '&&', '||', '|' and newlines,
// leaving quoting intact for the word splitter. Unbalanced quotes are left to
// the word splitter to report.
QList<Segment> splitCommandList(const QString &line)
{
    QList<Segment> segments;
    Segment current;
    QChar quote; // '\'' or '"' while inside quotes
    const int n = int(line.size());
    auto cut = [&](const QString &nextOp) {
        segments << current;
        current = Segment{QString(), nextOp};
    };
    for (int i = 0; i < n; ++i) {
        const QChar c = line[i];
        if (!quote.isNull()) {
            current.text += c;
            if (c == quote)
                quote = QChar();
            else if (c == u'\\' && quote == u'"' && i + 1 < n)
                current.text += line[++i];
            continue;
        }
        if (c == u'\\') {
            current.text += c;
            if (i + 1 < n)
                current.text += line[++i];
        } else if (c == u'\'' || c == u'"') {
            quote = c;
            current.text += c;
        } else if (c == u'#' && (current.text.isEmpty() || current.text.back().isSpace())) {
            while (i + 1 < n && line[i + 1] != u'\n')
                ++i;
        } else if (c == u';' || c == u'\n') {
            cut(QStringLiteral(";"));
        } else if (c == u'&' || c == u'|') {
            const bool doubled = i + 1 < n && line[i + 1] == c;
            // "2>&1" and ">&2" belong to a redirection, not a list.
            if (c == u'&' && !current.text.isEmpty() && current.text.back() == u'>') {
                current.text += c;
                continue;
            }
            if (doubled)
                ++i;
            cut(doubled ? QString(2, c) : (c == u'&' ? QStringLiteral(";") : QStringLiteral("|")));
        } else {
            current.text += c;
        }
    }
    segments << current;
    return segments;
}

ShellResult runSimple(HeadUnit &unit, const QString &line, int lastStatus);

} // namespace

// Runs a list of simple commands joined by ';', '&&' and '||'. Pipelines are
// not simulated and fail visibly.
QList<OutputPiece> ShellResult::inOrder() const
{
    QList<OutputPiece> all;
    qsizetype outCovered = 0, errCovered = 0;
    for (const OutputPiece &p : pieces) {
        if (p.bytes.isEmpty())
            continue;
        all.append(p);
        (p.stream == 2 ? errCovered : outCovered) += p.bytes.size();
    }
    if (outCovered < out.size())
        all.append(OutputPiece{1, out.mid(outCovered)});
    if (errCovered < err.size())
        all.append(OutputPiece{2, err.mid(errCovered)});
    return all;
}

QByteArray ShellResult::merged() const
{
    QByteArray all;
    for (const OutputPiece &p : inOrder())
        all += p.bytes;
    return all;
}

ShellResult DeviceShell::run(HeadUnit &unit, const QString &line)
{
    const QList<Segment> segments = splitCommandList(line);
    ShellResult total;
    for (const Segment &seg : segments) {
        if (seg.op == u"|") {
            errLine(total, QStringLiteral("/system/bin/sh: pipelines are not simulated"));
            total.exitCode = 2;
            return total;
        }
    }
    bool skip = false;
    for (const Segment &seg : segments) {
        if (seg.op == u"&&")
            skip = total.exitCode != 0;
        else if (seg.op == u"||")
            skip = total.exitCode == 0;
        else
            skip = false;
        if (skip)
            continue;
        if (seg.text.trimmed().isEmpty()) {
            if (seg.op == u"&&" || seg.op == u"||") {
                errLine(total, QStringLiteral("/system/bin/sh: syntax error: unexpected '") + seg.op
                                   + u'\'');
                total.exitCode = 1;
                return total;
            }
            continue;
        }
        const ShellResult r = runSimple(unit, seg.text, total.exitCode);
        total.pieces += r.inOrder();
        total.out += r.out;
        total.err += r.err;
        total.exitCode = r.exitCode;
        total.changedState = total.changedState || r.changedState;
    }
    return total;
}

namespace {

// What "/" holds on a unit, for the shell's file name patterns (a unit of Android 10; the
// names vary little between generations).
const QStringList kRootNames{
    QStringLiteral("acct"),    QStringLiteral("apex"),        QStringLiteral("bin"),
    QStringLiteral("bugreports"), QStringLiteral("cache"),    QStringLiteral("config"),
    QStringLiteral("d"),       QStringLiteral("data"),        QStringLiteral("debug_ramdisk"),
    QStringLiteral("default.prop"), QStringLiteral("dev"),    QStringLiteral("etc"),
    QStringLiteral("init"),    QStringLiteral("init.environ.rc"), QStringLiteral("linkerconfig"),
    QStringLiteral("lost+found"), QStringLiteral("mnt"),      QStringLiteral("odm"),
    QStringLiteral("oem"),     QStringLiteral("proc"),        QStringLiteral("product"),
    QStringLiteral("res"),     QStringLiteral("sbin"),        QStringLiteral("sdcard"),
    QStringLiteral("storage"), QStringLiteral("sys"),         QStringLiteral("system"),
    QStringLiteral("vendor")};

// An unquoted '*', '?' or '[' makes a word a pattern: the shell puts the matching file names in
// its place, sorted, and leaves it as it is when nothing matches. The adb shell starts in "/";
// a pattern with a slash is matched against the files pushed to the unit.
QStringList expandPattern(const HeadUnit &unit, const QString &word)
{
    const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(
        word, QRegularExpression::DefaultWildcardConversion));
    QStringList matches;
    if (word.contains(u'/')) {
        for (auto it = unit.files.keyBegin(); it != unit.files.keyEnd(); ++it)
            if (re.match(*it).hasMatch())
                matches << *it;
    } else {
        for (const QString &name : kRootNames)
            if (re.match(name).hasMatch() && (!name.startsWith(u'.') || word.startsWith(u'.')))
                matches << name;
    }
    if (matches.isEmpty())
        return {word};
    matches.sort();
    return matches;
}

ShellResult runSimple(HeadUnit &unit, const QString &line, int lastStatus)
{
    bool ok = false;
    QList<bool> patterns;
    const Words split = splitShellWords(line, lastStatus, &patterns, &ok);
    Words w;
    for (qsizetype i = 0; i < split.size(); ++i) {
        if (patterns.value(i))
            w += expandPattern(unit, split[i]);
        else
            w << split[i];
    }
    if (!ok) {
        ShellResult r;
        errLine(r, QStringLiteral("/system/bin/sh: syntax error: unterminated quoted string"));
        r.exitCode = 1;
        return r;
    }
    // Simple redirections such as "</dev/null", "2>/dev/null", "> file" and
    // "2>&1" are taken off the argument list and applied to the result. The
    // word splitter does not report quoting, so a quoted "<x" counts as well.
    static const QRegularExpression redirect(QStringLiteral("^([0-9]?)(>>|>&|>|<)(.*)$"));
    Words args;
    bool dropOut = false, dropErr = false, errToOut = false;
    for (int i = 0; i < w.size(); ++i) {
        const QRegularExpressionMatch m = redirect.match(w[i]);
        if (!m.hasMatch()) {
            args << w[i];
            continue;
        }
        QString target = m.captured(3);
        if (target.isEmpty() && i + 1 < w.size())
            target = w[++i];
        const QString op = m.captured(2);
        const int stream = m.captured(1).isEmpty() ? (op == u"<" ? 0 : 1) : m.captured(1).toInt();
        if (op == u">&") {
            if (stream == 2 && target == u"1")
                errToOut = true;
        } else if (op != u"<") {
            (stream == 2 ? dropErr : dropOut) = true;
        }
    }
    ShellResult r = DeviceShell::runWords(unit, args);
    if (errToOut) {
        if (!dropOut)
            r.out += r.err;
        r.err.clear();
    }
    if (dropOut)
        r.out.clear();
    if (dropErr)
        r.err.clear();
    return r;
}

} // namespace

ShellResult DeviceShell::runWords(HeadUnit &unit, const QStringList &w)
{
    if (w.isEmpty())
        return {};
    const QString cmd = w.first();
    if (unit.starting) {
        // The system services are not up yet: the tools that ask them say so.
        ShellResult r;
        const bool cmdService = cmd == u"cmd";
        const QString service = cmdService ? w.value(1) : cmd;
        const bool modernPm = unit.apiLevel().value_or(28) >= 28;
        if (service == u"settings" || (service == u"package" && cmdService)
            || (cmd == u"pm" && modernPm) || cmd == u"am") {
            errLine(r, QStringLiteral("cmd: Can't find service: ")
                           + (cmd == u"pm" ? QStringLiteral("package")
                              : cmd == u"am" ? QStringLiteral("activity")
                                             : service));
            r.exitCode = 20;
            return r;
        }
        if (cmd == u"pm") {
            errLine(r, QStringLiteral("Error: Could not access the Package Manager.  Is the system running?"));
            r.exitCode = 1;
            return r;
        }
    }
    if (cmd == u"getprop")
        return getprop(unit, w);
    if (cmd == u"wm")
        return wm(unit, w);
    if (cmd == u"pm")
        return pm(unit, w);
    if (cmd == u"settings")
        return settings(unit, w);
    if (cmd == u"cmd" && unit.hasFeature(QStringLiteral("cmd"))) {
        if (w.value(1) == u"package")
            return pm(unit, w.mid(1));
        if (w.value(1) == u"settings")
            return settings(unit, w.mid(1));
        ShellResult r;
        errLine(r, QStringLiteral("cmd: Can't find service: ") + w.value(1));
        r.exitCode = 20;
        return r;
    }
    if (cmd == u"monkey")
        return monkey(unit, w);
    if (cmd == u"am")
        return am(unit, w);
    if (cmd == u"rm")
        return rm(unit, w);
    if (cmd == u"echo") {
        ShellResult r;
        outLine(r, w.mid(1).join(u' '));
        return r;
    }
    if (cmd == u"true")
        return {};
    if (cmd == u"false" || cmd == u"exit") {
        ShellResult r;
        r.exitCode = cmd == u"false" ? 1 : (w.value(1).toInt() & 0xff);
        return r;
    }
    return notFound(unit, cmd);
}

} // namespace headunit_sim
