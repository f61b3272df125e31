#include "support/AppDelegateProbe.h"
#include "support/InstallerFixture.h"
#include "ui/CardShadow.h"
#include "ui/OneLineLabel.h"
#include "view/WindowTexts.h"
#include "PelmarBuildInfo.h"

#include <QComboBox>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>

using namespace WindowTexts;

namespace {

QLabel *labelWithText(QWidget *window, const QString &text)
{
    const QList<QLabel *> labels = window->findChildren<QLabel *>();
    for (QLabel *label : labels) {
        if (label->text() == text)
            return label;
    }
    return nullptr;
}

QRect frameInWindow(const QWidget *widget)
{
    return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
}

// The height that a word-wrapped text needs within a width, at a font.
int wrappedHeight(const QFont &font, int width, const QString &text)
{
    return QFontMetrics(font).boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, text).height();
}

const QColor kSecondary(0x80, 0x80, 0x80);

// Longer than any row: what a head unit's vendor may put in its model and build properties.
const QString kLongModel = QStringLiteral(
    "LI_AUTO HU_SS2MAX Qualcomm SA8295P Automotive Infotainment Platform Rev C4 (China Mainland) "
    "Premium Edition 2024 Q3 v1.0");
const QString kLongBuild = QStringLiteral(
    "LI-OS 5.2.1.20240601.1832.user.release-keys.ss2max.cn.ota-full.8295p.a14.sec-2024-06-05 "
    "test-keys signed by vendor, v2.1");

// The lowest row of the window's image, within a frame, that holds ink: pixels much darker
// than the white card; -1 when none.
int lowestInkRow(const QImage &image, const QRect &frame)
{
    int lowest = -1;
    for (int y = frame.top(); y <= frame.bottom(); ++y) {
        for (int x = frame.left(); x <= frame.right(); ++x) {
            if (image.pixelColor(x, y).lightness() < 160)
                lowest = y;
        }
    }
    return lowest;
}

} // namespace

class WindowTest final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<InstallerFixture> m_fixture;
    std::unique_ptr<AppDelegate> m_delegate;

    AppDelegateProbe probe() { return AppDelegateProbe(*m_delegate); }

private slots:
    void initTestCase()
    {
        m_fixture = std::make_unique<InstallerFixture>();
        m_delegate = m_fixture->makeDelegate();
        probe().buildWindow();
    }

    void windowIsFixed()
    {
        QWidget *window = probe().window();
        QCOMPARE(window->windowTitle(), kWindowTitle);
        QCOMPARE(window->size(), QSize(980, 650));
        QCOMPARE(window->minimumSize(), QSize(980, 650));
        QCOMPARE(window->maximumSize(), QSize(980, 650));
        QVERIFY(window->isVisible());
        QCOMPARE(window->palette().color(QPalette::Window), QColor(0xF5, 0xF5, 0xF5));
    }

    void labels_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QRect>("frame"); // window coordinates, top-left origin
        QTest::addColumn<int>("pixelSize");
        QTest::addColumn<int>("weight");
        QTest::addColumn<QColor>("colour");
        const int regular = QFont::Normal;
        const int semibold = QFont::DemiBold;
        QTest::newRow("S1 headline") << kHeadline << QRect(42, 128, 245, 64) << 26 << semibold << QColor(Qt::white);
        QTest::newRow("S2 introduction")
            << kIntroduction
            << QRect(42, 200, 245, 100) << 13 << regular << QColor(0xAD, 0xC4, 0xE8);
        QTest::newRow("T1 step") << "1   " + kStepFindScreen << QRect(42, 337, 245, 28) << 13 << semibold << QColor(Qt::white);
        QTest::newRow("T2 step") << "2   " + kStepCheckSystem << QRect(42, 383, 245, 28) << 13 << semibold << QColor(0x9E, 0x9E, 0x9E);
        QTest::newRow("T3 step") << "3   " + kStepInstall << QRect(42, 429, 245, 28) << 13 << semibold << QColor(0x9E, 0x9E, 0x9E);
        QTest::newRow("S3 scope note") << kScope << QRect(42, 560, 245, 48) << 11 << semibold << QColor(0x5E, 0xB8, 0xFF);
        QTest::newRow("S4 version") << QStringLiteral("Didiroruv Installer ") + QLatin1String(PelmarBuildInfo::kVersion) << QRect(42, 616, 220, 16) << 9 << regular << QColor(0x8C, 0x8C, 0x8C);
        QTest::newRow("R1 heading") << kDeviceHeading << QRect(374, 39, 420, 36) << 25 << semibold << QColor(0x1A, 0x1A, 0x1A);
        QTest::newRow("R2 subtitle") << kDeviceSubheading << QRect(374, 80, 360, 22) << 12 << regular << kSecondary;
        QTest::newRow("R5 badge") << kSearchingBadge << QRect(374, 178, 520, 24) << 11 << semibold << QColor(0x0A, 0x6E, 0xFF);
        const QString titles[] = {kModelRow, kAndroidRow, kBuildRow, kScreenRow, kTranslationRow};
        for (int r = 0; r < 5; ++r) {
            QTest::addRow("C%d title", r) << titles[r] << QRect(396, 229 + 31 * r, 130, 22) << 11 << regular << kSecondary;
        }
    }
    void labels()
    {
        QFETCH(QString, text);
        QFETCH(QRect, frame);
        QFETCH(int, pixelSize);
        QFETCH(int, weight);
        QFETCH(QColor, colour);
        QLabel *label = labelWithText(probe().window(), text);
        QVERIFY2(label, qPrintable(text));
        QCOMPARE(frameInWindow(label), frame);
        QCOMPARE(label->font().pixelSize(), pixelSize);
        QCOMPARE(label->font().weight(), QFont::Weight(weight));
        QCOMPARE(label->palette().color(QPalette::WindowText), colour);
        QVERIFY(label->wordWrap());
    }

    void fieldsAndControls()
    {
        AppDelegateProbe p = probe();
        QCOMPARE(frameInWindow(p.devicePopup()), QRect(374, 122, 390, 38));
        QCOMPARE(p.devicePopup()->count(), 0);
        QVERIFY(p.devicePopup()->isEnabled());
        QCOMPARE(frameInWindow(p.installButton()), QRect(374, 412, 534, 50));
        QCOMPARE(p.installButton()->text(), kInstallButton);
        QVERIFY(!p.installButton()->isEnabled());
        QVERIFY(p.installButton()->styleSheet().contains(QStringLiteral("#0a6eff")));
        QVERIFY(p.installButton()->styleSheet().contains(QStringLiteral("border-radius: 11px")));
        QCOMPARE(frameInWindow(p.progress()), QRect(374, 481, 534, 6));
        QCOMPARE(p.progress()->minimum(), 0);
        QCOMPARE(p.progress()->maximum(), 0); // indeterminate
        QVERIFY(p.progress()->isHidden());
        QCOMPARE(frameInWindow(p.logView()), QRect(374, 506, 534, 102));
        QVERIFY(p.logView()->isReadOnly());
        QCOMPARE(p.logView()->toPlainText(), kWaitingLog);
        QCOMPARE(p.logView()->font().pixelSize(), 10);
        // Every character as wide as every other (QFontInfo::fixedPitch says no for Noto Sans
        // Mono, whose few double-width symbols do not matter here).
        const QFontMetrics logMetrics(p.logView()->font());
        QCOMPARE(logMetrics.horizontalAdvance('i'), logMetrics.horizontalAdvance('W'));
        QCOMPARE(logMetrics.horizontalAdvance('.'), logMetrics.horizontalAdvance('M'));
        QCOMPARE(p.statusBadge()->text(), kSearchingBadge);

        QCOMPARE(p.infoLabels().keys(), (QStringList{"android", "build", "installed", "model", "screen"}));
        const QStringList keys{"model", "android", "build", "screen", "installed"};
        for (int r = 0; r < keys.size(); ++r) {
            QLabel *value = p.infoLabels().value(keys.at(r));
            QCOMPARE(frameInWindow(value), QRect(539, 229 + 31 * r, 345, 22));
            QCOMPARE(value->text(), QStringLiteral("\u2014"));
            QCOMPARE(value->font().pixelSize(), 12);
            QCOMPARE(value->font().weight(), QFont::DemiBold);
            QCOMPARE(value->palette().color(QPalette::WindowText), QColor(0x21, 0x21, 0x21));
        }
        QCOMPARE(p.stepLabels().size(), 3);

        const QList<QPushButton *> buttons = p.window()->findChildren<QPushButton *>();
        auto refresh = std::find_if(buttons.begin(), buttons.end(), [](QPushButton *b) {
            return b->text() == kRefresh;
        });
        QVERIFY(refresh != buttons.end());
        QCOMPARE(frameInWindow(*refresh), QRect(778, 122, 130, 38));
    }

    void panels()
    {
        QWidget *window = probe().window();
        QWidget *card = window->findChild<QWidget *>(QStringLiteral("infoCard"));
        QVERIFY(card);
        QCOMPARE(frameInWindow(card), QRect(374, 215, 534, 175));
        QVERIFY(card->styleSheet().contains(QStringLiteral("border-radius: 16px")));
        // Its shadow lies beneath it, reaching past it on every side.
        const QList<CardShadowView *> shadows = window->findChildren<CardShadowView *>();
        QCOMPARE(shadows.size(), 1);
        QVERIFY(frameInWindow(shadows.first()).contains(frameInWindow(card)));
        QVERIFY(frameInWindow(shadows.first()) != frameInWindow(card));
        // It is painted: in the pixmap, just below where the card lies, the shadow is dark and
        // not transparent; in the window, the band below the card, where the shadow falls (it
        // is cast downwards), is darker than the background beyond the shadow's reach.
        const CardShadow &shadow = shadows.first()->shadow();
        const QRect cardFrame = frameInWindow(card);
        const QColor inPixmap = shadow.pixmap.toImage().pixelColor(
            shadow.margin + cardFrame.width() / 2, shadow.margin + cardFrame.height() + 2);
        QVERIFY2(inPixmap.alpha() > 0, "no shadow below the card");
        QVERIFY2(inPixmap.lightness() < 128, qPrintable(inPixmap.name(QColor::HexArgb)));
        const QImage shown = window->grab().toImage();
        const QColor background =
            shown.pixelColor(cardFrame.center().x(), frameInWindow(shadows.first()).bottom() + 1);
        QCOMPARE(background, window->palette().color(QPalette::Window));
        const QColor belowCard = shown.pixelColor(cardFrame.center().x(), cardFrame.bottom() + 2);
        QVERIFY2(belowCard.lightness() < background.lightness(), qPrintable(belowCard.name()));
        QCOMPARE(shadows.first()->parentWidget(), card->parentWidget());
        const QList<QObject *> siblings = card->parentWidget()->children();
        QVERIFY(siblings.indexOf(shadows.first()) < siblings.indexOf(card));

        QWidget *sidebar = probe().stepLabels().first()->parentWidget();
        QCOMPARE(frameInWindow(sidebar), QRect(0, 0, 330, 650));
        QCOMPARE(sidebar->palette().color(QPalette::Window), QColor(0x05, 0x1A, 0x45));
    }

    void logoIsShownShrunkToFit()
    {
        QWidget *window = probe().window();
        const QList<QLabel *> labels = window->findChildren<QLabel *>();
        auto logo = std::find_if(labels.begin(), labels.end(), [](QLabel *l) { return !l->pixmap().isNull(); });
        QVERIFY(logo != labels.end());
        QCOMPARE(frameInWindow(*logo), QRect(42, 32, 210, 70));
        QVERIFY((*logo)->pixmap().width() <= 210);
        QVERIFY((*logo)->pixmap().height() <= 70);
    }

    void missingOrBrokenLogoLeavesItOut_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: no file at all
        QTest::newRow("missing") << QByteArray();
        QTest::newRow("not an image") << QByteArray("not a png");
    }
    void missingOrBrokenLogoLeavesItOut()
    {
        QFETCH(QByteArray, content);
        InstallerFixture fixture;
        QFile::remove(fixture.filePath("logo.png"));
        if (!content.isEmpty()) {
            QFile file(fixture.filePath("logo.png"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        std::unique_ptr<AppDelegate> delegate = fixture.makeDelegate();
        AppDelegateProbe p(*delegate);
        p.buildWindow();
        const QList<QLabel *> labels = p.window()->findChildren<QLabel *>();
        QVERIFY(std::none_of(labels.begin(), labels.end(), [](QLabel *l) { return !l->pixmap().isNull(); }));
        QVERIFY(labelWithText(p.window(), kHeadline));
        QCOMPARE(p.infoLabels().size(), 5);
        QCOMPARE(p.stepLabels().size(), 3);
    }

    // Every label's text, and the longest texts that the scan and the installation put there,
    // must fit its frame at its font: wrapped within the frame's width, no taller than it.
    void textsFitTheirFrames()
    {
        const QList<QLabel *> labels = probe().window()->findChildren<QLabel *>();
        for (QLabel *label : labels) {
            if (label->text().isEmpty())
                continue;
            QVERIFY2(wrappedHeight(label->font(), label->width(), label->text()) <= label->height(),
                     qPrintable(label->text()));
        }
    }

    void laterTextsFitTheirFrames_data()
    {
        QTest::addColumn<QString>("which"); // the label that receives the text
        QTest::addColumn<QString>("text");
        for (const QString &badge : {kHeadUnitReadyBadge, kAndroidReadyBadge,
                                     kDoneBadge, kActivationIncompleteBadge,
                                     kAwaitingConfirmationBadge, kConnectCarBadge,
                                     kDeviceReadyBadge, kOtherServerBadge})
            QTest::newRow(qPrintable(badge)) << "badge" << badge;
        QTest::newRow("translation row") << "installed" << kInstalledInactive;
        QTest::newRow("android row") << "android" << "Android 11  ·  API 30";
        QTest::newRow("screen row") << "screen" << "1920x720  ·  160 dpi";
        QTest::newRow("step 3 done") << "step3" << kStepDone + "   " + kStepInstall;
    }
    void laterTextsFitTheirFrames()
    {
        QFETCH(QString, which);
        QFETCH(QString, text);
        AppDelegateProbe p = probe();
        QLabel *label = which == "badge" ? p.statusBadge()
                        : which == "step3" ? p.stepLabels().at(2)
                                           : p.infoLabels().value(which);
        QVERIFY(label);
        QVERIFY2(wrappedHeight(label->font(), label->width(), text) <= label->height(), qPrintable(text));
    }

    // A value too long for its row stays on the row's one line, cut with "…", and gives its
    // whole text in the tooltip and to a screen reader.
    void longValuesFitTheirRows_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("cut");
        QTest::newRow("model, 120 characters") << "model" << kLongModel << true;
        QTest::newRow("build id, 120 characters") << "build" << kLongBuild << true;
        QTest::newRow("a model that fits") << "model" << "LI_AUTO HU_SS2MAX" << false;
    }
    void longValuesFitTheirRows()
    {
        QFETCH(QString, which);
        QFETCH(QString, value);
        QFETCH(bool, cut);
        MainWindow *window = probe().window();
        const WindowView before = window->drawn();
        WindowView view = before;
        (which == "model" ? view.model : view.build) = value;
        window->draw(view);
        auto *label = qobject_cast<OneLineLabel *>(probe().infoLabels().value(which));
        QVERIFY(label);
        // The label holds the whole value; it paints what fits.
        QCOMPARE(label->text(), value);
        const QString shown = label->shownText();
        const QFontMetrics metrics(label->font());
        QVERIFY2(metrics.horizontalAdvance(shown) <= label->width(), qPrintable(shown));
        if (cut) {
            QCOMPARE(kLongModel.size(), 120);
            QCOMPARE(kLongBuild.size(), 120);
            QVERIFY2(shown.endsWith(QStringLiteral("…")), qPrintable(shown));
            QVERIFY2(value.startsWith(shown.chopped(1)), qPrintable(shown));
            QVERIFY2(shown.size() > 20, qPrintable(shown));
            QCOMPARE(label->toolTip(), value);
            QCOMPARE(label->accessibleDescription(), value);
        } else {
            QCOMPARE(shown, value);
            QCOMPARE(label->toolTip(), QString());
        }
        QVERIFY(label->accessibleName().endsWith(value));
        // As painted: ink within the row, and none below the first line's height, where a
        // second line cut by the row would show its upper half.
        const QImage image = window->grab().toImage();
        const QRect frame = frameInWindow(label);
        const int lowest = lowestInkRow(image, frame);
        QVERIFY(lowest >= frame.top());
        QVERIFY2(lowest < frame.top() + metrics.height(),
                 qPrintable(QStringLiteral("ink %1 px below the row's top, a line is %2 px high")
                                .arg(lowest - frame.top()).arg(metrics.height())));
        window->draw(before);
    }

    // An entry too long for the pop-up cuts the unit's name, never its serial.
    void longPopupEntryKeepsItsSerial()
    {
        MainWindow *window = probe().window();
        const WindowView before = window->drawn();
        WindowView view = before;
        const QString serial = QStringLiteral("LI0A1B2C3D");
        const QString longEntry = kLongModel + QStringLiteral("  ·  ") + serial;
        const QString shortEntry = QStringLiteral("Google Pixel 7  ·  PH1");
        view.popupItems = {longEntry, shortEntry};
        view.popupIndex = 0;
        window->draw(view);
        QComboBox *popup = probe().devicePopup();
        const QString shown = popup->itemText(0);
        QVERIFY2(shown.endsWith(QStringLiteral("…  ·  ") + serial), qPrintable(shown));
        QVERIFY2(longEntry.startsWith(shown.left(shown.indexOf(QStringLiteral("…")))), qPrintable(shown));
        QCOMPARE(popup->itemData(0, Qt::ToolTipRole).toString(), longEntry);
        // It fits the room that the closed pop-up gives its text.
        QStyleOptionComboBox option;
        option.initFrom(popup);
        const QRect field = popup->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                           QStyle::SC_ComboBoxEditField, popup);
        QVERIFY2(QFontMetrics(popup->font()).horizontalAdvance(shown) <= field.width(), qPrintable(shown));
        QCOMPARE(popup->itemText(1), shortEntry);
        QVERIFY(!popup->itemData(1, Qt::ToolTipRole).isValid());
        QCOMPARE(probe().popupItems(), (QStringList{longEntry, shortEntry}));
        window->draw(before);
    }

    void buttonTitlesFit_data()
    {
        QTest::addColumn<QString>("title");
        QTest::newRow("install") << kInstallButton;
        QTest::newRow("reinstall") << kReinstallButton;
        QTest::newRow("done") << kDoneButton;
    }
    void buttonTitlesFit()
    {
        QFETCH(QString, title);
        QPushButton *button = probe().installButton();
        QVERIFY(QFontMetrics(button->font()).horizontalAdvance(title) < button->width() - 20);
    }

    // Disabled while the window is busy, the install button keeps its background, blue or the
    // green of a finished installation; only its title dims.
    void busyInstallButtonKeepsItsColour_data()
    {
        QTest::addColumn<int>("tone");
        QTest::newRow("blue") << int(Tone::Blue);
        QTest::newRow("green") << int(Tone::Green);
    }
    void busyInstallButtonKeepsItsColour()
    {
        QFETCH(int, tone);
        MainWindow *window = probe().window();
        QPushButton *button = probe().installButton();
        const QColor expected = Tone(tone) == Tone::Blue ? probe().blue() : probe().green();
        WindowView view = window->drawn();
        view.installTone = Tone(tone);
        view.installTitle = kInstallButton;

        // Counts the pixels of the title: those far from the background.
        const auto titlePixels = [&](const QImage &image, QColor *background) {
            *background = image.pixelColor(image.width() / 2, 5);
            int count = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    count += (c.red() + c.green() + c.blue()
                              > background->red() + background->green() + background->blue() + 150)
                                 ? 1 : 0;
                }
            }
            return count;
        };

        view.installEnabled = true;
        window->draw(view);
        QColor enabledBackground;
        const QImage enabled = button->grab().toImage();
        const int brightTitleEnabled = titlePixels(enabled, &enabledBackground);
        QCOMPARE(enabledBackground, expected);

        view.installEnabled = false;
        window->draw(view);
        QColor disabledBackground;
        const QImage disabled = button->grab().toImage();
        const int brightTitleDisabled = titlePixels(disabled, &disabledBackground);
        QCOMPARE(disabledBackground, expected);
        // The title is still there, dimmer.
        QVERIFY(brightTitleEnabled > 50);
        QVERIFY2(brightTitleDisabled < brightTitleEnabled,
                 qPrintable(QStringLiteral("%1 bright title pixels disabled, %2 enabled")
                                .arg(brightTitleDisabled).arg(brightTitleEnabled)));
        view.installEnabled = false;
        view.installTone = Tone::Blue;
        window->draw(view);
    }
};

QTEST_MAIN(WindowTest)
#include "tst_window.moc"
