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
// Android 11's wireless debugging (stock Russian: «Отладка по Wi-Fi»; «Беспроводная отладка»
// with some makers) pairs with a code once; the dialog's second way does that.
inline const QString kPairingCodeLine = QStringLiteral(
    "Android 11 и новее: если там только «Отладка по Wi-Fi», включите её, откройте «Подключить "
    "устройство с помощью кода подключения» и выберите ниже «По коду (Android 11 и новее)».");
inline const QString kSameNetworkLine = QStringLiteral(
    "Компьютер и мультимедиа должны быть в одной сети Wi-Fi, например в сети точки доступа "
    "автомобиля.");
inline const QString kAllowOnScreenLine = QStringLiteral(
    "Мультимедиа может попросить на экране разрешить отладку: подтвердите запрос.");
inline const QString kAddressLabel = QStringLiteral("Адрес мультимедиа");
inline const QString kAddressPlaceholder = QStringLiteral("192.168.43.1:5555");
inline const QString kConnectButton = QStringLiteral("Подключить");
inline const QString kCancelButton = QStringLiteral("Отмена");

// The two ways of the dialog.
inline const QString kWayAddress = QStringLiteral("По адресу («ADB по сети»)");
inline const QString kWayCode = QStringLiteral("По коду (Android 11 и новее)");
// The way by code: where each of its three entries is shown on the unit.
inline const QString kCodeWayLine = QStringLiteral(
    "На мультимедиа: «Для разработчиков» → «Отладка по Wi-Fi» → «Подключить устройство с "
    "помощью кода подключения». Введите адрес и код из этого окна, затем адрес с самого экрана "
    "«Отладка по Wi-Fi». Код нужен один раз: дальше установщик подключается сам.");
inline const QString kPairingAddressLabel = QStringLiteral("Адрес и порт из окна с кодом");
inline const QString kPairingAddressPlaceholder = QStringLiteral("192.168.43.1:37099");
inline const QString kCodeLabel = QStringLiteral("Код подключения (шесть цифр)");
inline const QString kCodePlaceholder = QStringLiteral("123456");
inline const QString kUnitAddressLabel = QStringLiteral("Адрес и порт с экрана «Отладка по Wi-Fi»");
inline const QString kUnitAddressPlaceholder = QStringLiteral("192.168.43.1:41523");
// The units found on the network in «Отладка по Wi-Fi», offered above the fields.
inline const QString kOfferedUnitsHeading = QStringLiteral(
    "Найдено в сети. Выберите мультимедиа — адреса впишутся сами, останется ввести код:");
// A unit's line: its name as it announces itself, then the address of its «Отладка по Wi-Fi»
// screen.
inline const QString kOfferedUnitLine = QStringLiteral("%1 — %2");
inline const QString kPairingWindowClosedHint = QStringLiteral(
    "Окно с кодом на этом мультимедиа закрыто. Откройте «Подключить устройство с помощью кода "
    "подключения» и введите адрес и код из этого окна.");
// The problems of the way by code that the address check alone does not see.
inline const QString kPairingPortMissing = QStringLiteral(
    "Укажите и порт: в окне с кодом адрес показан с двоеточием и портом, например "
    "192.168.43.1:37099.");
inline const QString kUnitPortMissing = QStringLiteral(
    "Укажите и порт: на экране «Отладка по Wi-Fi» адрес показан с двоеточием и портом, например "
    "192.168.43.1:41523.");
inline const QString kSameAddresses = QStringLiteral(
    "Адрес из окна с кодом и адрес с экрана «Отладка по Wi-Fi» совпадают, а порты у них разные: "
    "проверьте оба.");

// The log while a connect runs.
inline const QString kConnectingLog = QStringLiteral("Подключаемся по Wi-Fi к %1…");
// The log while pairing by code runs, and while the installer's own link is made.
inline const QString kPairingLog = QStringLiteral("Сопрягаемся с мультимедиа по коду (%1)…");
inline const QString kLinkingLog = QStringLiteral(
    "Сопряжение есть. Подключаемся к мультимедиа %1 по «Отладке по Wi-Fi»…");
inline const QString kLinkedLog = QStringLiteral(
    "Мультимедиа %1 подключена по «Отладке по Wi-Fi»: через мгновение её сведения появятся в "
    "окне. В следующий раз установщик подключится к ней сам, без кода.");
inline const QString kLinkDownLog = QStringLiteral("Связь с мультимедиа %1 по «Отладке по Wi-Fi»: %2");

} // namespace NetworkTexts
