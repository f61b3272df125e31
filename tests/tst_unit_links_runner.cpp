// The runner a road gets while units are served by the installer's own links: which runner
// each command goes to, and the listing merged from the main server's and the links'. The
// listings are as the real client prints them (`List of devices attached`, the server's lines,
// an empty line); a link's line is its unit's address as it was linked.

#include "bridge/UnitLinksRunner.h"
#include "support/ScriptedRunner.h"

#include <QTest>

#include <memory>

namespace {

// Address of the one linked unit. It is the key of the links map in both tests, so commands naming
// it with -s go to the link.
const QString kLinked = QStringLiteral("192.168.43.1:41523");
// Serial of a cable unit. It is never a key in the links map, so commands naming it stay with the
// main runner.
const QString kUsb = QStringLiteral("HU1");
// First line of every listing. The merged listing must carry it once, even when both runners print
// it.
const QString kHeading = QStringLiteral("List of devices attached\n");

} // namespace

// Checks UnitLinksRunner, which picks the runner for each command and merges listings, and the
// free function listingWithLinks, which applies the same merge rules to already parsed device
// lists.
class UnitLinksRunnerTest final : public QObject
{
    Q_OBJECT

private slots:
    // Each row scripts one answer for the main runner and one for the link. It also gives the
    // single result that the combined runner must return.
    void routes_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // An answer of -99 means: that runner must not be asked.
        QTest::addColumn<int>("mainStatus");
        QTest::addColumn<QString>("mainOutput");
        QTest::addColumn<int>("linkStatus");
        QTest::addColumn<QString>("linkOutput");
        QTest::addColumn<int>("expectedStatus");
        QTest::addColumn<QString>("expectedOutput");

        const QStringList getprop{QStringLiteral("shell"), QStringLiteral("getprop"),
                                  QStringLiteral("ro.product.model")};
        // The route follows the address after -s. The main runner is left unscripted here, so the
        // answer can only come from the link.
        QTest::newRow("a linked unit's shell goes to its link")
            << (QStringList{QStringLiteral("-s"), kLinked} + getprop) << -99 << QString() << 0
            << QStringLiteral("HU_SS2MAX\n") << 0 << QStringLiteral("HU_SS2MAX\n");
        QTest::newRow("a linked unit's install goes to its link")
            << QStringList{QStringLiteral("-s"), kLinked, QStringLiteral("install"),
                           QStringLiteral("-r"), QStringLiteral("/tmp/app.apk")}
            << -99 << QString() << 0 << QStringLiteral("Performing Streamed Install\nSuccess\n")
            << 0 << QStringLiteral("Performing Streamed Install\nSuccess\n");
        // A failing status from the link passes through unchanged, together with its output. It
        // does not fall back to the main runner.
        QTest::newRow("a linked unit's failure is its link's")
            << (QStringList{QStringLiteral("-s"), kLinked} + getprop) << -99 << QString() << 1
            << QStringLiteral("error: device '192.168.43.1:41523' not found\n") << 1
            << QStringLiteral("error: device '192.168.43.1:41523' not found\n");
        QTest::newRow("a cable unit's shell goes to the main server")
            << (QStringList{QStringLiteral("-s"), kUsb} + getprop) << 0
            << QStringLiteral("HU_Z9\n") << -99 << QString() << 0 << QStringLiteral("HU_Z9\n");
        // Only the whole linked address selects the link: the same host on port 5555 is not a key
        // in the map, so it goes to the main runner.
        QTest::newRow("another address with the same host goes to the main server")
            << (QStringList{QStringLiteral("-s"), QStringLiteral("192.168.43.1:5555")} + getprop)
            << 0 << QStringLiteral("HU_Z9\n") << -99 << QString() << 0 << QStringLiteral("HU_Z9\n");
        // Commands without -s never reach a link, even though links exist.
        QTest::newRow("start-server goes to the main server alone")
            << QStringList{QStringLiteral("start-server")} << 0
            << QStringLiteral("* daemon started successfully\n") << -99 << QString() << 0
            << QStringLiteral("* daemon started successfully\n");
        QTest::newRow("connect goes to the main server alone")
            << QStringList{QStringLiteral("connect"), QStringLiteral("192.168.43.1:5555")} << 0
            << QStringLiteral("connected to 192.168.43.1:5555\n") << -99 << QString() << 0
            << QStringLiteral("connected to 192.168.43.1:5555\n");

        // The merged listing is the heading once, then the main runner's unit lines, then the
        // link's. It ends with a single empty line rather than one from each listing.
        QTest::newRow("devices: the linked unit after the main server's")
            << QStringList{QStringLiteral("devices")} << 0
            << (kHeading + QStringLiteral("HU1\tdevice\n\n")) << 0
            << (kHeading + kLinked + QStringLiteral("\tdevice\n\n")) << 0
            << (kHeading + QStringLiteral("HU1\tdevice\n") + kLinked + QStringLiteral("\tdevice\n\n"));
        // The main runner contributes only its heading. The link's line keeps its own state,
        // "unauthorized", unchanged.
        QTest::newRow("devices: nothing on the main server, the linked unit alone")
            << QStringList{QStringLiteral("devices")} << 0 << (kHeading + QStringLiteral("\n"))
            << 0 << (kHeading + kLinked + QStringLiteral("\tunauthorized\n\n")) << 0
            << (kHeading + kLinked + QStringLiteral("\tunauthorized\n\n"));
        // Lines are copied as they come: the main line's space padding and the link's tab stay as
        // each runner printed them.
        QTest::newRow("devices -l: both, the server's padding kept")
            << QStringList{QStringLiteral("devices"), QStringLiteral("-l")} << 0
            << (kHeading + QStringLiteral("HU1                    device usb:1-1 product:ss2max "
                                          "model:HU_SS2MAX device:ss2max transport_id:3\n\n"))
            << 0
            << (kHeading + kLinked
                + QStringLiteral("\tdevice product:ss2max model:HU_SS2MAX device:ss2max "
                                 "transport_id:1\n\n"))
            << 0
            << (kHeading
                + QStringLiteral("HU1                    device usb:1-1 product:ss2max "
                                 "model:HU_SS2MAX device:ss2max transport_id:3\n")
                + kLinked
                + QStringLiteral("\tdevice product:ss2max model:HU_SS2MAX device:ss2max "
                                 "transport_id:1\n\n"));
        // The main runner's offline line for the linked address is dropped. The link's line takes
        // its place after the main runner's other lines, so HU1 moves first.
        QTest::newRow("devices: the main server's line for the linked address is the link's")
            << QStringList{QStringLiteral("devices")} << 0
            << (kHeading + kLinked + QStringLiteral("\toffline\nHU1\tdevice\n\n")) << 0
            << (kHeading + kLinked + QStringLiteral("\tdevice\n\n")) << 0
            << (kHeading + QStringLiteral("HU1\tdevice\n") + kLinked + QStringLiteral("\tdevice\n\n"));
        // A link whose listing holds only the heading adds nothing; the result equals the main
        // runner's listing.
        QTest::newRow("devices: a link that is down lists nothing")
            << QStringList{QStringLiteral("devices")} << 0
            << (kHeading + QStringLiteral("HU1\tdevice\n\n")) << 0 << (kHeading + QStringLiteral("\n"))
            << 0 << (kHeading + QStringLiteral("HU1\tdevice\n\n"));
        // The link answers with a nonzero status. Its output is ignored, and the result keeps the
        // main runner's listing and status 0.
        QTest::newRow("devices: a link whose gate found no server lists nothing")
            << QStringList{QStringLiteral("devices")} << 0
            << (kHeading + QStringLiteral("HU1\tdevice\n\n")) << -2
            << QStringLiteral("no adb server runs\n") << 0
            << (kHeading + QStringLiteral("HU1\tdevice\n\n"));
        // A link's lines for any address other than its own key are dropped. Here OTHER goes, and
        // only kLinked stays.
        QTest::newRow("devices: a link names only its own unit")
            << QStringList{QStringLiteral("devices")} << 0 << (kHeading + QStringLiteral("\n"))
            << 0 << (kHeading + QStringLiteral("OTHER\tdevice\n") + kLinked + QStringLiteral("\tdevice\n\n"))
            << 0 << (kHeading + kLinked + QStringLiteral("\tdevice\n\n"));
        // Text before the main runner's heading stays at the front, with the merged heading and
        // lines after it.
        QTest::newRow("devices: the server's start-up notice stays first")
            << QStringList{QStringLiteral("devices")} << 0
            << (QStringLiteral("* daemon not running; starting now at tcp:5037\n"
                               "* daemon started successfully\n")
                + kHeading + QStringLiteral("\n"))
            << 0 << (kHeading + kLinked + QStringLiteral("\tdevice\n\n")) << 0
            << (QStringLiteral("* daemon not running; starting now at tcp:5037\n"
                               "* daemon started successfully\n")
                + kHeading + kLinked + QStringLiteral("\tdevice\n\n"));
        // The gate's refusal of another program's server: the road reads it as before, and
        // the link is not asked.
        QTest::newRow("devices: the main server's refusal stays the answer")
            << QStringList{QStringLiteral("devices")} << -2
            << QStringLiteral("another program's adb server (version 40) is on the port\n") << -99
            << QString() << -2
            << QStringLiteral("another program's adb server (version 40) is on the port\n");
        // A nonzero status from the main runner is returned with its output as it stands. The link
        // is never asked, so nothing is merged.
        QTest::newRow("devices: the client's complaint stays the answer")
            << QStringList{QStringLiteral("devices")} << 1
            << QStringLiteral("adb: failed to check server version: protocol fault\n") << -99
            << QString() << 1
            << QStringLiteral("adb: failed to check server version: protocol fault\n");
    }

    // Builds one main runner and one link from the row, runs the arguments once through
    // UnitLinksRunner, and compares the result and how many calls each runner received.
    void routes()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, mainStatus);
        QFETCH(QString, mainOutput);
        QFETCH(int, linkStatus);
        QFETCH(QString, linkOutput);
        QFETCH(int, expectedStatus);
        QFETCH(QString, expectedOutput);

        // Both runners are shared pointers because UnitLinksRunner takes them so. The test keeps
        // its own handles to read each runner's recorded calls afterwards.
        auto main = std::make_shared<ScriptedRunner>();
        auto link = std::make_shared<ScriptedRunner>();
        if (mainStatus != -99)
            main->answer(arguments, CommandResult{mainStatus, mainOutput});
        if (linkStatus != -99)
            link->answer(arguments, CommandResult{linkStatus, linkOutput});
        // The map has a single entry, from kLinked to the link.
        UnitLinksRunner runner(main, {{kLinked, link}});
        const CommandResult result = runner.run(arguments);
        QCOMPARE(result.status, expectedStatus);
        QCOMPARE(result.output, expectedOutput);
        // Each runner is asked exactly once or not at all. This catches a command sent to both
        // runners, or the listing asked twice.
        QCOMPARE(main->calls.size(), mainStatus == -99 ? 0 : 1);
        QCOMPARE(link->calls.size(), linkStatus == -99 ? 0 : 1);
    }

    // Without links, every command is the main runner's, the listing too, untouched.
    void withoutLinksEverythingIsTheMainOnes()
    {
        auto main = std::make_shared<ScriptedRunner>();
        // The offline line for kLinked would be dropped if a link held that address (see the row
        // at 292). With an empty links map it must stay.
        const QString listing = kHeading + kLinked + QStringLiteral("\toffline\n\n");
        main->answer({QStringLiteral("devices")}, listing);
        UnitLinksRunner runner(main, {});
        QCOMPARE(runner.run({QStringLiteral("devices")}).output, listing);
    }

    // These rows give the merge rules for parsed TrackedDevice lists, without any text to parse.
    void trackedListings_data()
    {
        QTest::addColumn<QList<TrackedDevice>>("main");
        QTest::addColumn<QList<TrackedDevice>>("link");
        QTest::addColumn<QList<TrackedDevice>>("expected");
        const TrackedDevice usb{kUsb, QStringLiteral("device")};
        const TrackedDevice linked{kLinked, QStringLiteral("device")};
        // The main server's own entry for the linked address, in a different state from the
        // link's.
        const TrackedDevice plainOffline{kLinked, QStringLiteral("offline")};
        const TrackedDevice stranger{QStringLiteral("OTHER"), QStringLiteral("device")};
        QTest::newRow("both") << QList<TrackedDevice>{usb} << QList<TrackedDevice>{linked}
                              << QList<TrackedDevice>{usb, linked};
        QTest::newRow("the link down: its unit gone")
            << QList<TrackedDevice>{usb} << QList<TrackedDevice>{} << QList<TrackedDevice>{usb};
        // The main server's entry for the address is removed, and the link's entry is appended
        // after the main server's remaining entries.
        QTest::newRow("the main server's entry for the address is the link's")
            << QList<TrackedDevice>{plainOffline, usb} << QList<TrackedDevice>{linked}
            << QList<TrackedDevice>{usb, linked};
        // With the link empty, the main server's entry for the linked address is still removed,
        // not kept as a fallback.
        QTest::newRow("the main server's entry for the address, the link down")
            << QList<TrackedDevice>{plainOffline, usb} << QList<TrackedDevice>{}
            << QList<TrackedDevice>{usb};
        // An entry from the link under any other serial is dropped, even when the main server
        // lists nothing.
        QTest::newRow("a link names only its own unit")
            << QList<TrackedDevice>{} << QList<TrackedDevice>{stranger, linked}
            << QList<TrackedDevice>{linked};
    }

    void trackedListings()
    {
        QFETCH(QList<TrackedDevice>, main);
        QFETCH(QList<TrackedDevice>, link);
        QFETCH(QList<TrackedDevice>, expected);
        // The second argument maps each link's address to that link's list, with one link here.
        QCOMPARE(listingWithLinks(main, {{kLinked, link}}), expected);
    }
};

// Builds a QCoreApplication without widgets, since these tests use only runners and strings.
QTEST_GUILESS_MAIN(UnitLinksRunnerTest)
#include "tst_unit_links_runner.moc"
