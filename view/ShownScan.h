#pragma once

#include "bridge/DeviceDiscovery.h"
#include "view/WindowState.h"

// Folds the report of the newest scan, started as `generation`, into the state: its ready units
// become the list and the pop-up, what an installation or a removal verified after the scan
// started is kept over what the scan read, a report that a reading newer than it contradicts
// ends, and the
// selected unit stays while it is listed. The operations are not touched: the caller has
// already finished the scan in them.
void showNewestScan(WindowState &state, int generation, ScanResult scan);
