// What the link server makes of an adb client's request (pair/ClientRequest.h) and how it lists
// its unit (pair/UnitListing.h), as tables. The expected values come from adb's own server
// (sockets.cpp parse_host_service and smart_socket_enqueue, adb.cpp handle_host_request,
// transport.cpp acquire_one_transport and append_transport) and from listings the real server
// printed (real-outputs.md: "192.168.0.3:5555       device product:mido model:Redmi_Note_4
// device:mido transport_id:1").

#include "ClientRequest.h"
#include "UnitListing.h"

#include <QTest>

using namespace pelmar::pair;

Q_DECLARE_METATYPE(RequestKind)
Q_DECLARE_METATYPE(TransportTarget::Kind)

class ClientRequestTest final : public QObject
{
    Q_OBJECT

private slots:
    void parsing_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<RequestKind>("kind");
        QTest::addColumn<TransportTarget::Kind>("target");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("detail");  // the wait's state, or the unit's service

        using K = RequestKind;
        using T = TransportTarget::Kind;
        QTest::newRow("version") << "host:version" << K::Version << T::Any << "" << "";
        QTest::newRow("kill") << "host:kill" << K::Kill << T::Any << "" << "";
        QTest::newRow("devices") << "host:devices" << K::Devices << T::Any << "" << "";
        QTest::newRow("track-devices") << "host:track-devices" << K::Track << T::Any << "" << "";
        QTest::newRow("features of a network unit's serial")
            << "host-serial:127.0.0.1:40123:features" << K::Features << T::Serial
            << "127.0.0.1:40123" << "";
        QTest::newRow("features of a plain serial")
            << "host-serial:NOPE:features" << K::Features << T::Serial << "NOPE" << "";
        QTest::newRow("an IPv6 serial")
            << "host-serial:[::1]:5555:get-state" << K::GetState << T::Serial << "[::1]:5555" << "";
        QTest::newRow("a tcp: serial") << "host-serial:tcp:10.0.0.7:5555:get-serialno"
                                       << K::GetSerialNo << T::Serial << "tcp:10.0.0.7:5555" << "";
        QTest::newRow("features of the only unit") << "host:features" << K::Features << T::Any
                                                   << "" << "";
        QTest::newRow("by transport id") << "host-transport-id:1:features" << K::Features << T::Id
                                         << "" << "";
        QTest::newRow("wait for a serial")
            << "host-serial:127.0.0.1:40123:wait-for-any-device" << K::WaitFor << T::Serial
            << "127.0.0.1:40123" << "device";
        QTest::newRow("wait for disconnect") << "host:wait-for-local-disconnect" << K::WaitFor
                                             << T::Local << "" << "disconnect";
        QTest::newRow("a wait for no state") << "host:wait-for-any-nothing" << K::Unknown << T::Any
                                             << "" << "";
        QTest::newRow("tport by serial") << "host:tport:serial:127.0.0.1:40123" << K::Select
                                         << T::Serial << "127.0.0.1:40123" << "";
        QTest::newRow("tport any") << "host:tport:any" << K::Select << T::Any << "" << "";
        QTest::newRow("transport by serial") << "host:transport:127.0.0.1:40123" << K::Select
                                             << T::Serial << "127.0.0.1:40123" << "";
        QTest::newRow("transport-usb") << "host:transport-usb" << K::Select << T::Usb << "" << "";
        QTest::newRow("transport-id") << "host:transport-id:1" << K::Select << T::Id << "" << "";
        QTest::newRow("a transport id that is no number")
            << "host:transport-id:x" << K::BadTransportId << T::Any << "" << "";
        QTest::newRow("a service of the unit")
            << "shell,v2,raw:getprop ro.product.model" << K::UnitService << T::Any << ""
            << "shell,v2,raw:getprop ro.product.model";
        QTest::newRow("an unknown host service") << "host:frobnicate" << K::Unknown << T::Any
                                                 << "" << "";
    }

    void parsing()
    {
        QFETCH(QString, request);
        QFETCH(RequestKind, kind);
        QFETCH(TransportTarget::Kind, target);
        QFETCH(QString, serial);
        QFETCH(QString, detail);
        const ClientRequest parsed = parseClientRequest(request.toStdString());
        QCOMPARE(parsed.kind, kind);
        QCOMPARE(parsed.target.kind, target);
        QCOMPARE(QString::fromStdString(parsed.target.serial), serial);
        if (kind == RequestKind::WaitFor)
            QCOMPARE(QString::fromStdString(parsed.waitState), detail);
        if (kind == RequestKind::UnitService)
            QCOMPARE(QString::fromStdString(parsed.service), detail);
        if (target == TransportTarget::Kind::Id)
            QCOMPARE(parsed.target.id, uint64_t(1));
        QCOMPARE(parsed.answersTransportId, request.startsWith(QLatin1String("host:tport:")));
    }

    // The real server's words (acquire_one_transport) for a target, with the link up and down.
    void refusal_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<bool>("linked");
        QTest::addColumn<QString>("words");
        const QString serial = QStringLiteral("127.0.0.1:40123");
        QTest::newRow("the unit, linked") << "host:tport:serial:" + serial << true << "";
        QTest::newRow("the unit, down") << "host:tport:serial:" + serial << false
                                        << "device '127.0.0.1:40123' not found";
        QTest::newRow("another serial") << "host:tport:serial:NOPE" << true
                                        << "device 'NOPE' not found";
        QTest::newRow("any, linked") << "host:tport:any" << true << "";
        QTest::newRow("any, down") << "host:tport:any" << false << "no devices/emulators found";
        QTest::newRow("usb") << "host:transport-usb" << true << "no devices found";
        QTest::newRow("local, down") << "host:transport-local" << false << "no emulators found";
        QTest::newRow("transport id 1") << "host:transport-id:1" << true << "";
        QTest::newRow("transport id 2") << "host:transport-id:2" << true
                                        << "no device with transport id '2'";
    }

    void refusal()
    {
        QFETCH(QString, request);
        QFETCH(bool, linked);
        QFETCH(QString, words);
        const UnitDescription unit = describeUnit("device::ro.product.model=Li OS;features=cmd");
        const ClientRequest parsed = parseClientRequest(request.toStdString());
        QCOMPARE(parsed.kind, RequestKind::Select);
        QCOMPARE(QString::fromStdString(
                     targetRefusal(parsed.target, "127.0.0.1:40123", linked ? &unit : nullptr)),
                 words);
    }

    void listing_data()
    {
        QTest::addColumn<QString>("banner");
        QTest::addColumn<bool>("longForm");
        QTest::addColumn<QString>("line");
        const QString banner = QStringLiteral(
            "device::ro.product.name=mido;ro.product.model=Redmi Note 4;ro.product.device=mido;"
            "features=shell_v2,cmd");
        QTest::newRow("short") << banner << false << "192.168.0.3:5555\tdevice\n";
        QTest::newRow("long, as the real server lists a network unit")
            << banner << true
            << "192.168.0.3:5555       device product:mido model:Redmi_Note_4 device:mido "
               "transport_id:1\n";
        QTest::newRow("long, a banner with the model only")
            << "device::ro.product.model=Li OS;features=" << true
            << "192.168.0.3:5555       device model:Li_OS transport_id:1\n";
        QTest::newRow("recovery") << "recovery::ro.product.name=mido;" << false
                                  << "192.168.0.3:5555\trecovery\n";
    }

    void listing()
    {
        QFETCH(QString, banner);
        QFETCH(bool, longForm);
        QFETCH(QString, line);
        const UnitDescription unit = describeUnit(banner.toStdString());
        QCOMPARE(QString::fromStdString(listingOf("192.168.0.3:5555", &unit, longForm)), line);
        QCOMPARE(QString::fromStdString(listingOf("192.168.0.3:5555", nullptr, longForm)),
                 QString());
    }

    void features()
    {
        QCOMPARE(describeUnit("device::ro.product.name=li;features=shell_v2,cmd,abb_exec").features,
                 std::string("shell_v2,cmd,abb_exec"));
        QCOMPARE(describeUnit("device::").features, std::string());
    }

    void framing()
    {
        QCOMPARE(QString::fromStdString(okayWith("0029")), QStringLiteral("OKAY00040029"));
        QCOMPARE(QString::fromStdString(failWith("device 'NOPE' not found")),
                 QStringLiteral("FAIL0017device 'NOPE' not found"));
        QCOMPARE(QString::fromStdString(okayWith("")), QStringLiteral("OKAY0000"));
    }
};

QTEST_GUILESS_MAIN(ClientRequestTest)
#include "tst_client_request.moc"
