#include "app/AppDelegate.h"
#include "ui/WindowStyle.h"
#include "PelmarBuildInfo.h"

#include <QComboBox>
#include <QDir>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QWidget>

#include <memory>

using namespace WindowStyle;

namespace {

constexpr int kWindowWidth = 980;
constexpr int kWindowHeight = 650;
constexpr int kSidebarWidth = 330;
constexpr int kCardHeight = 175;

struct InfoRow
{
    const char *title;
    const char *key;
};

const InfoRow kInfoRows[] = {
    {"Модель", "model"},
    {"Android / API", "android"},
    {"Сборка", "build"},
    {"Экран", "screen"},
    {"Перевод", "installed"},
};

void setBackground(QWidget *widget, const QColor &colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

// A read-only wrapping label with no border and no background, its text at the top left.
QLabel *addLabel(QWidget *parent, int parentHeight, const QRect &bottomLeftFrame,
                 const QString &text, const QFont &font, const QColor &colour)
{
    auto *label = new QLabel(text, parent);
    label->setGeometry(frameFromBottom(parentHeight, bottomLeftFrame.x(), bottomLeftFrame.y(),
                                       bottomLeftFrame.width(), bottomLeftFrame.height()));
    label->setFont(font);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Plain text always: device answers end up in labels, and markup in a model name must show
    // as the characters it is, never be rendered.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    setTextColour(label, colour);
    return label;
}

} // namespace

void AppDelegate::buildWindow()
{
    window = std::make_unique<QWidget>();
    window->setWindowTitle(QStringLiteral("Pelmar Didiroruv Installer"));
    window->setFixedSize(kWindowWidth, kWindowHeight);
    setBackground(window.get(), grey(0.96));
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), window->size());
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }

    auto *root = new QWidget(window.get());
    root->setGeometry(0, 0, kWindowWidth, kWindowHeight);

    // Sidebar.
    auto *sidebar = new QWidget(root);
    sidebar->setGeometry(frameFromBottom(kWindowHeight, 0, 0, kSidebarWidth, kWindowHeight));
    setBackground(sidebar, navy);

    const QPixmap logo(QDir(m_resourceDirectory).filePath(QStringLiteral("logo.png")));
    if (!logo.isNull()) {
        auto *logoView = new QLabel(sidebar);
        const QRect frame = frameFromBottom(kWindowHeight, 42, 548, 210, 70);
        logoView->setGeometry(frame);
        // Shrunk to fit with its proportions kept, never enlarged.
        const QPixmap shown = (logo.width() > frame.width() || logo.height() > frame.height())
            ? logo.scaled(frame.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)
            : logo;
        logoView->setPixmap(shown);
        logoView->setAlignment(Qt::AlignCenter);
    }

    addLabel(sidebar, kWindowHeight, {42, 458, 245, 64},
             QStringLiteral("Русский интерфейс Li OS"), interfaceFont(26, QFont::DemiBold),
             Qt::white);
    addLabel(sidebar, kWindowHeight, {42, 350, 245, 100},
             QStringLiteral("После Pelmar App подключите Mac тем же USB-кабелем. Установщик "
                            "поставит Didiroruv и один раз включит службу перевода."),
             interfaceFont(13), QColor(0xAD, 0xC4, 0xE8));

    for (int i = 0; i < stepTitles.size(); ++i) {
        QLabel *step = addLabel(sidebar, kWindowHeight, {42, 285 - 46 * i, 245, 28},
                                QString::number(i + 1) + QStringLiteral("   ") + stepTitles.at(i),
                                interfaceFont(13, QFont::DemiBold),
                                i == 0 ? QColor(Qt::white) : pendingStepText());
        stepLabels.append(step);
    }

    addLabel(sidebar, kWindowHeight, {42, 42, 245, 48},
             QStringLiteral("Только Android-мультимедиа\nБез ECU · CAN · ADAS"),
             interfaceFont(11, QFont::DemiBold), QColor(0x5E, 0xB8, 0xFF));
    addLabel(sidebar, kWindowHeight, {42, 18, 220, 16},
             QStringLiteral("Didiroruv Installer ") + QLatin1String(PelmarBuildInfo::kVersion), interfaceFont(9), grey(0.55));

    // Content column.
    addLabel(root, kWindowHeight, {374, 575, 420, 36},
             QStringLiteral("Подключённое устройство"), interfaceFont(25, QFont::DemiBold),
             grey(0.10));
    addLabel(root, kWindowHeight, {374, 548, 360, 22},
             QStringLiteral("Read-only диагностика перед установкой"), interfaceFont(12),
             secondaryText());

    devicePopup = new QComboBox(root);
    devicePopup->setGeometry(frameFromBottom(kWindowHeight, 374, 490, 390, 38));
    devicePopup->setFont(interfaceFont(13));
    connect(devicePopup, &QComboBox::activated, this, &AppDelegate::deviceChanged);

    auto *refreshButton = new QPushButton(QStringLiteral("Обновить"), root);
    refreshButton->setGeometry(frameFromBottom(kWindowHeight, 778, 490, 130, 38));
    refreshButton->setFont(interfaceFont(13));
    connect(refreshButton, &QPushButton::clicked, this, &AppDelegate::refreshClicked);

    statusBadge = addLabel(root, kWindowHeight, {374, 448, 520, 24}, QStringLiteral("ПОИСК…"),
                           interfaceFont(11, QFont::DemiBold), blue);

    auto *card = new QWidget(root);
    card->setObjectName(QStringLiteral("infoCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setGeometry(frameFromBottom(kWindowHeight, 374, 260, 534, kCardHeight));
    card->setStyleSheet(
        QStringLiteral("#infoCard { background-color: white; border-radius: 16px; }"));
    auto *shadow = new QGraphicsDropShadowEffect(card);
    shadow->setColor(QColor(0, 0, 0, qRound(0.06 * 255)));
    shadow->setBlurRadius(18);
    shadow->setOffset(0, 3);
    card->setGraphicsEffect(shadow);

    for (int r = 0; r < int(std::size(kInfoRows)); ++r) {
        const int y = 139 - 31 * r;
        addLabel(card, kCardHeight, {22, y, 130, 22}, QString::fromUtf8(kInfoRows[r].title),
                 interfaceFont(11), secondaryText());
        QLabel *value = addLabel(card, kCardHeight, {165, y, 345, 22}, kMissingValue,
                                 interfaceFont(12, QFont::DemiBold), infoValueText());
        infoLabels.insert(QString::fromLatin1(kInfoRows[r].key), value);
    }

    installButton = new QPushButton(QStringLiteral("Установить и включить перевод"), root);
    installButton->setGeometry(frameFromBottom(kWindowHeight, 374, 188, 534, 50));
    installButton->setFont(interfaceFont(13));
    installButton->setStyleSheet(installButtonStyleSheet(blue));
    installButton->setCursor(Qt::PointingHandCursor);
    bindInstallButton(&AppDelegate::installClicked);
    installButton->setEnabled(false);

    progress = new QProgressBar(root);
    progress->setGeometry(frameFromBottom(kWindowHeight, 374, 163, 534, 6));
    progress->setRange(0, 0); // indeterminate
    progress->setTextVisible(false);
    progress->setStyleSheet(QStringLiteral(
        "QProgressBar { border: none; border-radius: 3px; background-color: #dcdcdc; }"
        " QProgressBar::chunk { border-radius: 3px; background-color: %1; }")
                                .arg(blue.name()));
    progress->setVisible(false);

    logView = new QPlainTextEdit(root);
    logView->setGeometry(frameFromBottom(kWindowHeight, 374, 42, 534, 102));
    logView->setReadOnly(true);
    logView->setFont(fixedPitchFont(10));
    logView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    logView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    logView->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    logView->setFrameShape(QFrame::NoFrame);
    logView->setStyleSheet(QStringLiteral(
        "QPlainTextEdit { background-color: #e8e8e8; color: #525252; border: none;"
        " border-radius: 10px; padding: 4px; }"));
    showLogText(QStringLiteral("Ожидание подключения…"));

    window->show();
    window->raise();
    window->activateWindow();
}
