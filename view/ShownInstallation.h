#pragma once

#include "install/InstallWorkflow.h"
#include "view/WindowState.h"

#include <QString>

// Folds an installation's report into the state. The operations learn that it ended. When its
// install command succeeded, the unit's record says the app is installed, whatever came after,
// and its service active exactly when it read back on: the card then says what the log says.
// The unit is found by serial in the list of this moment (a scan may have replaced the list
// while the installation ran); when it is no longer listed, nothing is marked. The report
// stays on screen until the owner acts or a newer reading contradicts it.
void showInstallationReport(WindowState &state, const QString &serial,
                            const InstallOutcome &outcome);
