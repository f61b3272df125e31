// A streamed install (exec: cmd package install -S N, or abb_exec: package install -S N): the
// client writes exactly N bytes of APK after OKAY, then waits for one status line and the close.
#include "AdbConnection.h"
#include "HeadUnit.h"
#include "Services.h"

namespace headunit_sim {

void serveStreamedInstall(AdbConnection &c, HeadUnit &unit, qint64 size, int delayMs)
{
    QByteArray apk;
    if (!c.readExact(&apk, size))
        return; // the client gave up; nothing gets installed
    c.pause(delayMs);
    InstallOutcome outcome;
    c.change([&] { outcome = unit.install(apk); });
    c.write(outcome.line.toUtf8() + '\n');
    c.finish();
}

} // namespace headunit_sim
