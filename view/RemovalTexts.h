#pragma once

#include <QString>

// The texts of taking the translation off a unit: the window's control, the question, the log
// and the badge. The code and the tests both take them from here; the explanations of a
// removal that did not end as asked are in install/RemovalExplanation.h.
namespace RemovalTexts {

// The quiet control in the sidebar, present only while the unit shown reads as having the app.
inline const QString kRemoveControl = QStringLiteral("Удалить перевод с мультимедиа…");

// The question, which names its unit like the installation's.
inline const QString kRemovalQuestion = QStringLiteral("Удалить Pelmar Didiroruv с мультимедиа?");
inline const QString kRemovalQuestionText = QStringLiteral(
    "Будут удалены приложение ru.pelmar.vazodudaz и его служба специальных возможностей. Другие "
    "службы специальных возможностей и все остальные настройки мультимедиа останутся как были.");
inline const QString kRemoveButton = QStringLiteral("Удалить");

// The log.
inline const QString kRemovingLog = QStringLiteral("Удаляем Pelmar Didiroruv с мультимедиа…");
inline const QString kRemovedLog = QStringLiteral(
    "Готово: Pelmar Didiroruv удалён с мультимедиа. Другие службы специальных возможностей и "
    "остальные настройки остались как были.");
inline const QString kRemovalFailedLog = QStringLiteral("Удалить Pelmar Didiroruv не удалось:\n");
// Instead of a removal's report when another program's adb server took the port while it ran;
// the window's words about that server follow.
inline const QString kRemovalStoppedByOtherServerLog = QStringLiteral(
    "Удаление прервано: пока оно шло, на компьютере запустился adb другой программы, и "
    "установщик перестал обращаться к мультимедиа, чтобы не остановить его. Мультимедиа ни в "
    "чём не отказала.");
// The unit asked about went away before the owner answered.
inline const QString kQuestionedUnitGoneRemovalLog = QStringLiteral(
    "Мультимедиа отключилась до вашего ответа, поэтому ничего не удалено. Подключите её снова и "
    "повторите удаление.");

// The removal met a unit still starting: nothing was changed after its answer.
inline const QString kRemovalUnitStartingLog = QStringLiteral(
    "Мультимедиа ещё загружается, поэтому установщик ничего на ней не менял. Он сам прочитает её "
    "снова, когда она будет готова; тогда повторите удаление.");
// Why a removal stopped when adb itself refused to send the list without our service: on a unit
// without the shell protocol v2 a shell command may not be longer than about 4 000 characters.
inline const QString kListTooLong = QStringLiteral(
    "Список включённых служб специальных возможностей на этой мультимедиа слишком длинный для её "
    "версии Android: adb не может передать его одной командой, поэтому установщик не стал "
    "удалять приложение. Выключите службу перевода сами (Настройки → Специальные возможности → "
    "Pelmar Didiroruv) и повторите удаление.");

// The badge of a removal that did not end as asked, on its unit's card.
inline const QString kRemovalIncompleteBadge = QStringLiteral("●  УДАЛЕНИЕ НЕ ЗАВЕРШЕНО");

} // namespace RemovalTexts
