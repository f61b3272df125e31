#pragma once

#include "bridge/LinkOutcome.h"
#include "bridge/PairingOutcome.h"

#include <QString>

// What the owner reads after pairing by code with a unit in «Отладка по Wi-Fi» («Беспроводная
// отладка» with some makers), and when the installer's own link to a paired unit fails: what
// happened and what to do, one outcome each. The code and the tests both take them from here.
namespace PairingTexts {

inline const QString kPaired = QStringLiteral(
    "Установщик сопряжён с мультимедиа. Код больше не нужен: мультимедиа запомнило установщик.");
inline const QString kWrongCode = QStringLiteral(
    "Код не подошёл. Проверьте шесть цифр на экране мультимедиа и введите их ещё раз; если окно "
    "с кодом уже закрылось, откройте его заново — код будет новый.");
inline const QString kDropped = QStringLiteral(
    "Мультимедиа прервало сопряжение: окно с кодом закрылось или его время вышло. Откройте "
    "«Подключить устройство с помощью кода подключения» заново и введите новый код и адрес.");
inline const QString kRefused = QStringLiteral(
    "По этому адресу мультимедиа не ждёт сопряжения: окно с кодом закрыто или «Отладка по "
    "Wi-Fi» выключена. Включите её, откройте «Подключить устройство с помощью кода "
    "подключения» и введите адрес и код из этого окна.");
inline const QString kNotPairingPort = QStringLiteral(
    "По этому адресу отвечает не сопряжение по коду. Похоже, введён адрес с экрана «Отладка по "
    "Wi-Fi»: для сопряжения нужен адрес из окна с кодом — у него другой порт.");
inline const QString kUnreachable = QStringLiteral(
    "Мультимедиа по этому адресу не отвечает. Проверьте, что компьютер и мультимедиа в одной "
    "сети Wi-Fi, и что адрес введён так, как он показан в окне с кодом.");
inline const QString kBadCode = QStringLiteral(
    "Код — это шесть цифр из окна «Подключить устройство с помощью кода подключения», без "
    "пробелов и других знаков. Ничего не отправлено.");
inline const QString kKeyError = QStringLiteral(
    "Установщик не смог прочитать или создать свой ключ для сопряжения. Проверьте, что в "
    "домашней папке есть свободное место и она доступна для записи.");
inline const QString kHelperFailed = QStringLiteral(
    "Сопряжение не удалось: программа сопряжения установщика не запустилась или ответила "
    "непонятно. Переустановите установщик.");

inline QString explain(PairingOutcome outcome)
{
    switch (outcome) {
    case PairingOutcome::Paired:
        return kPaired;
    case PairingOutcome::WrongCode:
        return kWrongCode;
    case PairingOutcome::Dropped:
        return kDropped;
    case PairingOutcome::Refused:
        return kRefused;
    case PairingOutcome::NotPairingPort:
        return kNotPairingPort;
    case PairingOutcome::Unreachable:
        return kUnreachable;
    case PairingOutcome::BadCode:
        return kBadCode;
    case PairingOutcome::KeyError:
        return kKeyError;
    case PairingOutcome::HelperFailed:
        return kHelperFailed;
    }
    return kHelperFailed;
}

// The link to a paired unit.
inline const QString kLinkNotPaired = QStringLiteral(
    "Мультимедиа не узнало установщик: сопряжение отменено на мультимедиа или сделано с другим "
    "компьютером. Нужен новый код: откройте «Подключить устройство с помощью кода "
    "подключения» и введите адрес и код из этого окна.");
inline const QString kLinkNotTls = QStringLiteral(
    "По этому адресу мультимедиа отвечает по старому «ADB по сети», а не по «Отладке по "
    "Wi-Fi»: подключите его обычным способом, без кода.");
inline const QString kLinkServiceRefused = QStringLiteral(
    "Мультимедиа отказалось выполнить команду установщика.");
inline const QString kLinkRefused = QStringLiteral(
    "Мультимедиа не принимает подключение: «Отладка по Wi-Fi» выключена или её порт сменился. "
    "Проверьте адрес на экране «Отладка по Wi-Fi».");
inline const QString kLinkUnreachable = QStringLiteral(
    "Мультимедиа по этому адресу не отвечает. Проверьте, что компьютер и мультимедиа в одной "
    "сети Wi-Fi.");
inline const QString kLinkDropped = QStringLiteral(
    "Связь с мультимедиа прервалась. Проверьте Wi-Fi и повторите.");

inline QString explain(LinkOutcome outcome)
{
    switch (outcome) {
    case LinkOutcome::Done:
        return {};
    case LinkOutcome::NotPaired:
        return kLinkNotPaired;
    case LinkOutcome::NotTls:
        return kLinkNotTls;
    case LinkOutcome::ServiceRefused:
        return kLinkServiceRefused;
    case LinkOutcome::Refused:
        return kLinkRefused;
    case LinkOutcome::Unreachable:
        return kLinkUnreachable;
    case LinkOutcome::Dropped:
        return kLinkDropped;
    case LinkOutcome::KeyError:
        return kKeyError;
    case LinkOutcome::HelperFailed:
        return kHelperFailed;
    }
    return kHelperFailed;
}

} // namespace PairingTexts
