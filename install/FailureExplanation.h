#pragma once

#include "install/InstallWorkflow.h"

#include <QString>
#include <optional>

// Plain Russian explanations, for the car owner, of the failures whose cause the tool's
// English output shows exactly. The log shows the tool's text as it came and, for a known
// failure, one of these below it; an unknown failure gets none.
namespace FailureTexts {

// INSTALL_FAILED_UPDATE_INCOMPATIBLE: a copy signed with another key is on the unit. Removing
// it loses its data, so an owner who did not put it there asks first.
inline const QString kSignedByAnother = QStringLiteral(
    "На мультимедиа уже есть Pelmar Didiroruv из другого источника (подписан другим ключом), "
    "и обновить его этой версией нельзя. Если вы ставили его сами, удалите его в машине "
    "(Настройки → Приложения → Pelmar Didiroruv → Удалить) и повторите установку, а если нет, "
    "сначала напишите в поддержку.");
// INSTALL_FAILED_VERSION_DOWNGRADE.
inline const QString kNewerVersionInstalled = QStringLiteral(
    "На мультимедиа уже стоит более новая версия Pelmar Didiroruv, чем в этом установщике, и "
    "заменить её старой нельзя. Если перевод не работает, включите его: Настройки → "
    "Специальные возможности → Pelmar Didiroruv — или скачайте установщик последней версии.");
// INSTALL_FAILED_INSUFFICIENT_STORAGE.
inline const QString kNoFreeSpace = QStringLiteral(
    "На мультимедиа не хватает свободной памяти. Удалите с неё ненужные приложения, музыку или "
    "видео и повторите установку.");
// INSTALL_FAILED_OLDER_SDK: no retry can mend it.
inline const QString kAndroidTooOld = QStringLiteral(
    "Android на этой мультимедиа слишком старый для Pelmar Didiroruv, и приложение на ней "
    "работать не сможет. Напишите в поддержку и укажите марку и модель машины.");
// INSTALL_FAILED_NO_MATCHING_ABIS: no retry can mend it.
inline const QString kProcessorUnsupported = QStringLiteral(
    "Процессор этой мультимедиа не подходит для Pelmar Didiroruv, и приложение на ней работать "
    "не сможет. Напишите в поддержку и укажите марку и модель машины.");
// INSTALL_FAILED_USER_RESTRICTED: the unit's own setting, or the person at its screen, does
// not allow installing over USB.
inline const QString kUsbInstallNotAllowed = QStringLiteral(
    "Мультимедиа не разрешает ставить приложения через USB. Разрешите установку в запросе на её "
    "экране, если он появился, или включите пункт «Установка через USB» в меню «Для "
    "разработчиков», затем повторите установку.");
// INSTALL_FAILED_VERIFICATION_FAILURE: the unit's package verifier refused the app.
inline const QString kAppCheckRefused = QStringLiteral(
    "Встроенная проверка приложений на мультимедиа не пропустила установку. Если на экране "
    "мультимедиа появился вопрос об этом, разрешите установку и повторите её, а если вопроса "
    "не было, напишите в поддержку.");
// INSTALL_PARSE_FAILED_..., INSTALL_FAILED_INVALID_APK. The carried file passed its digest
// check just before it was sent, so a new download would be the same file: the cause is on
// the way or on the unit (a signature scheme newer than its Android, its storage).
inline const QString kApkUnusable = QStringLiteral(
    "Мультимедиа не смогла прочитать файл приложения, хотя установщик проверил его перед "
    "отправкой. Переподключите кабель и повторите установку, а если ошибка повторится, "
    "пришлите в поддержку весь текст из этого поля.");
// The unit went away during the installation: the tool's "device 'X' not found",
// "device offline", "closed", "protocol fault".
inline const QString kUnitLost = QStringLiteral(
    "Связь с мультимедиа прервалась во время установки. Проверьте кабель и убедитесь, что "
    "мультимедиа включена, затем нажмите «Обновить» и повторите установку.");

// The activation, after a successful install.
// A settings write was refused, yet both settings read back show the service on.
inline const QString kServiceAlreadyOn = QStringLiteral(
    "Мультимедиа не приняла запись настроек, но служба перевода на ней уже включена, так что "
    "больше ничего делать не нужно.");
// The unit refused access to its settings (SecurityException, "Permission denial").
inline const QString kSettingsAccessDenied = QStringLiteral(
    "Мультимедиа не разрешила установщику включить перевод. Включите его сами: Настройки → "
    "Специальные возможности → Pelmar Didiroruv.");
// The services list read before writing was no list; nothing was written.
inline const QString kServicesListUnreadable = QStringLiteral(
    "Установщик не смог прочитать на мультимедиа список включённых служб и поэтому ничего в нём "
    "не менял. Нажмите «Обновить» и повторите установку или включите перевод сами: Настройки → "
    "Специальные возможности → Pelmar Didiroruv.");
// A settings write ended with an error that names no other cause.
inline const QString kSettingsWriteRefused = QStringLiteral(
    "Мультимедиа не приняла изменение настроек специальных возможностей. Включите перевод сами: "
    "Настройки → Специальные возможности → Pelmar Didiroruv.");
// A read-back answer was the tool's error text, not a setting.
inline const QString kCheckUnreadable = QStringLiteral(
    "Установщик не смог прочитать настройки обратно и проверить, включился ли перевод. Проверьте "
    "кабель и нажмите «Обновить»: строка «Перевод» покажет, включён ли он.");
// The read-back shows the service off (on units without the shell protocol v2 also after a
// write that failed with status 0 and printed nothing telling).
inline const QString kServiceStayedOff = QStringLiteral(
    "После записи настроек перевод на мультимедиа оказался выключен. Включите его сами: "
    "Настройки → Специальные возможности → Pelmar Didiroruv.");

} // namespace FailureTexts

// The explanation of a failed install, from the tool's output (standard output and standard
// error as they came). Known:
//  - a package manager code on the package manager's reply line, "Failure [CODE]" or
//    "Failure [CODE: message]", which is the whole line (pm's own output, a push install) or
//    the rest of the client's line "adb: failed to install <file>.apk: " (a streamed install).
//    The code is the whole word after "[" (so INSTALL_FAILED_OLDER_SDK never matches a longer
//    code that begins with it), looked up in the table in FailureExplanation.cpp; every
//    INSTALL_PARSE_FAILED_... code counts as one. A "Failure [" anywhere else, the APK's path
//    among those places, decides nothing;
//  - the unit lost: a message of the tool, at the start of a line or after ": ", that is
//    "device '<serial>' not found", "device offline", "closed" or begins with "protocol fault".
// When several appear, a known code wins over the unit lost (the unit answered with it, so it
// was there when it refused), and of several codes the first known one in the output wins (pm
// prints one "Failure [...]" per install). No value for anything else.
std::optional<QString> explainInstallFailure(const QString &installOutput);

// The explanation of an activation that did not verify, from where it stopped and its log
// (InstallOutcome::activationFailure and ::activationLog). A refused write whose read-back
// shows the service on says so first: nothing is left for the owner to do. Then the log's
// texts, because units without the shell protocol v2 end a refused write with status 0 too:
// the unit lost (the same messages as above), then a refusal for lack of permission
// ("SecurityException", "Permission denial", "permission denied", in any case); then the step
// where it stopped. No value when nothing failed.
std::optional<QString> explainActivationFailure(ActivationFailure failure,
                                                const QString &activationLog);

// True when the tool's text says the unit is no longer there: one of the messages above
// ("device '<serial>' not found", "device offline", "closed", "protocol fault ..."), whole, at
// the start of a line or after ": ".
bool toolSaysUnitLost(const QString &text);
