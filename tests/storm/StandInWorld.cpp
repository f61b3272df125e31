#include "storm/StormRun.h"

#include "storm/StormUnits.h"
#include "bridge/AdbCommands.h"
#include "support/StandInScript.h"

#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>

namespace storm {

// The stand-in's world. The listing and the units' answers are its script; what a unit holds
// (its enabled services, the accessibility switch, our package) lives in files that its reads
// answer from and its writes and install change, as the unit's own commands would.
QJsonArray StormRun::worldRules() const
{
    using namespace AdbCommands;
    QString listing = QStringLiteral("List of devices attached\n");
    QJsonArray rules;
    for (int i = 0; i < kSerials.size(); ++i) {
        const QString &serial = kSerials.at(i);
        const UnitSetup &setup = m_units.at(i);
        if (!setup.plugged) {
            rules.append(QJsonObject{{"prefix", QJsonArray{"-s", serial}},
                                     {"stderr", QStringLiteral("error: device '%1' not found\n").arg(serial)},
                                     {"status", 1}});
            continue;
        }
        if (m_offline.contains(serial)) {
            listing += serial + QStringLiteral("\toffline\n");
            rules.append(QJsonObject{{"prefix", QJsonArray{"-s", serial}},
                                     {"stderr", QStringLiteral("error: device offline\n")},
                                     {"status", 1}});
            continue;
        }
        listing += serial + (setup.authorized ? QStringLiteral("\tdevice\n") : QStringLiteral("\tunauthorized\n"));
        if (!setup.authorized) {
            rules.append(QJsonObject{{"prefix", QJsonArray{"-s", serial}},
                                     {"stderr", QStringLiteral("error: device unauthorized.\n")},
                                     {"status", 1}});
            continue;
        }
        const auto fromFile = [&](QJsonObject rule, const char *what) {
            rule.insert("stdoutFile", QStringLiteral("world-%1-%2").arg(serial, QString::fromLatin1(what)));
            return rule;
        };
        FakeDevice device;
        device.serial = serial;
        for (const QJsonValue &value : InstallerFixture::deviceRules(device)) {
            const QJsonObject rule = value.toObject();
            const QJsonArray args = rule.value("args").toArray();
            const QString last = args.last().toString();
            if (last == kEnabledServicesSetting)
                rules.append(fromFile(rule, "services"));
            else if (last == kAccessibilitySwitchSetting)
                rules.append(fromFile(rule, "switch"));
            else if (args.contains(QJsonValue(QStringLiteral("path"))))
                rules.append(fromFile(rule, "package"));
            else
                rules.append(rule);
        }
        QJsonObject install{{"args", QJsonArray::fromStringList(installPackage(serial, m_fixture->filePath(QStringLiteral("PelmarVazodudaz.apk"))))},
                            {"stdout", "Success\n"},
                            {"sleepMs", setup.installMs},
                            {"writeFile", QStringLiteral("world-%1-package").arg(serial)},
                            {"writeText", kInstalledPath}};
        rules.append(install);
        // The package manager's uninstall takes the package away; the services list and the
        // switch stay as they are (the removal writes the list itself).
        rules.append(QJsonObject{{"args", QJsonArray::fromStringList(uninstallPackage(serial, kPackage))},
                                 {"stdout", "Success\n"},
                                 {"writeFile", QStringLiteral("world-%1-package").arg(serial)},
                                 {"writeText", ""}});
        QStringList put = secureSettingPut(serial, kEnabledServicesSetting, QString());
        put.removeLast();
        rules.append(QJsonObject{{"prefix", QJsonArray::fromStringList(put)},
                                 {"writeFile", QStringLiteral("world-%1-services").arg(serial)},
                                 {"writeLastArgument", true}});
        put = secureSettingPut(serial, kAccessibilitySwitchSetting, QString());
        put.removeLast();
        rules.append(QJsonObject{{"prefix", QJsonArray::fromStringList(put)},
                                 {"writeFile", QStringLiteral("world-%1-switch").arg(serial)},
                                 {"writeLastArgument", true}});
        rules.append(QJsonObject{{"args", QJsonArray::fromStringList(launchPackage(serial, kPackage))}, {"stdout", ""}});
    }
    listing += QLatin1Char('\n');
    QJsonArray all = InstallerFixture::listingRules(listing);
    for (const QJsonValue &rule : rules)
        all.append(rule);
    return all;
}

// The listing that track-devices follows: the server's own lines, no header; no file while
// the server is down.
void StormRun::writeTrackFile() const
{
    const QString path = m_fixture->filePath(QStringLiteral("world-listing"));
    if (m_serverDown) {
        QFile::remove(path);
        return;
    }
    QString listing;
    for (int i = 0; i < kSerials.size(); ++i) {
        const QString &serial = kSerials.at(i);
        if (!m_units.at(i).plugged)
            continue;
        listing += serial + (m_offline.contains(serial) ? QStringLiteral("\toffline\n")
                             : m_units.at(i).authorized ? QStringLiteral("\tdevice\n")
                                                        : QStringLiteral("\tunauthorized\n"));
    }
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(listing.toUtf8());
        file.commit();
    }
}

QJsonObject StormRun::normalAnswer(const QStringList &arguments, const QJsonArray &rules) const
{
    // The simulator answers every call through the real adb.
    if (m_schedule.simulator)
        return QJsonObject{{"exec", "adb.real"}};
    for (const QJsonValue &value : rules) {
        QJsonObject rule = value.toObject();
        if (!ruleAnswers(rule, arguments))
            continue;
        rule.remove("args");
        rule.remove("prefix");
        return rule;
    }
    return {};
}

QStringList StormRun::callArguments(CallKind call, const QString &serial) const
{
    using namespace AdbCommands;
    switch (call) {
    case CallKind::StartServer: return startServer();
    case CallKind::Listing: return listDevices();
    case CallKind::Property: return deviceShell(serial, getPropertyWords(QStringLiteral("ro.product.model")));
    case CallKind::ServicesRead: return deviceShell(serial, secureSettingGetWords(kEnabledServicesSetting));
    case CallKind::Install: return installPackage(serial, m_fixture->filePath(QStringLiteral("PelmarVazodudaz.apk")));
    case CallKind::ServicesWrite: {
        // The list as the unit holds it, with ours added once.
        QStringList entries = enabledEntries(servicesOf(serial));
        if (!entries.contains(kService))
            entries.append(kService);
        return secureSettingPut(serial, kEnabledServicesSetting, entries.join(QLatin1Char(':')));
    }
    case CallKind::Launch: return launchPackage(serial, kPackage);
    }
    return {};
}

// Rewrites the stand-in's script from the world, the faults still to come first. A fault
// whose call has happened since is gone.
void StormRun::worldChanged()
{
    Blocking blocking(m_pulse);
    const QJsonArray world = m_schedule.simulator ? QJsonArray{QJsonObject{{"prefix", QJsonArray()}, {"exec", "adb.real"}}}
                                                  : worldRules();
    const QList<QStringList> calls = m_fixture->allCalls();
    QJsonArray rules;
    QList<PendingFault> pending;
    for (const PendingFault &fault : std::as_const(m_faults)) {
        const int made = int(calls.count(fault.arguments));
        if (made > fault.atCall)
            continue;
        pending.append(fault);
        // The stand-in answers the n-th call with these arguments from "then"[n - 2]: the
        // fault goes to the next one, the world's answer to every other.
        const QJsonObject normal = normalAnswer(fault.arguments, world);
        QJsonObject rule;
        QJsonArray later;
        if (fault.atCall == 0) {
            rule = fault.answer;
        } else {
            rule = normal;
            for (int i = 0; i < fault.atCall - 1; ++i)
                later.append(normal);
            later.append(fault.answer);
        }
        later.append(normal);
        rule.insert("args", QJsonArray::fromStringList(fault.arguments));
        rule.insert("then", later);
        rules.append(rule);
    }
    m_faults = pending;
    for (const QJsonValue &rule : world)
        rules.append(rule);
    // As the fixture's setRules writes it, but replaced in one step: a stand-in started while
    // the script is rewritten must read the old one or the new one, never a cut one (it would
    // answer nothing, and an empty services list is a list).
    if (!m_schedule.simulator) {
        rules.append(QJsonObject{{"args", QJsonArray{"track-devices"}}, {"trackFile", "world-listing"}});
        writeTrackFile();
    }
    QSaveFile script(m_fixture->filePath(QStringLiteral("adb-script.json")));
    if (!script.open(QIODevice::WriteOnly)
        || script.write(QJsonDocument(QJsonObject{{"rules", rules}}).toJson()) <= 0 || !script.commit())
        violation(QStringLiteral("the stand-in's script could not be written"));
}

} // namespace storm
