#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>

struct DeviceInfo;
class QLabel;

// Looks shared by the window construction and the presentation.
namespace WindowStyle {

// The window's texts use the Inter that the program carries (BundledFonts), registered on the
// first call: the frames were laid out for a narrow interface font, and Inter fits every text
// in them where DejaVu Sans or Noto Sans clip. On macOS, and should the carried faces fail to
// load, the application font serves. Sizes are pixels, as the frames are.
QFont interfaceFont(int pixelSize, QFont::Weight weight = QFont::Normal);
QFont fixedPitchFont(int pixelSize);

// Makes the interface font the application's default, so that the alerts and the controls
// without a font of their own speak with the same voice as the window. Called at start-up,
// before the window is built; it registers the carried faces.
void applyInterfaceFont();

QColor grey(double level);
QColor secondaryText();
QColor infoValueText();
QColor pendingStepText();

// A frame given with its origin at the parent's bottom-left corner, turned into Qt's
// top-left coordinates.
QRect frameFromBottom(int parentHeight, int x, int y, int width, int height);

// A device's own text as the window shows it: cut, with "…", past a few hundred characters.
// A head unit may answer a property with megabytes; laying that out would stall the window,
// and no row could show it anyway. The device record keeps the whole text.
QString shownDeviceText(const QString &text);

// Manufacturer and model, one blank between, as the pop-up and the model row show them.
QString shownDeviceName(const DeviceInfo &device);

void setTextColour(QLabel *label, const QColor &colour);

QString installButtonStyleSheet(const QColor &background);

} // namespace WindowStyle
