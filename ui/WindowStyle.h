#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>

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

void setTextColour(QLabel *label, const QColor &colour);

// The install button in its colour. Disabled (while the window is busy) it keeps that
// background and only its title dims.
QString installButtonStyleSheet(const QColor &background);

} // namespace WindowStyle
