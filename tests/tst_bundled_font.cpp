// The window in the Inter that the program carries, on a machine whose font configuration
// knows no Inter: CTest runs this with FONTCONFIG_FILE naming a configuration that holds only
// DejaVu (see tests/CMakeLists.txt), the fonts most desktops fall back to.

#include "support/AppDelegateProbe.h"
#include "support/InstallerFixture.h"
#include "ui/WindowStyle.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QRawFont>
#include <QTest>
#include <QtEndian>

namespace {

const QString kInter = QStringLiteral("Inter");

// The height that a word-wrapped text needs within a width, at a font.
int wrappedHeight(const QFont &font, int width, const QString &text)
{
    return QFontMetrics(font).boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, text).height();
}

} // namespace

class BundledFontTest final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<InstallerFixture> m_fixture;
    std::unique_ptr<AppDelegate> m_delegate;

    AppDelegateProbe probe() { return AppDelegateProbe(*m_delegate); }

private slots:
    void initTestCase()
    {
        // The machine as this test means it: DejaVu, and no Inter until the program adds its own.
        const QStringList families = QFontDatabase::families();
        QVERIFY2(families.contains(QStringLiteral("DejaVu Sans")), qPrintable(families.join(", ")));
        QVERIFY2(!families.contains(kInter), "the font configuration of this test must not know Inter");

        m_fixture = std::make_unique<InstallerFixture>();
        m_delegate = m_fixture->makeDelegate();
        probe().buildWindow();
    }

    void interfaceFontIsTheCarriedFace_data()
    {
        QTest::addColumn<int>("weight");
        QTest::newRow("regular") << int(QFont::Normal);
        QTest::newRow("semibold") << int(QFont::DemiBold);
    }
    void interfaceFontIsTheCarriedFace()
    {
        QFETCH(int, weight);
        const QFont font = WindowStyle::interfaceFont(13, QFont::Weight(weight));
        QCOMPARE(QFontInfo(font).family(), kInter);
        // A face of that weight, not the regular one thickened by the renderer: QFontInfo and
        // QRawFont report the asked weight either way, the face's OS/2 table its own
        // (usWeightClass, a big-endian word at byte 4).
        const QByteArray os2 = QRawFont::fromFont(font).fontTable("OS/2");
        QVERIFY(os2.size() >= 6);
        QCOMPARE(int(qFromBigEndian<quint16>(os2.constData() + 4)), weight);
    }

    void everyTextOfTheWindowIsInInter()
    {
        QWidget *window = probe().window();
        int checked = 0;
        for (QLabel *label : window->findChildren<QLabel *>()) {
            if (label->text().isEmpty())
                continue;
            QVERIFY2(QFontInfo(label->font()).family() == kInter,
                     qPrintable(label->text() + QStringLiteral(": ") + QFontInfo(label->font()).family()));
            ++checked;
        }
        QVERIFY(checked >= 10);
        for (QWidget *control : QList<QWidget *>{probe().devicePopup(), probe().installButton()})
            QCOMPARE(QFontInfo(control->font()).family(), kInter);
    }

    // With DejaVu Sans the headline loses "OS" and step 3 wraps; in the carried Inter every
    // label's text fits its frame: wrapped within its width, no taller than it.
    void textsFitTheirFrames()
    {
        for (QLabel *label : probe().window()->findChildren<QLabel *>()) {
            if (label->text().isEmpty())
                continue;
            QVERIFY2(wrappedHeight(label->font(), label->width(), label->text()) <= label->height(),
                     qPrintable(label->text()));
        }
        QPushButton *button = probe().installButton();
        QVERIFY(QFontMetrics(button->font()).horizontalAdvance(button->text()) < button->width() - 20);
        // The Wi-Fi link on one line inside its padding (4 px) and border (2 px) on each side.
        QPushButton *link = probe().window()->wifiConnectButton();
        QVERIFY2(QFontMetrics(link->font()).horizontalAdvance(link->text()) <= link->width() - 12,
                 qPrintable(link->text()));
    }
};

QTEST_MAIN(BundledFontTest)
#include "tst_bundled_font.moc"
