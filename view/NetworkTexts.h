#pragma once

#include <QString>

// The texts of the way in over Wi-Fi: the window's control, its dialog and the log while a
// connect runs. The code and the tests both take them from here.
namespace NetworkTexts {

// The control in the sidebar, and the dialog it opens.
inline const QString kConnectControl = QStringLiteral("Подключить по Wi-Fi…");
inline const QString kDialogTitle = QStringLiteral("Подключение по Wi-Fi");
inline const QString kDialogHeading = QStringLiteral("Подключить мультимедиа по Wi-Fi");
inline const QString kWhereAddressLine = QStringLiteral(
    "Включите «ADB по сети» («Wireless ADB») в меню «Для разработчиков» мультимедиа — рядом "
    "обычно виден её адрес.");
// Android 11's wireless debugging (stock Russian: «Отладка по Wi-Fi») pairs with a code, which
// the installer does not do yet: an owner who switched that on would retry forever.
inline const QString kPairingCodeLine = QStringLiteral(
    "Режим «Отладка по Wi-Fi» (Android 11 и новее, подключение по коду) установщик пока не "
    "поддерживает: нужен именно переключатель «ADB по сети».");
inline const QString kSameNetworkLine = QStringLiteral(
    "Компьютер и мультимедиа должны быть в одной сети Wi-Fi, например в сети точки доступа "
    "автомобиля.");
inline const QString kAllowOnScreenLine = QStringLiteral(
    "Мультимедиа может попросить на экране разрешить отладку: подтвердите запрос.");
inline const QString kAddressLabel = QStringLiteral("Адрес мультимедиа");
inline const QString kAddressPlaceholder = QStringLiteral("192.168.43.1:5555");
inline const QString kConnectButton = QStringLiteral("Подключить");
inline const QString kCancelButton = QStringLiteral("Отмена");

// The log while a connect runs.
inline const QString kConnectingLog = QStringLiteral("Подключаемся по Wi-Fi к %1…");

} // namespace NetworkTexts
