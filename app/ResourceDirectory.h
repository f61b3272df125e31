#pragma once

#include <QString>

// The folder that holds the application's own files (adb, the APK, the logo): Contents/Resources
// in a macOS application bundle, the folder "resources" beside the executable elsewhere.
// Needs a QCoreApplication.
QString applicationResourceDirectory();
