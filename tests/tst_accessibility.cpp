// The window as a screen reader and a keyboard meet it: the accessible names and roles of its
// controls, the information values with their row titles, the badge's text, the way Tab goes,
// the keys that press a button, the first focus and the ring that shows the focus.
#include "support/AppDelegateProbe.h"
#include "support/InstallerFixture.h"
#include "view/NetworkTexts.h"
#include "view/RemovalTexts.h"
#include "view/WindowTexts.h"

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

using namespace WindowTexts;

namespace {

// The controls by the names the tables use.
QWidget *control(MainWindow *window, const QString &name)
{
    if (name == QLatin1String("popup"))
        return window->devicePopup();
    if (name == QLatin1String("refresh"))
        return window->refreshButton();
    if (name == QLatin1String("install"))
        return window->installButton();
    if (name == QLatin1String("log"))
        return window->logView();
    if (name == QLatin1String("badge"))
        return window->statusBadge();
    if (name == QLatin1String("wifi"))
        return window->wifiConnectButton();
    if (name == QLatin1String("remove"))
        return window->removeButton();
    return nullptr;
}

QString controlName(MainWindow *window, const QWidget *widget)
{
    for (const char *name : {"popup", "refresh", "install", "log", "badge", "wifi", "remove"}) {
        if (control(window, QString::fromLatin1(name)) == widget)
            return QString::fromLatin1(name);
    }
    return widget ? QString::fromLatin1(widget->metaObject()->className()) : QStringLiteral("none");
}

QString accessibleName(QObject *object)
{
    QAccessibleInterface *interface = QAccessible::queryAccessibleInterface(object);
    return interface ? interface->text(QAccessible::Name) : QStringLiteral("(no interface)");
}

// A focus indication that shows: at least this many pixels change with the focus, each by more
// than this sum of its red, green and blue differences (0 to 765). The smallest in the window,
// the refresh button's frame, changes about 320.
constexpr int kClearColourDistance = 120;
constexpr qsizetype kVisibleFocusPixels = 150;

const DeviceInfo kHeadUnit(QStringLiteral("HU1"), QStringLiteral("device"),
                           QStringLiteral("LI_AUTO"), QStringLiteral("HU_SS2MAX"),
                           QStringLiteral("11"), QStringLiteral("30"), QStringLiteral("LI-OS 5.2.1"),
                           QStringLiteral("1920x720"), QStringLiteral("160"));

DeviceInfo withTranslation(bool installed, bool active)
{
    DeviceInfo device = kHeadUnit;
    device.installed = installed;
    device.active = active;
    return device;
}

// What the window shows with one ready unit, idle; done: after its verified installation.
WindowView deviceView(const DeviceInfo &device, bool done = false)
{
    WindowState state;
    state.devices = {device};
    ScanSummary summary;
    summary.presentation = ScanPresentation::Ready;
    state.shownScan = summary;
    state.selectedSerial = device.serial;
    if (done) {
        InstallOutcome outcome;
        outcome.verified = true;
        state.report = InstallationReport{device.serial, outcome};
    }
    return viewOf(state);
}

// What the window shows when the scan found nothing.
WindowView noDeviceView()
{
    WindowState state;
    state.shownScan = ScanSummary{};
    return viewOf(state);
}

// Draws the window's view with one change made to it.
template <typename Change>
void drawChanged(MainWindow *window, Change change)
{
    WindowView view = window->drawn();
    change(view);
    window->draw(view);
}

void drawEnabled(MainWindow *window, bool installEnabled, bool popupEnabled, bool barRunning)
{
    drawChanged(window, [&](WindowView &view) {
        view.installEnabled = installEnabled;
        view.popupEnabled = popupEnabled;
        view.barRunning = barRunning;
    });
}

} // namespace

class AccessibilityTest final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<InstallerFixture> m_fixture;
    std::unique_ptr<AppDelegate> m_delegate;

    MainWindow *window() { return AppDelegateProbe(*m_delegate).window(); }

    // A window of its own, not wired to a delegate: its clicks only report.
    std::unique_ptr<MainWindow> makeActiveWindow()
    {
        AppDelegateProbe probe(*m_delegate);
        auto standalone = std::make_unique<MainWindow>(
            m_fixture->filePath(QStringLiteral("logo.png")), probe.stepTitles(),
            MainWindow::Colours{probe.navy(), probe.blue(), probe.green()});
        standalone->show();
        standalone->activateWindow();
        if (!QTest::qWaitForWindowActive(standalone.get()))
            return nullptr;
        return standalone;
    }

    bool activateDelegateWindow()
    {
        window()->activateWindow();
        return QTest::qWaitForWindowActive(window());
    }

private slots:
    void initTestCase()
    {
        m_fixture = std::make_unique<InstallerFixture>();
        m_delegate = m_fixture->makeDelegate();
        AppDelegateProbe(*m_delegate).buildWindow();
    }

    // First, before any other test moves the focus.
    void popupHasTheFocusWhenTheWindowOpens()
    {
        QVERIFY(QTest::qWaitForWindowActive(window()));
        QCOMPARE(controlName(window(), QApplication::focusWidget()), QStringLiteral("popup"));
    }

    // The program scans as it starts, and the scan disables the pop-up for a moment: once it
    // has ended, the focus is on the pop-up again, not on the button after it.
    void popupHasTheFocusAfterTheFirstScan()
    {
        InstallerFixture fixture;
        fixture.setRules(InstallerFixture::listingRules(QStringLiteral("List of devices attached\n\n")));
        std::unique_ptr<AppDelegate> delegate = fixture.launch();
        AppDelegateProbe probe(*delegate);
        QVERIFY(QTest::qWaitForWindowActive(probe.window()));
        QVERIFY(!fixture.calls().isEmpty()); // it did scan
        QCOMPARE(probe.popupItems(), QStringList{kNoDeviceItem});
        QCOMPARE(controlName(probe.window(), QApplication::focusWidget()), QStringLiteral("popup"));
    }

    // A control that the busy window disables hands the focus on and takes it back after,
    // unless the user has moved it meanwhile.
    void focusComesBackAfterBusyWork_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("meanwhile"); // empty: the user leaves the focus alone
        QTest::addColumn<QString>("handedTo");
        QTest::addColumn<QString>("after");
        QTest::newRow("pop-up") << "popup" << "" << "refresh" << "popup";
        QTest::newRow("install") << "install" << "" << "log" << "install";
        QTest::newRow("pop-up, user moved on") << "popup" << "log" << "refresh" << "log";
        QTest::newRow("install, user moved on") << "install" << "refresh" << "log" << "refresh";
    }
    void focusComesBackAfterBusyWork()
    {
        QFETCH(QString, name);
        QFETCH(QString, meanwhile);
        QFETCH(QString, handedTo);
        QFETCH(QString, after);
        std::unique_ptr<MainWindow> standalone = makeActiveWindow();
        QVERIFY(standalone);
        standalone->draw(deviceView(kHeadUnit));
        control(standalone.get(), name)->setFocus(Qt::TabFocusReason);
        drawEnabled(standalone.get(), false, false, true);
        QCOMPARE(controlName(standalone.get(), QApplication::focusWidget()), handedTo);
        if (!meanwhile.isEmpty())
            control(standalone.get(), meanwhile)->setFocus(Qt::TabFocusReason);
        drawEnabled(standalone.get(), true, true, false);
        QCOMPARE(controlName(standalone.get(), QApplication::focusWidget()), after);
    }

    void controlsAreNamed_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("accessibleName");
        QTest::newRow("refresh") << "refresh" << int(QAccessible::Button) << kRefresh;
        QTest::newRow("install") << "install" << int(QAccessible::Button) << kInstallButton;
        QTest::newRow("log") << "log" << int(QAccessible::EditableText) << kLogName;
        QTest::newRow("badge") << "badge" << int(QAccessible::StaticText) << kSearchingBadge;
        QTest::newRow("Wi-Fi") << "wifi" << int(QAccessible::Button)
                               << NetworkTexts::kConnectControl;
    }
    void controlsAreNamed()
    {
        QFETCH(QString, name);
        QFETCH(int, role);
        QFETCH(QString, accessibleName);
        QAccessibleInterface *interface =
            QAccessible::queryAccessibleInterface(control(window(), name));
        QVERIFY(interface);
        QCOMPARE(int(interface->role()), role);
        QCOMPARE(interface->text(QAccessible::Name), accessibleName);
        QVERIFY(!interface->state().invisible);
    }

    // The pop-up is labelled by the heading above it and gives the chosen entry as its value
    // (on Linux Qt makes that entry its name too, and screen readers take the label); the log
    // gives its text.
    void popupAndLogGiveTheirContent()
    {
        AppDelegateProbe probe(*m_delegate);
        drawChanged(window(), [](WindowView &view) {
            view.popupItems = {kNoDeviceItem};
            view.popupIndex = 0;
        });
        QAccessibleInterface *popup = QAccessible::queryAccessibleInterface(probe.devicePopup());
        QVERIFY(popup);
        QCOMPARE(popup->role(), QAccessible::ComboBox);
        QCOMPARE(probe.devicePopup()->accessibleName(), kDeviceHeading);
        QStringList labels;
        const auto relations = popup->relations(QAccessible::Label);
        for (const auto &relation : relations)
            labels.append(relation.first->text(QAccessible::Name));
        QCOMPARE(labels, QStringList{kDeviceHeading});
        QCOMPARE(popup->text(QAccessible::Value), kNoDeviceItem);

        drawChanged(window(), [](WindowView &view) { view.log = kReconnectLog; });
        QAccessibleInterface *log = QAccessible::queryAccessibleInterface(probe.logView());
        QVERIFY(log);
        QVERIFY(log->state().readOnly);
        QCOMPARE(log->text(QAccessible::Value), kReconnectLog);
        QVERIFY(log->textInterface());
        QCOMPARE(log->textInterface()->text(0, log->textInterface()->characterCount()), kReconnectLog);
        window()->draw(viewOf(WindowState{}));
    }

    // The install button is named by its title, whichever it shows.
    void installButtonNameFollowsItsTitle_data()
    {
        QTest::addColumn<int>("state"); // 0: a device, 1: a device with the app active, 2: done
        QTest::addColumn<QString>("title");
        QTest::newRow("install") << 0 << kInstallButton;
        QTest::newRow("reinstall") << 1 << kReinstallButton;
        QTest::newRow("done") << 2 << kDoneButton;
    }
    void installButtonNameFollowsItsTitle()
    {
        QFETCH(int, state);
        QFETCH(QString, title);
        window()->draw(deviceView(withTranslation(state != 0, state != 0), state == 2));
        QAccessibleInterface *button =
            QAccessible::queryAccessibleInterface(window()->installButton());
        QVERIFY(button);
        QCOMPARE(window()->installButton()->text(), title);
        QCOMPARE(button->text(QAccessible::Name), title);
        QVERIFY(!button->state().disabled);
        window()->draw(noDeviceView());
        QVERIFY(button->state().disabled);
    }

    // Each value is announced with its row's title, without a device and with one.
    void infoValuesAreNamedWithTheirRowTitles_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("value"); // shown for kHeadUnit with the app installed, inactive
        QTest::newRow("model") << "model" << kModelRow << "LI_AUTO HU_SS2MAX";
        QTest::newRow("android") << "android" << kAndroidRow << "Android 11  ·  API 30";
        QTest::newRow("build") << "build" << kBuildRow << "LI-OS 5.2.1";
        QTest::newRow("screen") << "screen" << kScreenRow << "1920x720  ·  160 dpi";
        QTest::newRow("translation") << "installed" << kTranslationRow << kInstalledInactive;
    }
    void infoValuesAreNamedWithTheirRowTitles()
    {
        QFETCH(QString, key);
        QFETCH(QString, title);
        QFETCH(QString, value);
        QLabel *label = window()->infoLabels().value(key);
        QVERIFY(label);

        window()->draw(noDeviceView());
        QCOMPARE(accessibleName(label), kInfoValueName.arg(title, kMissingValue));

        window()->draw(deviceView(withTranslation(true, false)));
        QCOMPARE(label->text(), value);
        QCOMPARE(accessibleName(label), kInfoValueName.arg(title, value));
        QVERIFY(accessibleName(label).startsWith(title));

        // The translation row alone changes after an installation.
        drawChanged(window(), [](WindowView &view) {
            view.translation = kInstalledAndActive;
            view.translationTone = Tone::Green;
        });
        const QString after = key == QLatin1String("installed") ? kInstalledAndActive : value;
        QCOMPARE(accessibleName(label), kInfoValueName.arg(title, after));
        window()->draw(noDeviceView());
    }

    void badgeTextIsRead_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("connect") << kConnectCarBadge;
        QTest::newRow("head unit ready") << kHeadUnitReadyBadge;
        QTest::newRow("done") << kDoneBadge;
    }
    void badgeTextIsRead()
    {
        QFETCH(QString, text);
        drawChanged(window(), [&](WindowView &view) {
            view.badge = text;
            view.badgeTone = Tone::Green;
        });
        QAccessibleInterface *badge = QAccessible::queryAccessibleInterface(window()->statusBadge());
        QVERIFY(badge);
        QCOMPARE(badge->role(), QAccessible::StaticText);
        QCOMPARE(badge->text(QAccessible::Name), text);
        window()->draw(viewOf(WindowState{}));
    }

    // Tab and Shift+Tab from the first control that takes the focus, through the others and
    // round to it again; disabled controls are passed over.
    void tabOrder_data()
    {
        QTest::addColumn<bool>("popupEnabled");
        QTest::addColumn<bool>("installEnabled");
        QTest::addColumn<bool>("forward");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("all enabled") << true << true << true
                                     << QStringList{"popup", "refresh", "install", "log", "wifi", "popup"};
        QTest::newRow("all enabled, backwards") << true << true << false
                                                << QStringList{"log", "install", "refresh", "popup", "wifi", "log"};
        QTest::newRow("install disabled") << true << false << true
                                          << QStringList{"popup", "refresh", "log", "wifi", "popup"};
        QTest::newRow("install disabled, backwards") << true << false << false
                                                     << QStringList{"log", "refresh", "popup", "wifi", "log"};
        QTest::newRow("busy: pop-up and install disabled") << false << false << true
                                                           << QStringList{"refresh", "log", "wifi", "refresh"};
    }
    void tabOrder()
    {
        QFETCH(bool, popupEnabled);
        QFETCH(bool, installEnabled);
        QFETCH(bool, forward);
        QFETCH(QStringList, order);
        QVERIFY(activateDelegateWindow());
        if (installEnabled)
            window()->draw(deviceView(kHeadUnit));
        drawEnabled(window(), installEnabled, popupEnabled, false);
        control(window(), order.first())->setFocus(Qt::OtherFocusReason);

        QStringList visited{controlName(window(), QApplication::focusWidget())};
        for (qsizetype i = 1; i < order.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab,
                            forward ? Qt::NoModifier : Qt::ShiftModifier);
            visited.append(controlName(window(), QApplication::focusWidget()));
        }
        drawEnabled(window(), false, true, false);
        window()->draw(noDeviceView());
        QCOMPARE(visited, order);
    }

    // The way to take the translation off: a button named by its text, there for a unit with
    // the app, reached by Tab between the log and the Wi-Fi link, pressed by Space; for a unit
    // without the app it is neither shown, nor read, nor reached.
    void removeControlIsNamedAndReached_data()
    {
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("the app installed")
            << true << QStringList{"log", "remove", "wifi", "popup"};
        QTest::newRow("the app not installed") << false << QStringList{"log", "wifi", "popup"};
    }
    void removeControlIsNamedAndReached()
    {
        QFETCH(bool, installed);
        QFETCH(QStringList, order);
        std::unique_ptr<MainWindow> standalone = makeActiveWindow();
        QVERIFY(standalone);
        standalone->draw(deviceView(withTranslation(installed, false)));
        QAccessibleInterface *interface =
            QAccessible::queryAccessibleInterface(standalone->removeButton());
        QVERIFY(interface);
        QCOMPARE(int(interface->role()), int(QAccessible::Button));
        QCOMPARE(interface->text(QAccessible::Name), RemovalTexts::kRemoveControl);
        QCOMPARE(bool(interface->state().invisible), !installed);

        standalone->logView()->setFocus(Qt::OtherFocusReason);
        QStringList visited{controlName(standalone.get(), QApplication::focusWidget())};
        for (qsizetype i = 1; i < order.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited.append(controlName(standalone.get(), QApplication::focusWidget()));
        }
        QCOMPARE(visited, order);

        if (installed) {
            QSignalSpy removeClicked(standalone.get(), &MainWindow::removeClicked);
            standalone->removeButton()->setFocus(Qt::TabFocusReason);
            QTest::keyClick(standalone->removeButton(), Qt::Key_Space);
            QTRY_COMPARE(removeClicked.count(), 1);
        }
    }

    // The removal's control sits in free room of the sidebar: shown, it overlaps no other
    // widget, and no other widget's frame differs from the window without it.
    void removeControlMovesNothing()
    {
        std::unique_ptr<MainWindow> standalone = makeActiveWindow();
        QVERIFY(standalone);
        const auto frames = [&] {
            // By the widget: the texts differ with the unit's app, the frames must not.
            QMap<quintptr, QRect> result;
            for (QWidget *widget : standalone->findChildren<QWidget *>()) {
                if (widget != standalone->removeButton() && widget->isVisible())
                    result.insert(quintptr(widget),
                                  QRect(widget->mapTo(standalone.get(), QPoint(0, 0)), widget->size()));
            }
            return result;
        };
        standalone->draw(deviceView(kHeadUnit));
        QVERIFY(!standalone->removeButton()->isVisible());
        const QMap<quintptr, QRect> without = frames();
        standalone->draw(deviceView(withTranslation(true, true)));
        QVERIFY(standalone->removeButton()->isVisible());
        QCOMPARE(frames(), without);
        QWidget *control = standalone->removeButton();
        const QRect frame(control->mapTo(standalone.get(), QPoint(0, 0)), control->size());
        QVERIFY(QRect(0, 0, 330, 650).contains(frame)); // in the sidebar
        for (QWidget *other : standalone->findChildren<QWidget *>()) {
            if (other == control || !other->isVisible() || other->isAncestorOf(control)
                || control->isAncestorOf(other))
                continue;
            const QRect otherFrame(other->mapTo(standalone.get(), QPoint(0, 0)), other->size());
            QVERIFY2(!otherFrame.intersects(frame), qPrintable(accessibleName(other)));
        }
    }

    // Space, Enter and Return press the button that has the focus, and only that one.
    void keysPressTheFocusedButton_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        for (const char *button : {"refresh", "install"}) {
            QTest::addRow("%s, Space", button) << button << int(Qt::Key_Space);
            QTest::addRow("%s, Enter", button) << button << int(Qt::Key_Enter);
            QTest::addRow("%s, Return", button) << button << int(Qt::Key_Return);
        }
    }
    void keysPressTheFocusedButton()
    {
        QFETCH(QString, button);
        QFETCH(int, key);
        std::unique_ptr<MainWindow> standalone = makeActiveWindow();
        QVERIFY(standalone);
        standalone->draw(deviceView(kHeadUnit));
        QSignalSpy refreshed(standalone.get(), &MainWindow::refreshClicked);
        QSignalSpy installed(standalone.get(), &MainWindow::installButtonClicked);
        QWidget *focused = control(standalone.get(), button);
        focused->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), focused);

        QTest::keyClick(focused, Qt::Key(key));
        const bool refresh = button == QLatin1String("refresh");
        QTRY_COMPARE(refreshed.count() + installed.count(), 1);
        QCOMPARE(refreshed.count(), refresh ? 1 : 0);
        QCOMPARE(installed.count(), refresh ? 0 : 1);
    }

    // Each control that takes the focus looks different when Tab brings the focus to it: the
    // install button's style sheet must not take the platform's focus frame away without a
    // ring of its own.
    void focusIsVisible_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("before"); // the control that Tab leaves for it
        QTest::addColumn<bool>("done"); // the install button in its green "done" colours
        QTest::addColumn<bool>("installed"); // the unit has the app: the removal's control shows
        QTest::newRow("pop-up") << "popup" << "wifi" << false << false;
        QTest::newRow("refresh") << "refresh" << "popup" << false << false;
        QTest::newRow("install") << "install" << "refresh" << false << false;
        QTest::newRow("install, done") << "install" << "refresh" << true << false;
        QTest::newRow("log") << "log" << "install" << false << false;
        QTest::newRow("Wi-Fi") << "wifi" << "log" << false << false;
        QTest::newRow("remove") << "remove" << "log" << false << true;
        QTest::newRow("Wi-Fi after remove") << "wifi" << "remove" << false << true;
    }
    void focusIsVisible()
    {
        QFETCH(QString, name);
        QFETCH(QString, before);
        QFETCH(bool, done);
        QFETCH(bool, installed);
        std::unique_ptr<MainWindow> standalone = makeActiveWindow();
        QVERIFY(standalone);
        standalone->draw(deviceView(installed ? withTranslation(true, true) : kHeadUnit, done));
        QWidget *widget = control(standalone.get(), name);
        QWidget *previous = control(standalone.get(), before);
        // By the keyboard, as a user without a mouse moves: styles draw some focus frames only
        // after a focus change by the keyboard.
        previous->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(previous, Qt::Key_Tab, Qt::ShiftModifier);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), previous);
        const QImage without = widget->grab().toImage();
        QTest::keyClick(previous, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), widget);
        const QImage with = widget->grab().toImage();
        QCOMPARE(with.size(), without.size());
        // A ring or a frame, not a pixel or two in a shade: enough pixels change, and clearly.
        qsizetype changed = 0;
        for (int y = 0; y < with.height(); ++y) {
            for (int x = 0; x < with.width(); ++x) {
                const QColor a = with.pixelColor(x, y);
                const QColor b = without.pixelColor(x, y);
                const int distance = qAbs(a.red() - b.red()) + qAbs(a.green() - b.green())
                                     + qAbs(a.blue() - b.blue());
                if (distance > kClearColourDistance)
                    ++changed;
            }
        }
        QVERIFY2(changed >= kVisibleFocusPixels,
                 qPrintable(QStringLiteral("%1: %2 pixels change clearly with the focus")
                                .arg(name).arg(changed)));
    }
};

QTEST_MAIN(AccessibilityTest)
#include "tst_accessibility.moc"
