// The features a unit's adb daemon announces (its CNXN banner, and host-serial:S:features in
// server mode), and which of them the simulator serves. A client picks its services by these
// words, so a unit announces only what the simulator answers the way adbd does.
#pragma once

#include <QStringList>

namespace headunit_sim::UnitFeatures {

// Every feature the simulator serves, with where: shell_v2 (ShellService.cpp), cmd
// (ExecService.cpp), abb_exec and abb (ExecService.cpp), stat_v2 and ls_v2 (SyncService.cpp),
// fixed_push_mkdir and fixed_push_symlink_timestamp (a SEND creates its folders and keeps the
// DONE time, SyncService.cpp).
const QStringList &served();

// The features of list that the simulator does not serve, in their order.
QStringList unserved(const QStringList &list);

} // namespace headunit_sim::UnitFeatures
