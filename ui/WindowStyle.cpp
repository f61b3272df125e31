#include "ui/WindowStyle.h"

#include "ui/BundledFonts.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>

namespace WindowStyle {

QFont interfaceFont(int pixelSize, QFont::Weight weight)
{
    QFont font = QApplication::font();
    const QString family = BundledFonts::interfaceFamily();
    if (!family.isEmpty())
        font.setFamily(family);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

void applyInterfaceFont()
{
    QApplication::setFont(interfaceFont(13));
}

QFont fixedPitchFont(int pixelSize)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const QFontMetrics metrics(font);
    if (metrics.horizontalAdvance(QLatin1Char('i')) != metrics.horizontalAdvance(QLatin1Char('W'))) {
        // Some platform themes (the offscreen one among them) answer with the proportional
        // interface font: ask the font configuration for any monospaced face instead.
        font.setFamily(QStringLiteral("monospace"));
        font.setStyleHint(QFont::TypeWriter);
    }
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Normal);
    return font;
}

QColor grey(double level)
{
    const int value = qRound(level * 255.0);
    return QColor(value, value, value);
}

QColor secondaryText()
{
    // The platform's secondary label colour on a light background: a mid grey.
    return QColor(0x80, 0x80, 0x80);
}

QColor infoValueText()
{
    return grey(0.13);
}

QColor pendingStepText()
{
    return grey(0.62);
}

QRect frameFromBottom(int parentHeight, int x, int y, int width, int height)
{
    return QRect(x, parentHeight - y - height, width, height);
}

void setTextColour(QLabel *label, const QColor &colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

QString installButtonStyleSheet(const QColor &background)
{
    // Disabled, the button keeps its background and its title dims, so it still reads as the
    // same button while the window is busy. With the keyboard's focus it has a dark ring: the
    // style sheet replaces the platform's focus frame.
    return QStringLiteral("QPushButton { background-color: %1; color: white; border: none;"
                          " border-radius: 11px; }"
                          " QPushButton:focus { border: 2px solid %3; }"
                          " QPushButton:pressed { background-color: %2; }"
                          " QPushButton:disabled { background-color: %1;"
                          " color: rgba(255, 255, 255, 150); }")
        .arg(background.name(), background.darker(115).name(), grey(0.10).name());
}

} // namespace WindowStyle
