/*
 * Tests the parsing and scanning side of the device bridge against a ScriptedRunner that answers
 * given argument lists with set results and records every call it gets. The pure helpers
 * parseDeviceListing and packagePathShowsInstalled are checked by data rows. scanDevices is
 * checked end to end: start-server, then devices, then for each ready unit in listed order five
 * properties, the window size and density, the package path and two secure settings. The cases fix
 * which commands run and in what order, where the scan stops on a refusal by another server or a
 * shared serial, and how complaint texts are kept out of the installed and active flags.
 */
#include "bridge/AdbCommands.h"
#include "bridge/DeviceDiscovery.h"
#include "bridge/DeviceListing.h"
#include "bridge/OtherServerRefusal.h"
#include "support/ScriptedRunner.h"

#include <QTest>

namespace {

const QString kPackage = QStringLiteral("ru.pelmar.vazodudaz");
const QString kService = QStringLiteral("ru.pelmar.vazodudaz/ru.pelmar.vazodudaz.GeneralTranslationService");

// Flattens each record to serial=state so a whole listing compares as one string list, states kept
// exactly as parsed.
QStringList serialsOf(const QList<DeviceInfo> &devices)
{
    QStringList serials;
    for (const DeviceInfo &device : devices)
        serials.append(device.serial + QLatin1Char('=') + device.state);
    return serials;
}

} // namespace

class DeviceDiscoveryTest final : public QObject
{
    Q_OBJECT

private slots:
    void defaultsOfARecord()
    {
        // A record built from serial and state alone fills every descriptive text with the same
        // dash and marks nothing installed or active.
        const DeviceInfo device(QStringLiteral("S1"), QStringLiteral("device"));
        for (const QString &text : {device.manufacturer, device.model, device.android, device.sdk,
                                    device.build, device.size, device.density})
            QCOMPARE(text, QStringLiteral("\u2014"));
        QVERIFY(!device.installed);
        QVERIFY(!device.active);
    }

    void parseDeviceListing_data()
    {
        QTest::addColumn<QString>("listing");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("header only") << QStringLiteral("List of devices attached\n\n") << QStringList();
        QTest::newRow("empty text") << QString() << QStringList();
        QTest::newRow("ready and unauthorized")
            << QStringLiteral("List of devices attached\nHU1\tdevice\nPH2\tunauthorized\n\n")
            << QStringList{"HU1=device", "PH2=unauthorized"};
        QTest::newRow("blank lines anywhere")
            << QStringLiteral("\n\nList of devices attached\n\nHU1\tdevice\n\n\nHU2\toffline\n")
            << QStringList{"HU1=device", "HU2=offline"};
        QTest::newRow("first non-empty line always skipped")
            << QStringLiteral("HU0\tdevice\nHU1\tdevice\n") << QStringList{"HU1=device"};
        // Only a tab separates serial from state; a line split by spaces holds no tab and yields
        // no record.
        QTest::newRow("blanks instead of a tab ignored")
            << QStringLiteral("List of devices attached\nHU1    device\nHU2\tdevice\n")
            << QStringList{"HU2=device"};
        // Empty pieces between tabs are skipped and any piece after the state is ignored.
        QTest::newRow("extra pieces and repeated tabs")
            << QStringLiteral("List\nHU1\t\tdevice\tusb:1-1\n") << QStringList{"HU1=device"};
        // The first daemon line takes the header's place and is skipped; the other lines before
        // the device have no tab, and the state keeps its inner blanks because only tabs split.
        QTest::newRow("daemon chatter and state with blanks")
            << QStringLiteral("* daemon not running; starting now at tcp:5037\n* daemon started successfully\n"
                              "List of devices attached\nNP1\tno permissions (user in plugdev group)\n")
            << QStringList{"NP1=no permissions (user in plugdev group)"};
        // The error line is the first non-empty line and is skipped, leaving nothing to list.
        QTest::newRow("tool error text")
            << QStringLiteral("adb: failed to check server version: cannot connect to daemon\n") << QStringList();
        QTest::newRow("CRLF keeps the CR in the state")
            << QStringLiteral("List\r\nHU1\tdevice\r\n") << QStringList{"HU1=device\r"};
    }
    void parseDeviceListing()
    {
        QFETCH(QString, listing);
        QFETCH(QStringList, expected);
        QCOMPARE(serialsOf(::parseDeviceListing(listing)), expected);
    }

    void packagePath_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("installed");
        // The rows whose answer begins with package:, one line or several, count as installed; the
        // error texts from the tool or the device shell do not.
        QTest::newRow("installed") << QStringLiteral("package:/data/app/ru.pelmar.vazodudaz-1/base.apk") << true;
        QTest::newRow("split APKs") << QStringLiteral("package:/a/base.apk\npackage:/a/split.apk") << true;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("device gone") << QStringLiteral("error: device 'HU1' not found") << false;
        QTest::newRow("shell complaint") << QStringLiteral("/system/bin/sh: pm: not found") << false;
    }
    void packagePath()
    {
        QFETCH(QString, answer);
        QFETCH(bool, installed);
        QCOMPARE(packagePathShowsInstalled(answer), installed);
    }

    // Only the words of a start-server that started the server itself make the server the
    // installer's own (real client outputs; the notice is on standard error, merged).
    void scanTellsWhetherItStartedTheServer_data()
    {
        QTest::addColumn<QString>("startServerOutput");
        QTest::addColumn<bool>("started");
        QTest::newRow("already running") << "" << false;
        QTest::newRow("started") << "* daemon not running; starting now at tcp:5037\n"
                                    "* daemon started successfully\n" << true;
        // The notice that the daemon is starting is not enough: output that goes on to report a
        // failed start does not count as started.
        QTest::newRow("failed to start") << "* daemon not running; starting now at tcp:5037\n"
                                            "ADB server didn't ACK\n* failed to start daemon\n"
                                            "error: cannot connect to daemon\n" << false;
    }
    void scanTellsWhetherItStartedTheServer()
    {
        QFETCH(QString, startServerOutput);
        QFETCH(bool, started);
        ScriptedRunner runner;
        // Only these two commands are answered; with an empty listing the scan asks no unit
        // anything.
        runner.answer(AdbCommands::startServer(), startServerOutput);
        runner.answer(AdbCommands::listDevices(), "List of devices attached\n\n");
        QCOMPARE(scanDevices(runner, kPackage, kService).startedServer, started);
    }

    // Of two listed units only HU1, in state device, is asked anything; PH2, unauthorized, appears
    // in listed but not in ready and gets no command.
    void scanAsksReadyDevicesOnlyInOrder()
    {
        using namespace AdbCommands;
        ScriptedRunner runner;
        runner.answer(startServer(), QString());
        runner.answer(listDevices(),
                      QStringLiteral("List of devices attached\nHU1\tdevice\nPH2\tunauthorized\n"));
        // Each answer key is the exact argument list deviceShell builds, so an answer is used only
        // when the scan builds the same words for HU1.
        const auto device = [](const QStringList &words) { return deviceShell("HU1", words); };
        runner.answer(device(getPropertyWords("ro.product.manufacturer")), "LI_AUTO\n");
        runner.answer(device(getPropertyWords("ro.product.model")), "HU_SS2MAX\n");
        runner.answer(device(getPropertyWords("ro.build.version.release")), "11\n");
        runner.answer(device(getPropertyWords("ro.build.version.sdk")), "30\n");
        // The display id comes back in bracketed key and value form; the record must hold only the
        // value, LI 5.2.
        runner.answer(device(getPropertyWords("ro.build.display.id")), "[ro.build.display.id]: [LI 5.2]\n");
        // Size and density come back with a label before the colon; the record holds only 1920x720
        // and 160.
        runner.answer(device(windowSizeWords()), "Physical size: 1920x720\n");
        runner.answer(device(windowDensityWords()), "Physical density: 160\n");
        runner.answer(device(packagePathWords(kPackage)), "package:/data/app/x/base.apk\n");
        // The service is the second colon-separated entry of the enabled-services setting and the
        // switch reads 1; with both answered so, the unit comes out active.
        runner.answer(device(secureSettingGetWords(kEnabledServicesSetting)), "a/b.C:" + kService + "\n");
        runner.answer(device(secureSettingGetWords(kAccessibilitySwitchSetting)), "1\n");

        const ScanResult scan = scanDevices(runner, kPackage, kService);

        // listed keeps every listed unit with its state and in order; ready holds only HU1.
        QCOMPARE(serialsOf(scan.listed), (QStringList{"HU1=device", "PH2=unauthorized"}));
        QCOMPARE(scan.ready.size(), 1);
        const DeviceInfo &hu = scan.ready.first();
        QCOMPARE(hu.manufacturer, QStringLiteral("LI_AUTO"));
        QCOMPARE(hu.model, QStringLiteral("HU_SS2MAX"));
        QCOMPARE(hu.android, QStringLiteral("11"));
        QCOMPARE(hu.sdk, QStringLiteral("30"));
        QCOMPARE(hu.build, QStringLiteral("LI 5.2"));
        QCOMPARE(hu.size, QStringLiteral("1920x720"));
        QCOMPARE(hu.density, QStringLiteral("160"));
        QVERIFY(hu.installed);
        QVERIFY(hu.active);

        // The command lines exactly as adb gets them.
        const QList<QStringList> expectedCalls{
            {"start-server"},
            {"devices"},
            {"-s", "HU1", "shell", "getprop", "ro.product.manufacturer"},
            {"-s", "HU1", "shell", "getprop", "ro.product.model"},
            {"-s", "HU1", "shell", "getprop", "ro.build.version.release"},
            {"-s", "HU1", "shell", "getprop", "ro.build.version.sdk"},
            {"-s", "HU1", "shell", "getprop", "ro.build.display.id"},
            {"-s", "HU1", "shell", "wm", "size"},
            {"-s", "HU1", "shell", "wm", "density"},
            {"-s", "HU1", "shell", "pm", "path", "ru.pelmar.vazodudaz"},
            {"-s", "HU1", "shell", "settings", "get", "secure", "enabled_accessibility_services"},
            {"-s", "HU1", "shell", "settings", "get", "secure", "accessibility_enabled"},
        };
        QCOMPARE(runner.calls, expectedCalls);
    }

    // Another program's server of another version (40; the carried client speaks 41) takes the
    // port between two of the scan's commands: the gate refuses that command and every later
    // one. The scan stops at the first refusal and reports that server alone: no unit is shown
    // from what the refusals said ("Не установлен" for a unit that holds the app and has its
    // service on). refusedAt: the number of commands answered before the refusal.
    void scanStopsAtTheGatesRefusal_data()
    {
        QTest::addColumn<int>("refusedAt");
        QTest::newRow("start-server refused") << 0;
        QTest::newRow("the listing refused") << 1;
        QTest::newRow("the first unit's first property refused") << 2;
        QTest::newRow("the first unit's package path refused") << 9;
        QTest::newRow("the first unit's last setting refused") << 11;
        QTest::newRow("the second unit's first property refused") << 12;
    }
    void scanStopsAtTheGatesRefusal()
    {
        QFETCH(int, refusedAt);
        using namespace AdbCommands;
        // Two units that hold the app with its service on, as the real server and units answer.
        QList<std::pair<QStringList, QString>> script{
            {startServer(), QString()},
            {listDevices(), "List of devices attached\nHU1\tdevice\nHU2\tdevice\n\n"}};
        for (const QString &serial : {QStringLiteral("HU1"), QStringLiteral("HU2")}) {
            const auto device = [&serial](const QStringList &words) {
                return deviceShell(serial, words);
            };
            script.append({device(getPropertyWords("ro.product.manufacturer")), "LI_AUTO\n"});
            script.append({device(getPropertyWords("ro.product.model")), "HU_SS2MAX\n"});
            script.append({device(getPropertyWords("ro.build.version.release")), "11\n"});
            script.append({device(getPropertyWords("ro.build.version.sdk")), "30\n"});
            script.append({device(getPropertyWords("ro.build.display.id")), "LI 5.2\n"});
            script.append({device(windowSizeWords()), "Physical size: 1920x720\n"});
            script.append({device(windowDensityWords()), "Physical density: 160\n"});
            script.append({device(packagePathWords(kPackage)), "package:/data/app/x/base.apk\n"});
            script.append({device(secureSettingGetWords(kEnabledServicesSetting)), kService + "\n"});
            script.append({device(secureSettingGetWords(kAccessibilitySwitchSetting)), "1\n"});
        }
        // Keeps the row values inside the script's 22 commands: two, then ten for each of the two
        // units.
        QVERIFY(refusedAt < script.size());
        ScriptedRunner runner;
        QList<QStringList> expectedCalls;
        // Commands before refusedAt get their normal answers and the one at refusedAt gets the
        // refusal; for refusedAt 9, calls 0 to 8 answer normally and HU1's package-path call is
        // refused.
        for (int i = 0; i <= refusedAt; ++i) {
            const auto &[arguments, output] = script.at(i);
            if (i < refusedAt)
                runner.answer(arguments, output);
            else
                runner.answer(arguments, CommandResult{kGateRefusedStatus, otherServerRefusal(40)});
            expectedCalls.append(arguments);
        }

        const ScanResult scan = scanDevices(runner, kPackage, kService);

        QCOMPARE(scan.otherServerVersion, std::optional<int>(40));
        // Even when the refusal comes after a complete listing and a fully read unit, listed and
        // ready come back empty.
        QVERIFY(scan.listed.isEmpty());
        QVERIFY(scan.ready.isEmpty());
        // Nothing after the refusal runs: the gate would only refuse again.
        QCOMPARE(runner.calls, expectedCalls);
    }

    // A unit still starting answers its properties, but its package manager and settings are
    // not up: what it holds is not read from their complaints.
    void unitStillStarting()
    {
        using namespace AdbCommands;
        ScriptedRunner runner;
        runner.answer(startServer(), QString());
        runner.answer(listDevices(), QStringLiteral("List of devices attached\nHU1\tdevice\n"));
        const auto device = [](const QStringList &words) { return deviceShell("HU1", words); };
        runner.answer(device(getPropertyWords("ro.product.manufacturer")), "alps\n");
        runner.answer(device(getPropertyWords("ro.product.model")), "8227L_demo\n");
        runner.answer(device(getPropertyWords("ro.build.version.release")), "9.1\n");
        runner.answer(device(getPropertyWords("ro.build.version.sdk")), "27\n");
        runner.answer(device(getPropertyWords("ro.build.display.id")), "O11019\n");
        runner.answer(device(windowSizeWords()), "Physical size: 1024x600\n");
        runner.answer(device(windowDensityWords()), "Physical density: 160\n");
        // Status 1 and 20 with these complaints lead to condition Starting, while the properties
        // read before them stay in the record, as the checks of model and sdk show.
        runner.answer(device(packagePathWords(kPackage)),
                      CommandResult{1, "Error: Could not access the Package Manager.  Is the system running?\n"});
        runner.answer(device(secureSettingGetWords(kEnabledServicesSetting)),
                      CommandResult{20, "cmd: Can't find service: settings\n"});
        runner.answer(device(secureSettingGetWords(kAccessibilitySwitchSetting)),
                      CommandResult{20, "cmd: Can't find service: settings\n"});

        const ScanResult scan = scanDevices(runner, kPackage, kService);
        QCOMPARE(scan.ready.size(), 1);
        const DeviceInfo &unit = scan.ready.first();
        QCOMPARE(unit.condition, UnitCondition::Starting);
        QCOMPARE(unit.model, QStringLiteral("8227L_demo"));
        QCOMPARE(unit.sdk, QStringLiteral("27"));
        QVERIFY(!unit.installed);
        QVERIFY(!unit.active);
    }

    // Reference-board firmwares share serials: two units listed under one are shown once, and
    // no command is run on either, whatever their states.
    void serialListedTwice_data()
    {
        QTest::addColumn<QString>("listing");
        QTest::newRow("both ready")
            << "List of devices attached\n0123456789ABCDEF\tdevice\n0123456789ABCDEF\tdevice\n";
        QTest::newRow("one ready, one offline")
            << "List of devices attached\n00000000\toffline\n00000000\tdevice\nHU2\tunauthorized\n";
    }
    void serialListedTwice()
    {
        QFETCH(QString, listing);
        ScriptedRunner runner;
        runner.answer(AdbCommands::startServer(), QString());
        runner.answer(AdbCommands::listDevices(), listing);
        // Whatever the states of the two entries, one record with condition SerialShared comes
        // out; the unauthorized HU2 in the second row adds no record to ready.
        const ScanResult scan = scanDevices(runner, kPackage, kService);
        QCOMPARE(scan.ready.size(), 1);
        QCOMPARE(scan.ready.first().condition, UnitCondition::SerialShared);
        QVERIFY(!scan.ready.first().installed);
        // Only start-server and devices run: not even the first property is asked under the shared
        // serial.
        QCOMPARE(runner.calls, (QList<QStringList>{AdbCommands::startServer(), AdbCommands::listDevices()}));
    }

    // Listed once, yet the client says two share the serial (one came between the listing and
    // the command): the reading stops at that answer.
    void serialSharedAnswerStopsTheReading()
    {
        using namespace AdbCommands;
        ScriptedRunner runner;
        runner.answer(startServer(), QString());
        runner.answer(listDevices(), QStringLiteral("List of devices attached\n00000000\tdevice\n"));
        // This answer, status 1 on the first property call, marks the unit SerialShared; the
        // manufacturer keeps its default and the calls stop at three: start-server, devices and
        // this one.
        runner.answer(deviceShell("00000000", getPropertyWords("ro.product.manufacturer")),
                      CommandResult{1, "error: more than one device/emulator\n"});
        const ScanResult scan = scanDevices(runner, kPackage, kService);
        QCOMPARE(scan.ready.size(), 1);
        QCOMPARE(scan.ready.first().condition, UnitCondition::SerialShared);
        QCOMPARE(scan.ready.first().manufacturer, QStringLiteral("\u2014"));
        QCOMPARE(runner.calls.size(), 3);
    }

    void deviceThatVanishesShowsNothingInstalled()
    {
        // Every answer is the tool's complaint: the texts hold it, but the package is not
        // taken for installed and the service not for active.
        struct VanishedRunner final : CommandRunner {
            // Answers the listing with HU1 ready, every -s call with status 1 and a
            // device-not-found text, and anything else, start-server included, with a default
            // CommandResult.
            CommandResult run(const QStringList &arguments) override
            {
                if (arguments == AdbCommands::listDevices())
                    return {0, QStringLiteral("List of devices attached\nHU1\tdevice\n")};
                if (arguments.size() > 1 && arguments.at(0) == QStringLiteral("-s"))
                    return {1, QStringLiteral("error: device 'HU1' not found\n")};
                return {};
            }
        } runner;
        const ScanResult scan = scanDevices(runner, kPackage, kService);
        QCOMPARE(scan.ready.size(), 1);
        // The complaint lands in the model field without its newline, while installed and active
        // stay false.
        QCOMPARE(scan.ready.first().model, QStringLiteral("error: device 'HU1' not found"));
        QVERIFY(!scan.ready.first().installed);
        QVERIFY(!scan.ready.first().active);
    }
};

QTEST_APPLESS_MAIN(DeviceDiscoveryTest)
#include "tst_device_discovery.moc"
