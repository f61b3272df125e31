#pragma once

#include "bridge/ConnectOutcome.h"

#include <QString>

// What the log says after the owner's connect over Wi-Fi: the tool's own words, then what
// happened and what to do, in Russian. The code and the tests both take the texts from here.
namespace ConnectTexts {

inline const QString kConnected = QStringLiteral(
    "Мультимедиа подключена по Wi-Fi: через мгновение её сведения появятся в окне.");
inline const QString kAlreadyConnected = QStringLiteral(
    "Мультимедиа уже подключена по этому адресу. Если её нет в списке, нажмите «Обновить».");
// A prompt the owner missed never comes back by itself: switching the unit's network debugging
// off ends the connection, and on again the server connects anew, which asks anew.
inline const QString kAwaitingAuthorization = QStringLiteral(
    "Мультимедиа спрашивает разрешение на отладку: подтвердите запрос на её экране, установщик "
    "сам увидит ответ. Если запроса не видно, выключите и снова включите «ADB по сети» в меню "
    "«Для разработчиков» мультимедиа — запрос появится снова.");
// Android 11's "Отладка по Wi-Fi" listens on a port of its own and pairs with a code: an owner
// who switched on that mode and typed its address here is refused or gets no answer, and is
// sent to the dialog's way by code.
inline const QString kRefused = QStringLiteral(
    "Мультимедиа отказала в подключении: отладка по сети выключена или порт не тот. Включите "
    "«ADB по сети» в меню «Для разработчиков» и проверьте порт, а если там только «Отладка по "
    "Wi-Fi», выберите «По коду (Android 11 и новее)» в окне «Подключить по Wi-Fi…».");
inline const QString kUnreachable = QStringLiteral(
    "Мультимедиа не ответила. Проверьте адрес, что компьютер и мультимедиа в одной сети Wi-Fi и "
    "что включён «ADB по сети», а если там только «Отладка по Wi-Fi», выберите «По коду "
    "(Android 11 и новее)» в окне «Подключить по Wi-Fi…».");
inline const QString kHostNotFound = QStringLiteral(
    "Такое имя в сети не найдено. Введите адрес IPv4, который показывает мультимедиа, например "
    "192.168.43.1.");
inline const QString kBadPort = QStringLiteral(
    "Порт указан неверно. Обычно это 5555: его показывает меню «Для разработчиков» рядом с "
    "адресом.");
inline const QString kEmptyAddress = QStringLiteral(
    "Адрес не указан. Введите адрес, который показывает мультимедиа.");
inline const QString kUnknown = QStringLiteral(
    "Подключиться не удалось. Проверьте адрес и сеть Wi-Fi и попробуйте ещё раз.");

} // namespace ConnectTexts

// One or two sentences in Russian: what happened and what to check.
QString explainConnectOutcome(ConnectOutcome outcome);

// The log after a connect: the tool's own text (cut to the log's bound), then, after an empty
// line, the explanation.
QString connectLog(const QString &toolOutput, ConnectOutcome outcome);
