#pragma once

#include "bridge/NetworkAddress.h"
#include "install/InstallWorkflow.h"

#include <QString>
#include <optional>

// Plain Russian explanations, for the car owner, of the failures whose cause the tool's
// English output shows exactly. The log shows the tool's text as it came and, for a known
// failure, one of these below it; an unknown failure gets none.
namespace FailureTexts {

// Texts with "%1" name the support's contact (a build-time setting); they are shown only when
// it is set, and the text beside them without it. A text "OnNetwork" is for a unit reached over
// Wi-Fi, where the others speak of the cable.

// INSTALL_FAILED_UPDATE_INCOMPATIBLE: a copy signed with another key is on the unit. Removing
// it loses its data, so an owner who did not put it there asks first, when there is whom to ask.
inline const QString kSignedByAnother = QStringLiteral(
    "На мультимедиа уже стоит Pelmar Didiroruv из другого источника, и установщик не может его "
    "заменить. Удалите его ссылкой «Удалить перевод с мультимедиа…» слева (или на мультимедиа: "
    "Настройки → Приложения → Pelmar Didiroruv → Удалить) и повторите установку.");
inline const QString kSignedByAnotherWithSupport = QStringLiteral(
    "На мультимедиа уже стоит Pelmar Didiroruv из другого источника, и установщик не может его "
    "заменить. Если его ставили вы, удалите его ссылкой «Удалить перевод с мультимедиа…» слева "
    "(или на мультимедиа: Настройки → Приложения → Pelmar Didiroruv → Удалить) и повторите "
    "установку; если нет, сначала напишите в поддержку: %1.");
// INSTALL_FAILED_VERSION_DOWNGRADE: only a newer installer mends it, and it switches the
// service on as well.
inline const QString kNewerVersionInstalled = QStringLiteral(
    "На мультимедиа уже стоит более новая версия Pelmar Didiroruv, и этот установщик не может "
    "заменить её старой. Если строка «Перевод» показывает «Установлен и активен», ничего делать "
    "не нужно; иначе возьмите новый установщик там же, где брали этот.");
// INSTALL_FAILED_INSUFFICIENT_STORAGE.
inline const QString kNoFreeSpace = QStringLiteral(
    "На мультимедиа не хватает свободной памяти. Удалите с неё ненужные приложения, музыку или "
    "видео и повторите установку.");
// INSTALL_FAILED_OLDER_SDK: no retry can mend it.
inline const QString kAndroidTooOld = QStringLiteral(
    "Android на этой мультимедиа слишком старый для Pelmar Didiroruv: приложение на ней работать "
    "не сможет, и повтор не поможет.");
inline const QString kAndroidTooOldWithSupport = QStringLiteral(
    "Android на этой мультимедиа слишком старый для Pelmar Didiroruv, и приложение на ней работать "
    "не сможет. Напишите в поддержку (%1) и укажите марку и модель автомобиля.");
// INSTALL_FAILED_NO_MATCHING_ABIS: no retry can mend it.
inline const QString kProcessorUnsupported = QStringLiteral(
    "Процессор этой мультимедиа не подходит для Pelmar Didiroruv: приложение на ней работать не "
    "сможет, и повтор не поможет.");
inline const QString kProcessorUnsupportedWithSupport = QStringLiteral(
    "Процессор этой мультимедиа не подходит для Pelmar Didiroruv, и приложение на ней работать не "
    "сможет. Напишите в поддержку (%1) и укажите марку и модель автомобиля.");
// INSTALL_FAILED_USER_RESTRICTED: the unit's own setting, or the person at its screen, does
// not allow installing from a computer. Few units have the setting; the prompt, if any, comes
// with the next try.
inline const QString kUsbInstallNotAllowed = QStringLiteral(
    "Мультимедиа не разрешает ставить приложения с компьютера. Если в меню «Для разработчиков» "
    "есть пункт «Установка через USB», включите его, затем повторите установку и разрешите её в "
    "запросе на экране мультимедиа, если он появится.");
// The same setting governs installing over the network, whatever its name says.
inline const QString kUsbInstallNotAllowedOnNetwork = QStringLiteral(
    "Мультимедиа не разрешает ставить приложения с компьютера. Если в меню «Для разработчиков» "
    "есть пункт «Установка через USB», включите его (несмотря на название, он действует и на "
    "установку по Wi-Fi), затем повторите установку и разрешите её в запросе на экране "
    "мультимедиа, если он появится.");
// INSTALL_FAILED_VERIFICATION_FAILURE: the unit's package verifier refused the app; its
// question, if it asks one, comes with the next try.
inline const QString kAppCheckRefused = QStringLiteral(
    "Встроенная проверка приложений на мультимедиа не пропустила Pelmar Didiroruv. Повторите "
    "установку и разрешите её, если на экране мультимедиа появится вопрос о проверке; если "
    "вопроса нет, выключите в меню «Для разработчиков» проверку приложений при установке через "
    "USB (если такой пункт есть) и попробуйте снова.");
inline const QString kAppCheckRefusedWithSupport = QStringLiteral(
    "Встроенная проверка приложений на мультимедиа не пропустила Pelmar Didiroruv. Повторите "
    "установку и разрешите её, если на экране мультимедиа появится вопрос о проверке; если "
    "вопроса нет, выключите в меню «Для разработчиков» проверку приложений при установке через "
    "USB (если такой пункт есть) и попробуйте снова, а если и это не поможет, напишите в "
    "поддержку: %1.");
// INSTALL_PARSE_FAILED_..., INSTALL_FAILED_INVALID_APK. The carried file passed its digest
// check just before it was sent, so a new download would be the same file: the cause is on
// the way or on the unit (a signature scheme newer than its Android, its storage).
inline const QString kApkUnusable = QStringLiteral(
    "Мультимедиа не смогла прочитать файл приложения, хотя перед отправкой он был целым. "
    "Переподключите кабель и повторите установку.");
inline const QString kApkUnusableWithSupport = QStringLiteral(
    "Мультимедиа не смогла прочитать файл приложения, хотя перед отправкой он был целым. "
    "Переподключите кабель и повторите установку, а если ошибка повторится, пришлите в поддержку "
    "(%1) весь текст из этого поля.");
inline const QString kApkUnusableOnNetwork = QStringLiteral(
    "Мультимедиа не смогла прочитать файл приложения, хотя перед отправкой он был целым. "
    "Повторите установку.");
inline const QString kApkUnusableOnNetworkWithSupport = QStringLiteral(
    "Мультимедиа не смогла прочитать файл приложения, хотя перед отправкой он был целым. "
    "Повторите установку, а если ошибка повторится, пришлите в поддержку (%1) весь текст из "
    "этого поля.");
// The unit went away during the installation: the tool's "device 'X' not found",
// "device offline", "closed", "protocol fault".
inline const QString kUnitLost = QStringLiteral(
    "Связь с мультимедиа прервалась во время установки. Проверьте кабель и убедитесь, что "
    "мультимедиа включена, затем нажмите «Обновить» и повторите установку.");
inline const QString kUnitLostOnNetwork = QStringLiteral(
    "Связь с мультимедиа по Wi-Fi прервалась во время установки. Когда мультимедиа снова "
    "появится в списке, повторите установку; если она не появляется, проверьте, что она "
    "включена и в одной сети с компьютером, и нажмите «Подключить по Wi-Fi…».");

// The activation, after a successful install. Head-unit firmware often hides the menu of
// accessibility services, so the texts that send the owner there say how to find it when it
// is not in its place; a retry comes first where it can mend the failure (the installer writes
// the settings whether or not the menu is shown).
// The unit refused access to its settings (SecurityException, "Permission denial").
inline const QString kSettingsAccessDenied = QStringLiteral(
    "Мультимедиа не разрешила установщику включить перевод. Включите его сами: Настройки → "
    "Специальные возможности → Pelmar Didiroruv (если раздела «Специальные возможности» не "
    "видно, найдите его поиском в настройках).");
// The services list read before writing was no list; nothing was written.
inline const QString kServicesListUnreadable = QStringLiteral(
    "Установщик не смог прочитать список включённых служб мультимедиа и ничего в нём не менял. "
    "Нажмите «Обновить» и повторите установку.");
// A settings write ended with an error that names no other cause.
inline const QString kSettingsWriteRefused = QStringLiteral(
    "Мультимедиа не приняла запись настроек специальных возможностей. Повторите установку, а "
    "если не поможет, включите перевод сами: Настройки → Специальные возможности → Pelmar "
    "Didiroruv (или найдите «Специальные возможности» поиском в настройках).");
// A read-back answer was the tool's error text, not a setting.
inline const QString kCheckUnreadable = QStringLiteral(
    "Установщик не смог проверить, включился ли перевод. Проверьте кабель и нажмите «Обновить»: "
    "строка «Перевод» покажет, включён ли он.");
inline const QString kCheckUnreadableOnNetwork = QStringLiteral(
    "Установщик не смог проверить, включился ли перевод. Проверьте связь по Wi-Fi и нажмите "
    "«Обновить»: строка «Перевод» покажет, включён ли он.");
// The read-back shows the service off (on units without the shell protocol v2 also after a
// write that failed with status 0 and printed nothing telling).
inline const QString kServiceStayedOff = QStringLiteral(
    "После записи настроек перевод на мультимедиа остался выключен. Повторите установку, а если "
    "не поможет, включите его сами: Настройки → Специальные возможности → Pelmar Didiroruv (или "
    "найдите «Специальные возможности» поиском в настройках).");

} // namespace FailureTexts

// Whom an explanation speaks to: the link of the unit it is about, and the support's contact
// (empty: no text names a support).
struct ExplanationContext
{
    UnitLink link = UnitLink::Usb;
    QString supportContact;
};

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
// prints one "Failure [...]" per install). No value for anything else. The words follow the
// context: the unit's link, and the support's contact when there is one.
std::optional<QString> explainInstallFailure(const QString &installOutput,
                                             const ExplanationContext &context = {});

// The explanation of an activation that did not verify, from where it stopped and its log
// (InstallOutcome::activationFailure and ::activationLog). No value when nothing is left for
// the owner to do: nothing failed, or a refused write whose read-back shows the service on.
// Otherwise the log's texts first, because units without the shell protocol v2 end a refused
// write with status 0 too: the unit lost (the same messages as above), then a refusal for lack
// of permission ("SecurityException", "Permission denial", "permission denied", in any case);
// then the step where it stopped.
std::optional<QString> explainActivationFailure(ActivationFailure failure,
                                                const QString &activationLog,
                                                const ExplanationContext &context = {});

// True when the tool's text says the unit is no longer there: one of the messages above
// ("device '<serial>' not found", "device offline", "closed", "protocol fault ..."), whole, at
// the start of a line or after ": ".
bool toolSaysUnitLost(const QString &text);
