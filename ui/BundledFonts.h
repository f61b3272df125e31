#pragma once

#include <QString>

// The Inter faces that the program carries in its own Qt resources (":/fonts/"), so that the
// window looks the same whatever fonts a machine has installed.
namespace BundledFonts {

// Registers the carried faces with the application's font database, once; later calls only
// answer. Gives the family name they registered under ("Inter"), or an empty string when this
// build carries none (macOS, which keeps the platform's interface font) or a face could not be
// loaded. Needs the QGuiApplication to exist.
QString interfaceFamily();

} // namespace BundledFonts
