// host:transport* and host:tport:*: the requests that bind the rest of a connection to one
// device.
#include "AdbConnection.h"
#include "HeadUnit.h"
#include "Services.h"
#include "SocketIo.h"
#include "UnitTarget.h"

namespace headunit_sim {

bool selectTransport(AdbConnection &c, const QString &service)
{
    QString target;
    bool withId = false; // host:tport:* answers with the transport id
    if (service.startsWith(QLatin1String("host:tport:"))) {
        withId = true;
        const QString rest = service.mid(11);
        if (rest.startsWith(QLatin1String("serial:")))
            target = rest.mid(7);
        else if (rest.startsWith(QLatin1String("transport-id:")))
            target = QStringLiteral("id:") + rest.mid(13);
        else
            target = rest; // any, usb, local
    } else if (service.startsWith(QLatin1String("host:transport:"))) {
        target = service.mid(15);
    } else if (service.startsWith(QLatin1String("host:transport-id:"))) {
        target = QStringLiteral("id:") + service.mid(18);
    } else if (service == u"host:transport-any") {
        target = QStringLiteral("any");
    } else if (service == u"host:transport-usb") {
        target = QStringLiteral("usb");
    } else if (service == u"host:transport-local") {
        target = QStringLiteral("local");
    }

    quint64 id = 0;
    const Answer answer = c.record(service.toUtf8(), [&] {
        const UnitLookup l = target.isEmpty()
            ? UnitLookup{nullptr, QStringLiteral("unknown host service")}
            : lookupTarget(c.simulator(), target, true);
        if (l.unit) {
            c.selectedSerial = l.unit->serial;
            id = l.unit->transportId;
        }
        return Answer{loggedSerial(target, l), {}, l.error};
    });
    if (answer.failed()) {
        c.sendFail(answer.error);
        c.finish();
        return false;
    }
    // The 8-byte little-endian transport id after OKAY is not optional for host:tport:; the
    // client waits for it.
    QByteArray okay("OKAY");
    if (withId) {
        okay += SocketIo::u32le(quint32(id & 0xffffffffu));
        okay += SocketIo::u32le(quint32(id >> 32));
    }
    c.write(okay);
    return true;
}

} // namespace headunit_sim
