#pragma once

#include <QString>

// True when the file at apkPath can be read whole and its SHA-256 digest is exactly the
// expected one (64 lowercase hexadecimal digits). Nothing goes to the car unless this holds.
bool apkIsIntact(const QString &apkPath, const QString &expectedSha256);
