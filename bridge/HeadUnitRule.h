#pragma once

#include "bridge/DeviceInfo.h"

// True for a car head unit that the installer knows by name: manufacturer and model, joined by
// one blank and upper-cased, hold "LI_AUTO" or "HU_" anywhere.
bool isHeadUnit(const DeviceInfo &device);
