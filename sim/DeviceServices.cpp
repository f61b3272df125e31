// The request that follows a transport selection, for the selected device.
#include "AdbConnection.h"
#include "HeadUnit.h"
#include "Services.h"
#include "Simulator.h"

namespace headunit_sim {

void serveDeviceRequest(AdbConnection &c)
{
    QByteArray request;
    if (!c.readRequest(&request))
        return;
    HeadUnit *unit = nullptr;
    int delayMs = 0;
    const Answer answer = c.record(request, [&] {
        const UnitLookup l = c.simulator().findBySerial(c.selectedSerial, true);
        if (l.unit) {
            unit = l.unit;
            unit->countCommand();
            delayMs = unit->faults.delayMs;
        }
        return Answer{c.selectedSerial, {}, l.error};
    });
    if (answer.failed()) {
        c.sendFail(answer.error);
        c.finish();
        return;
    }

    if (request.startsWith("shell:") || request.startsWith("shell,")) {
        serveShell(c, *unit, QString::fromUtf8(request), delayMs);
    } else if (request.startsWith("exec:")) {
        serveExec(c, *unit, QString::fromUtf8(request.mid(5)), delayMs);
    } else if (request.startsWith("abb_exec:") && unit->hasFeature(QStringLiteral("abb_exec"))) {
        serveAbbExec(c, *unit, request.mid(9), delayMs);
    } else if (request.startsWith("abb:") && unit->hasFeature(QStringLiteral("abb"))) {
        serveAbb(c, *unit, request.mid(4), delayMs);
    } else if (request == "sync:") {
        c.sendOkay();
        serveSync(c, *unit);
    } else {
        c.sendFail(QStringLiteral("closed"));
        c.finish();
    }
}

} // namespace headunit_sim
