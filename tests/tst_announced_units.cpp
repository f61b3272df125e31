// Units in «Отладка по Wi-Fi» read from avahi-browse's parsable output. The lines are ones
// avahi-browse 0.8 (Debian 12) printed for services published with avahi-publish under adbd's
// instance name and service types, on a computer with eth0 (192.0.2.2, fd00::2) and lo:
//   avahi-browse --parsable --resolve --terminate --no-db-lookup _adb-tls-pairing._tcp
// and the same for _adb-tls-connect._tcp and for all types (-a); the '-' lines have the form
// avahi-browse.c prints for a service that went away, and "Failed to create client object"
// is what it says with no daemon running.

#include "bridge/AnnouncedUnits.h"

#include <QTest>

// Lets QList<AnnouncedUnit> serve as a QTest column type; units() also needs == on AnnouncedUnit
// for its comparison.
Q_DECLARE_METATYPE(AnnouncedUnit)

namespace {

const char kPairingRun[] =
    "+;eth0;IPv6;adb-R58M12345AB-vWgJpq;_adb-tls-pairing._tcp;local\n"
    "+;eth0;IPv4;adb-R58M12345AB-vWgJpq;_adb-tls-pairing._tcp;local\n"
    "+;lo;IPv4;adb-R58M12345AB-vWgJpq;_adb-tls-pairing._tcp;local\n"
    "=;eth0;IPv6;adb-R58M12345AB-vWgJpq;_adb-tls-pairing._tcp;local;vm.local;fd00::2;41273;\"v=1\"\n"
    "=;eth0;IPv4;adb-R58M12345AB-vWgJpq;_adb-tls-pairing._tcp;local;vm.local;192.0.2.2;41273;\"v=1\"\n"
    "=;lo;IPv4;adb-R58M12345AB-vWgJpq;_adb-tls-pairing._tcp;local;vm.local;127.0.0.1;41273;\"v=1\"\n";

// One connect browse with two instances interleaved, one name written with avahi's escapes; each
// resolves on the same three interface and protocol pairs, at 40001 and 37105.
const char kConnectRun[] =
    "+;eth0;IPv6;Li\\032Auto\\032HU\\.2;_adb-tls-connect._tcp;local\n"
    "+;eth0;IPv6;adb-R58M12345AB-vWgJpq;_adb-tls-connect._tcp;local\n"
    "+;eth0;IPv4;Li\\032Auto\\032HU\\.2;_adb-tls-connect._tcp;local\n"
    "+;eth0;IPv4;adb-R58M12345AB-vWgJpq;_adb-tls-connect._tcp;local\n"
    "+;lo;IPv4;Li\\032Auto\\032HU\\.2;_adb-tls-connect._tcp;local\n"
    "+;lo;IPv4;adb-R58M12345AB-vWgJpq;_adb-tls-connect._tcp;local\n"
    "=;eth0;IPv6;Li\\032Auto\\032HU\\.2;_adb-tls-connect._tcp;local;vm.local;fd00::2;40001;\"v=1\"\n"
    "=;eth0;IPv6;adb-R58M12345AB-vWgJpq;_adb-tls-connect._tcp;local;vm.local;fd00::2;37105;\"v=1\"\n"
    "=;eth0;IPv4;Li\\032Auto\\032HU\\.2;_adb-tls-connect._tcp;local;vm.local;192.0.2.2;40001;\"v=1\"\n"
    "=;eth0;IPv4;adb-R58M12345AB-vWgJpq;_adb-tls-connect._tcp;local;vm.local;192.0.2.2;37105;\"v=1\"\n"
    "=;lo;IPv4;Li\\032Auto\\032HU\\.2;_adb-tls-connect._tcp;local;vm.local;127.0.0.1;40001;\"v=1\"\n"
    "=;lo;IPv4;adb-R58M12345AB-vWgJpq;_adb-tls-connect._tcp;local;vm.local;127.0.0.1;37105;\"v=1\"\n";

// A web service with a Cyrillic name, as -a shows it among the others.
const char kOtherServices[] =
    "+;eth0;IPv4;\\208\\154\\209\\131\\209\\133\\208\\189\\209\\143;_http._tcp;local\n"
    "=;eth0;IPv6;\\208\\154\\209\\131\\209\\133\\208\\189\\209\\143;_http._tcp;local;vm.local;fd00::2;80;\n"
    "=;eth0;IPv4;\\208\\154\\209\\131\\209\\133\\208\\189\\209\\143;_http._tcp;local;vm.local;192.0.2.2;80;\n"
    "=;lo;IPv4;\\208\\154\\209\\131\\209\\133\\208\\189\\209\\143;_http._tcp;local;vm.local;127.0.0.1;80;\n";

// Shared by both runs; matching on this name is what joins a pairing line and a connect line into
// one unit.
const QString kUnit = QStringLiteral("adb-R58M12345AB-vWgJpq");

} // namespace

class AnnouncedUnitsTest final : public QObject
{
    Q_OBJECT

private slots:
    // Each row is the full text a browse printed and the list expected back, in order; an
    // AnnouncedUnit reads as name, pairing address, connect address, with an empty string where
    // that service gave no usable address.
    void units_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QList<AnnouncedUnit>>("units");

        const QString pairing = QString::fromLatin1(kPairingRun);
        const QString connect = QString::fromLatin1(kConnectRun);
        const QString others = QString::fromUtf8(kOtherServices);

        // The escaped instance appears only in the connect run, so its pairing address stays
        // empty.
        QTest::newRow("pairing and connect runs: IPv6 first, lo last, the eth0 IPv4 taken")
            << pairing + connect
            << QList<AnnouncedUnit>{
                   {kUnit, "192.0.2.2:41273", "192.0.2.2:37105"},
                   {"Li Auto HU.2", "", "192.0.2.2:40001"}};
        // The same lines with the connect run first: the escaped instance now resolves first and
        // is listed first, so order follows first resolution, not name or type.
        QTest::newRow("connect run first: the unit is named in the order it resolved")
            << connect + pairing
            << QList<AnnouncedUnit>{
                   {"Li Auto HU.2", "", "192.0.2.2:40001"},
                   {kUnit, "192.0.2.2:41273", "192.0.2.2:37105"}};
        // With no connect lines among them, the unit keeps an empty connect address.
        QTest::newRow("other services among them are left out")
            << others + pairing + others
            << QList<AnnouncedUnit>{{kUnit, "192.0.2.2:41273", ""}};
        QTest::newRow("other services only") << others << QList<AnnouncedUnit>{};
        QTest::newRow("a Cyrillic name, escaped byte by byte")
            << "=;wlan0;IPv4;\\208\\154\\209\\131\\209\\133\\208\\189\\209\\143;"
               "_adb-tls-connect._tcp;local;Android.local;192.168.1.42;37105;\"v=1\"\n"
            << QList<AnnouncedUnit>{{QStringLiteral("Кухня"), "", "192.168.1.42:37105"}};
        // IPv6 addresses are never taken, and a unit left with no address is not listed at all.
        QTest::newRow("a service known over IPv6 only gives no address the dialog takes")
            << "=;eth0;IPv6;adb-R58M12345AB-vWgJpq;_adb-tls-pairing._tcp;local;vm.local;fd00::2;41273;\"v=1\"\n"
               "=;wlan0;IPv6;adb-R58M12345AB-vWgJpq;_adb-tls-connect._tcp;local;Android.local;"
               "fe80::a8bb:ccff:fedd:eeff;37105;\"v=1\"\n"
            << QList<AnnouncedUnit>{};
        // The IPv6 pairing line is dropped while the IPv4 connect line is kept, so the unit lists
        // an empty pairing address.
        QTest::newRow("IPv6 on one service, IPv4 on the other")
            << "=;eth0;IPv6;adb-R58M12345AB-vWgJpq;_adb-tls-pairing._tcp;local;vm.local;fd00::2;41273;\"v=1\"\n"
               "=;eth0;IPv4;adb-R58M12345AB-vWgJpq;_adb-tls-connect._tcp;local;vm.local;192.0.2.2;37105;\"v=1\"\n"
            << QList<AnnouncedUnit>{{kUnit, "", "192.0.2.2:37105"}};
        // The preference for a non-loopback interface does not depend on order: a later eth0 line
        // replaces an earlier lo one.
        QTest::newRow("lo resolved before eth0: the eth0 address still taken")
            << "=;lo;IPv4;adb-R58M12345AB-vWgJpq;_adb-tls-pairing._tcp;local;vm.local;127.0.0.1;41273;\"v=1\"\n"
               "=;eth0;IPv4;adb-R58M12345AB-vWgJpq;_adb-tls-pairing._tcp;local;vm.local;192.0.2.2;41273;\"v=1\"\n"
            << QList<AnnouncedUnit>{{kUnit, "192.0.2.2:41273", ""}};
        // When lo is the only interface, its loopback address is taken rather than the unit being
        // dropped.
        QTest::newRow("a service of this computer: on lo only, its loopback address")
            << "=;lo;IPv4;adb-R58M12345AB-vWgJpq;_adb-tls-pairing._tcp;local;vm.local;127.0.0.1;41273;\"v=1\"\n"
            << QList<AnnouncedUnit>{{kUnit, "127.0.0.1:41273", ""}};
        // The '-' line removes the pairing resolution it names, while the same unit's connect
        // resolution survives.
        QTest::newRow("the pairing screen closed: its service went away after it resolved")
            << "=;eth0;IPv4;adb-R58M12345AB-vWgJpq;_adb-tls-pairing._tcp;local;vm.local;192.0.2.2;41273;\"v=1\"\n"
               "=;eth0;IPv4;adb-R58M12345AB-vWgJpq;_adb-tls-connect._tcp;local;vm.local;192.0.2.2;37105;\"v=1\"\n"
               "-;eth0;IPv4;adb-R58M12345AB-vWgJpq;_adb-tls-pairing._tcp;local\n"
            << QList<AnnouncedUnit>{{kUnit, "", "192.0.2.2:37105"}};
        // With eth0 removed, the wlan0 address is taken even though it resolved second.
        QTest::newRow("gone on one interface, still resolved on another")
            << "=;eth0;IPv4;adb-R58M12345AB-vWgJpq;_adb-tls-connect._tcp;local;vm.local;192.0.2.2;37105;\"v=1\"\n"
               "=;wlan0;IPv4;adb-R58M12345AB-vWgJpq;_adb-tls-connect._tcp;local;vm.local;192.168.1.42;37105;\"v=1\"\n"
               "-;eth0;IPv4;adb-R58M12345AB-vWgJpq;_adb-tls-connect._tcp;local\n"
            << QList<AnnouncedUnit>{{kUnit, "", "192.168.1.42:37105"}};
        // Removing every pairing resolution leaves the unit with no address, so nothing is listed.
        QTest::newRow("the unit gone altogether") << pairing
                                                         + "-;eth0;IPv6;adb-R58M12345AB-vWgJpq;_adb-tls-pairing._tcp;local\n"
                                                           "-;eth0;IPv4;adb-R58M12345AB-vWgJpq;_adb-tls-pairing._tcp;local\n"
                                                           "-;lo;IPv4;adb-R58M12345AB-vWgJpq;_adb-tls-pairing._tcp;local\n"
                                                  << QList<AnnouncedUnit>{};
        // Splitting must stop at the last field, since a ';' inside the TXT record would otherwise
        // make an extra field.
        QTest::newRow("a TXT record holding ';' (the last field takes the rest)")
            << "=;wlan0;IPv4;adb-R58M12345AB-vWgJpq;_adb-tls-connect._tcp;local;Android.local;"
               "192.168.1.42;37105;\"v=1\" \"x=a;b\"\n"
            << QList<AnnouncedUnit>{{kUnit, "", "192.168.1.42:37105"}};
        // The daemon's message has no ';'-separated fields, so a missing daemon reads the same as
        // finding no services.
        QTest::newRow("no daemon running")
            << "Failed to create client object: Daemon not running\n" << QList<AnnouncedUnit>{};
        QTest::newRow("nothing printed") << "" << QList<AnnouncedUnit>{};
        QTest::newRow("appeared, never resolved")
            << "+;wlan0;IPv4;adb-R58M12345AB-vWgJpq;_adb-tls-connect._tcp;local\n"
            << QList<AnnouncedUnit>{};
        // The browse is stopped when its time is up: the last line can be cut anywhere.
        QTest::newRow("cut in the address")
            << "=;wlan0;IPv4;adb-R58M12345AB-vWgJpq;_adb-tls-connect._tcp;local;Android.local;192.168.1.4"
            << QList<AnnouncedUnit>{};
        // The address cut above still looked valid, and 371 is in range; a line is dropped for
        // being unfinished, not only for a bad value.
        QTest::newRow("cut in the port")
            << "=;wlan0;IPv4;adb-R58M12345AB-vWgJpq;_adb-tls-connect._tcp;local;Android.local;"
               "192.168.1.42;371"
            << QList<AnnouncedUnit>{};
        QTest::newRow("cut in the name")
            << "=;wlan0;IPv4;Li\\03" << QList<AnnouncedUnit>{};
        // 70000 is above 65535, the largest TCP port, so the line is dropped rather than the port
        // wrapped.
        QTest::newRow("a port out of range")
            << "=;wlan0;IPv4;adb-R58M12345AB-vWgJpq;_adb-tls-connect._tcp;local;Android.local;"
               "192.168.1.42;70000;\"v=1\"\n"
            << QList<AnnouncedUnit>{};
        // unescapedServiceName refuses \x (see the unescaping rows), and a line whose name cannot
        // be read gives no unit.
        QTest::newRow("a name with an escape avahi never writes")
            << "=;wlan0;IPv4;adb\\x41;_adb-tls-connect._tcp;local;Android.local;192.168.1.42;37105;\"v=1\"\n"
            << QList<AnnouncedUnit>{};
        // The type is matched without regard to case.
        QTest::newRow("the type spelled in capitals (DNS names ignore case)")
            << "=;wlan0;IPv4;adb-R58M12345AB-vWgJpq;_ADB-TLS-CONNECT._TCP;local;Android.local;"
               "192.168.1.42;37105;\"v=1\"\n"
            << QList<AnnouncedUnit>{{kUnit, "", "192.168.1.42:37105"}};
        // Only the two TLS service types count; a well-formed _adb._tcp line is still skipped.
        QTest::newRow("plain adb over TCP (_adb._tcp) is not this mode")
            << "=;wlan0;IPv4;adb-R58M12345AB;_adb._tcp;local;Android.local;192.168.1.42;5555;\n"
            << QList<AnnouncedUnit>{};
    }

    // On a mismatch, each unit actually found is logged field by field before QCOMPARE fails, so
    // the output shows what the parser returned.
    void units()
    {
        QFETCH(QString, output);
        QFETCH(QList<AnnouncedUnit>, units);
        const QList<AnnouncedUnit> found = announcedUnits(output);
        if (found != units) {
            for (const AnnouncedUnit &unit : found)
                qWarning() << "found" << unit.name << unit.pairingAddress << unit.connectAddress;
        }
        QCOMPARE(found, units);
    }

    // Each row pairs a name as avahi escaped it with the expected result; an empty result is how
    // unescapedServiceName refuses a name.
    void unescaping_data()
    {
        QTest::addColumn<QString>("escaped");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "adb-R58M12345AB-vWgJpq" << "adb-R58M12345AB-vWgJpq";
        // \032 is a three-digit decimal byte escape, while \. escapes a dot with no digits.
        QTest::newRow("space and dot") << "Li\\032Auto\\032HU\\.2" << "Li Auto HU.2";
        QTest::newRow("backslash") << "a\\\\b" << "a\\b";
        // The decimal escape lets a name hold ';', the field separator.
        QTest::newRow("semicolon") << "a\\059b" << "a;b";
        QTest::newRow("UTF-8 bytes") << "\\208\\154" << QStringLiteral("К");
        // A lone UTF-8 lead byte refuses the whole name rather than being replaced.
        QTest::newRow("half a UTF-8 character") << "\\208" << "";
        // Byte zero is refused even though \000 is a well-formed escape.
        QTest::newRow("byte zero") << "a\\000" << "";
        // Three digits can reach 999, but anything above 255 is not a byte.
        QTest::newRow("above 255") << "a\\256" << "";
        // An escape needs three digits; here the name ends after two.
        QTest::newRow("two digits") << "a\\03" << "";
        QTest::newRow("a lone backslash at the end") << "a\\" << "";
        QTest::newRow("an unknown escape") << "a\\x" << "";
        // fromLatin1 with an explicit length keeps the NUL inside the QString instead of ending
        // the literal there.
        QTest::newRow("a raw NUL, which avahi never writes") << QString::fromLatin1("a\0b", 3) << "";
        QTest::newRow("a raw tab") << "a\tb" << "";
    }

    void unescaping()
    {
        QFETCH(QString, escaped);
        QFETCH(QString, name);
        QCOMPARE(unescapedServiceName(escaped), name);
    }
};

// No application object is created; the parser functions need no event loop.
QTEST_APPLESS_MAIN(AnnouncedUnitsTest)
#include "tst_announced_units.moc"
