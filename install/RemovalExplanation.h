#pragma once

#include "install/RemovalWorkflow.h"

#include <QString>

// Plain Russian explanations, for the car owner, of a removal that did not end as asked: why
// it stopped, and what is on the unit now. Each is one sentence; the log shows the tool's own
// text above them.
namespace RemovalFailureTexts {

// Why it stopped.
// The list read first was no list: nothing was changed.
inline const QString kListUnreadable = QStringLiteral(
    "Установщик не смог прочитать на мультимедиа список включённых служб — нажмите «Обновить» и "
    "повторите удаление.");
// The write of the list without our service was refused: the app was not removed.
inline const QString kWriteRefused = QStringLiteral(
    "Мультимедиа не дала выключить службу перевода, поэтому приложение не удалено: удалите его "
    "на мультимедиа (Настройки → Приложения → Pelmar Didiroruv → Удалить).");
// DELETE_FAILED_DEVICE_POLICY_MANAGER, DELETE_FAILED_OWNER_BLOCKED: a device administrator
// (often the dealer's or the maker's own program) keeps the app.
inline const QString kUninstallAdminRefused = QStringLiteral(
    "Удалить приложение не даёт администратор устройства на мультимедиа (обычно это программа "
    "производителя или дилера).");
// DELETE_FAILED_USER_RESTRICTED: the unit's own restriction forbids removing apps.
inline const QString kUninstallRestricted = QStringLiteral(
    "Эта мультимедиа не разрешает удалять приложения: так её настроил производитель.");
// Any other refusal of the package manager.
inline const QString kUninstallRefused = QStringLiteral(
    "Мультимедиа отказалась удалить приложение.");
// Every step ended cleanly, but the read-back does not show what was asked.
inline const QString kReadBackMismatch = QStringLiteral(
    "Удаление прошло без ошибок, но проверка после него показала не то, что ожидалось.");
// The unit went away during the removal, on each link.
inline const QString kUnitLostUsb = QStringLiteral(
    "Связь с мультимедиа прервалась во время удаления. Проверьте кабель, нажмите «Обновить» и, "
    "если перевод ещё установлен, повторите удаление.");
inline const QString kUnitLostNetwork = QStringLiteral(
    "Связь с мультимедиа по Wi-Fi прервалась во время удаления. Убедитесь, что мультимедиа "
    "включена и в одной сети Wi-Fi с компьютером, нажмите «Обновить» и, если перевод ещё "
    "установлен, повторите удаление.");

// What is on the unit now, from the read-back.
inline const QString kNothingChanged = QStringLiteral(
    "Перевод остался на мультимедиа как был.");
inline const QString kAppAndServiceLeft = QStringLiteral(
    "Приложение и его служба остались на мультимедиа как были.");
inline const QString kServiceOffAppLeft = QStringLiteral(
    "Служба перевода выключена, но само приложение осталось на мультимедиа.");
inline const QString kAppGoneServiceListed = QStringLiteral(
    "Приложение удалено; в списке включённых служб осталась лишь запись о нём, на работу "
    "мультимедиа она не влияет.");
inline const QString kBothGone = QStringLiteral(
    "Приложение и его служба с мультимедиа удалены.");
// Joined to the sentence before it, which keeps the explanation at two sentences.
inline const QString kOthersMissing = QStringLiteral(
    "часть других служб специальных возможностей выключилась — проверьте их в разделе "
    "«Специальные возможности» настроек мультимедиа.");
inline const QString kStateUnknown = QStringLiteral(
    "Проверить, что сейчас на мультимедиа, не удалось: нажмите «Обновить» — строка «Перевод» "
    "покажет, остался ли перевод.");

} // namespace RemovalFailureTexts

// The explanation of a removal that did not end as asked, for a unit on USB or on the network
// (its serial is HOST:PORT): why it stopped, then what the unit holds now. No value when the
// translation was removed.
std::optional<QString> explainRemovalFailure(const RemovalOutcome &outcome, bool networkUnit);
