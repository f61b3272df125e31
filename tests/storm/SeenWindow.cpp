#include "storm/SeenWindow.h"

#include "support/AppDelegateProbe.h"
#include "view/WindowTexts.h"

#include <QColor>
#include <QHash>
#include <QImage>

using namespace WindowTexts;

namespace storm {

namespace {

// The colours a person tells apart in the window, as its design gives them.
struct Paint
{
    const char *name;
    QRgb rgb;
};
const Paint kPaints[] = {
    {"blue", qRgb(0x0A, 0x6E, 0xFF)},  // the badge, the install button
    {"green", qRgb(0x14, 0xAD, 0x61)}, // a verified installation, all steps done
    {"white", qRgb(0xFF, 0xFF, 0xFF)}, // a done or current step on the sidebar
    {"grey", qRgb(0x9E, 0x9E, 0x9E)},  // a step still to come
    {"dark", qRgb(0x21, 0x21, 0x21)},  // an information value
};

int distance(QRgb a, QRgb b)
{
    const int r = qRed(a) - qRed(b), g = qGreen(a) - qGreen(b), bl = qBlue(a) - qBlue(b);
    return r * r + g * g + bl * bl;
}

// The design colour nearest to a pixel; the pixel itself when none is near.
QString paintName(QRgb rgb)
{
    const Paint *nearest = nullptr;
    for (const Paint &paint : kPaints) {
        if (!nearest || distance(rgb, paint.rgb) < distance(rgb, nearest->rgb))
            nearest = &paint;
    }
    if (distance(rgb, nearest->rgb) > 40 * 40)
        return QColor(rgb).name();
    return QString::fromLatin1(nearest->name);
}

// A widget's rectangle in the grabbed image of the window.
QRect rectIn(const QImage &image, const QWidget *window, const QWidget *widget)
{
    const qreal ratio = image.devicePixelRatio();
    const QRect rect(widget->mapTo(window, QPoint(0, 0)), widget->size());
    return QRect(int(rect.x() * ratio), int(rect.y() * ratio), int(rect.width() * ratio),
                 int(rect.height() * ratio)).intersected(image.rect());
}

// The colour that covers most of a rectangle: a button's fill, a label's background.
QRgb commonest(const QImage &image, const QRect &rect)
{
    QHash<QRgb, int> counts;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            ++counts[image.pixel(x, y) | 0xFF000000u];
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    }
    return best;
}

// The colour of a label's text: of its pixels, the one farthest from its background (the
// middle of a stroke, where the edges' smoothing does not reach). None when it shows no text.
QString inkOf(const QImage &image, const QRect &rect)
{
    const QRgb background = commonest(image, rect);
    QRgb ink = background;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QRgb pixel = image.pixel(x, y) | 0xFF000000u;
            if (distance(pixel, background) > distance(ink, background))
                ink = pixel;
        }
    return ink == background ? QStringLiteral("none") : paintName(ink);
}

} // namespace

Seen readWindow(AppDelegateProbe &probe)
{
    Seen seen;
    MainWindow *window = probe.window();
    const QImage image = window->grab().toImage();
    seen.popupItems = probe.popupItems();
    seen.popupIndex = probe.devicePopup()->currentIndex();
    seen.popupEnabled = probe.devicePopup()->isEnabled();
    seen.badge = probe.statusBadge()->text();
    seen.badgeColour = inkOf(image, rectIn(image, window, probe.statusBadge()));
    for (const char *key : {"model", "android", "build", "screen", "installed"})
        seen.rows.append(probe.infoLabels().value(QString::fromLatin1(key))->text());
    QLabel *translation = probe.infoLabels().value(QStringLiteral("installed"));
    seen.translationColour = inkOf(image, rectIn(image, window, translation));
    for (QLabel *step : probe.stepLabels()) {
        seen.steps.append(step->text());
        seen.stepColours.append(inkOf(image, rectIn(image, window, step)));
    }
    QPushButton *install = probe.installButton();
    seen.installTitle = install->text();
    seen.installColour = paintName(commonest(image, rectIn(image, window, install)));
    seen.installEnabled = install->isEnabled();
    seen.log = probe.logView()->toPlainText();
    seen.barShown = probe.progress()->isVisible();
    return seen;
}

QStringList differences(const Seen &seen, const Seen &expected)
{
    QStringList out;
    const auto field = [&](const char *name, const QString &was, const QString &should) {
        if (was != should)
            out.append(QStringLiteral("%1 \"%2\", expected \"%3\"").arg(QString::fromLatin1(name), was, should));
    };
    field("pop-up", seen.popupItems.join(QStringLiteral(" | ")), expected.popupItems.join(QStringLiteral(" | ")));
    field("pop-up entry", seen.popupItems.value(seen.popupIndex), expected.popupItems.value(expected.popupIndex));
    field("pop-up enabled", QString::number(seen.popupEnabled), QString::number(expected.popupEnabled));
    field("badge", seen.badge, expected.badge);
    field("badge colour", seen.badgeColour, expected.badgeColour);
    field("rows", seen.rows.join(QStringLiteral(" | ")), expected.rows.join(QStringLiteral(" | ")));
    field("Перевод colour", seen.translationColour, expected.translationColour);
    field("steps", seen.steps.join(QStringLiteral(" | ")), expected.steps.join(QStringLiteral(" | ")));
    field("step colours", seen.stepColours.join(QLatin1Char(',')), expected.stepColours.join(QLatin1Char(',')));
    field("install title", seen.installTitle, expected.installTitle);
    field("install colour", seen.installColour, expected.installColour);
    field("install enabled", QString::number(seen.installEnabled), QString::number(expected.installEnabled));
    if (expected.logIsPrefix ? !seen.log.startsWith(expected.log) : seen.log != expected.log)
        out.append(QStringLiteral("log \"%1\", expected %2\"%3\"")
                       .arg(seen.log.left(120), expected.logIsPrefix ? QStringLiteral("to begin with ") : QString(),
                            expected.log));
    field("bar shown", QString::number(seen.barShown), QString::number(expected.barShown));
    return out;
}

void expectSteps(Seen &view, int done, int current)
{
    const QStringList titles{kStepFindScreen, kStepCheckSystem, kStepInstall};
    view.steps.clear();
    view.stepColours.clear();
    for (int i = 0; i < 3; ++i) {
        view.steps.append((i < done ? kStepDone : QString::number(i + 1)) + QStringLiteral("   ") + titles.at(i));
        view.stepColours.append(done == 3 ? QStringLiteral("green")
                                : (i < done || i == current) ? QStringLiteral("white")
                                                             : QStringLiteral("grey"));
    }
}

QString serialOfEntry(const QString &entry)
{
    const qsizetype at = entry.lastIndexOf(QStringLiteral("  ·  "));
    return at < 0 ? QString() : entry.mid(at + 5);
}

} // namespace storm
