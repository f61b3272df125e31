#pragma once

#include "install/InstallWorkflow.h"

#include <QString>
#include <optional>

// Plain Russian explanations, for the car owner, of the failures whose cause the tool's
// English output shows exactly. The log shows the tool's text as it came and, for a known
// failure, one of these below it; an unknown failure gets none.
namespace FailureTexts {

// INSTALL_FAILED_UPDATE_INCOMPATIBLE: a copy signed by someone else is on the unit.
inline const QString kSignedByAnother = QStringLiteral(
    "На мультимедиа уже стоит Pelmar Didiroruv с другой подписью — копия из другого источника, "
    "и поверх неё эта версия не встанет. Чтобы поставить эту, ту копию нужно удалить на "
    "мультимедиа вместе с её данными, поэтому прежде стоит выяснить, откуда она взялась.");
// INSTALL_FAILED_VERSION_DOWNGRADE.
inline const QString kNewerVersionInstalled = QStringLiteral(
    "На мультимедиа уже стоит более новая версия Pelmar Didiroruv, чем в этом установщике. "
    "Возьмите установщик новой версии.");
// INSTALL_FAILED_INSUFFICIENT_STORAGE.
inline const QString kNoFreeSpace = QStringLiteral(
    "На мультимедиа не хватает свободной памяти. Удалите на ней ненужные приложения или "
    "загруженную музыку и повторите установку.");
// INSTALL_FAILED_OLDER_SDK.
inline const QString kAndroidTooOld = QStringLiteral(
    "Версия Android на мультимедиа слишком старая для этого приложения, поэтому поставить его "
    "нельзя.");
// INSTALL_FAILED_USER_RESTRICTED, INSTALL_FAILED_VERIFICATION_FAILURE.
inline const QString kUsbInstallForbidden = QStringLiteral(
    "Мультимедиа запрещает установку по USB или спросила разрешение на своём экране и не "
    "получила ответа. Проверьте пункт «Установка через USB» в меню «Для разработчиков», "
    "следите за экраном машины и повторите установку.");
// INSTALL_PARSE_FAILED_..., INSTALL_FAILED_INVALID_APK.
inline const QString kApkUnusable = QStringLiteral(
    "Мультимедиа не может прочитать файл приложения, который привёз этот установщик. Скачайте "
    "установщик заново из официального источника.");
// INSTALL_FAILED_NO_MATCHING_ABIS.
inline const QString kProcessorUnsupported = QStringLiteral(
    "Процессор этой мультимедиа приложение не поддерживает, поэтому поставить его нельзя.");
// The unit went away during the installation: the tool's "device 'X' not found",
// "device offline", "closed", "protocol fault".
inline const QString kUnitLost = QStringLiteral(
    "Связь с мультимедиа прервалась во время установки. Проверьте кабель и что мультимедиа "
    "включена, нажмите «Обновить» и установите ещё раз.");

// The activation, after a successful install.
// The unit refused access to its settings (SecurityException, "Permission denial").
inline const QString kSettingsAccessDenied = QStringLiteral(
    "Мультимедиа не дала программе изменить настройки специальных возможностей. Включите "
    "службу вручную: Настройки → Специальные возможности → Pelmar Didiroruv.");
// The services list read before writing was no list; nothing was written.
inline const QString kServicesListUnreadable = QStringLiteral(
    "Программа не смогла прочитать на мультимедиа список включённых служб и поэтому ничего в "
    "нём не меняла. Нажмите «Обновить» и установите ещё раз или включите службу вручную: "
    "Настройки → Специальные возможности → Pelmar Didiroruv.");
// A settings write ended with an error that names no other cause.
inline const QString kSettingsWriteRefused = QStringLiteral(
    "Мультимедиа не приняла изменение настроек специальных возможностей. Включите службу "
    "вручную: Настройки → Специальные возможности → Pelmar Didiroruv.");
// A read-back answer was the tool's error text, not a setting.
inline const QString kCheckUnreadable = QStringLiteral(
    "Программа не смогла прочитать настройки обратно, чтобы проверить, включилась ли служба "
    "перевода. Проверьте кабель и нажмите «Обновить»: строка «Перевод» покажет, включён ли он.");
// The read-back shows the service off (on units without the shell protocol v2 also after a
// write that failed with status 0 and printed nothing telling).
inline const QString kServiceStayedOff = QStringLiteral(
    "При проверке после записи настроек служба перевода оказалась выключенной. Включите её "
    "вручную: Настройки → Специальные возможности → Pelmar Didiroruv.");

} // namespace FailureTexts

// The explanation of a failed install, from the tool's output (standard output and standard
// error as they came). Known:
//  - a package manager code, read as the whole word right after "Failure [" (so
//    INSTALL_FAILED_OLDER_SDK never matches a longer code that begins with it), from the table
//    in FailureExplanation.cpp; every INSTALL_PARSE_FAILED_... code counts as one;
//  - the unit lost: a message of the tool, at the start of a line or after ": ", that is
//    "device '<serial>' not found", "device offline", "closed" or begins with "protocol fault".
// When several appear, a known code wins over the unit lost (the unit answered with it, so it
// was there when it refused), and of several codes the first known one in the output wins (pm
// prints one "Failure [...]" per install). No value for anything else.
std::optional<QString> explainInstallFailure(const QString &installOutput);

// The explanation of an activation that did not verify, from where it stopped and its log
// (InstallOutcome::activationFailure and ::activationLog). The log's texts come first, because
// units without the shell protocol v2 end a refused write with status 0 too: the unit lost
// (the same messages as above), then a refusal for lack of permission ("SecurityException",
// "Permission denial", "permission denied", in any case); then the step where it stopped.
// No value when nothing failed.
std::optional<QString> explainActivationFailure(ActivationFailure failure,
                                                const QString &activationLog);
