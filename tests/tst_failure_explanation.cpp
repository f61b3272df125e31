/*
 * Tests explainInstallFailure and explainActivationFailure, which turn adb and package manager
 * output, or an ActivationFailure with its log, into an optional text for the car owner, or
 * nothing when the cause is not recognised. The expected texts are written out here as constants
 * rather than taken from the code. Any change of wording must therefore be made in the code, in
 * these constants and in the user guide, which guideCarriesEveryText reads. streamedFailure and
 * pushFailure build output in the two shapes adb prints, and shown turns an optional into a string
 * so that QCOMPARE can print a missing explanation. wordsForTheContext checks the variants chosen
 * through ExplanationContext by the unit's link and by whether a support contact is set.
 */
#include "install/FailureExplanation.h"

#include <QFile>
#include <QTest>

#include <optional>

// Both types serve as QTest data columns, which needs them registered as metatypes.
Q_DECLARE_METATYPE(ActivationFailure)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// An empty optional: the row expects no explanation at all.
const std::optional<QString> kNone;

// What the owner reads, word for word: the texts are stated here, not taken from the code.
// "%1" is the support's contact.
const QString kSignedByAnother = QStringLiteral(
    "На мультимедиа уже стоит Pelmar Didiroruv из другого источника, и установщик не может его "
    "заменить. Удалите его ссылкой «Удалить перевод с мультимедиа…» слева (или на мультимедиа: "
    "Настройки → Приложения → Pelmar Didiroruv → Удалить) и повторите установку.");
// Like every WithSupport text, this carries %1, which the rows fill with kContact through arg; it
// is expected only when a contact is set.
const QString kSignedByAnotherWithSupport = QStringLiteral(
    "На мультимедиа уже стоит Pelmar Didiroruv из другого источника, и установщик не может его "
    "заменить. Если его ставили вы, удалите его ссылкой «Удалить перевод с мультимедиа…» слева "
    "(или на мультимедиа: Настройки → Приложения → Pelmar Didiroruv → Удалить) и повторите "
    "установку; если нет, сначала напишите в поддержку: %1.");
const QString kNewerVersionInstalled = QStringLiteral(
    "На мультимедиа уже стоит более новая версия Pelmar Didiroruv, и этот установщик не может "
    "заменить её старой. Если строка «Перевод» показывает «Установлен и активен», ничего делать "
    "не нужно; иначе возьмите новый установщик там же, где брали этот.");
// This cause has no variant that names the support: a row expects this text even when a contact is
// given.
const QString kNoFreeSpace = QStringLiteral(
    "На мультимедиа не хватает свободной памяти. Удалите с неё ненужные приложения, музыку или "
    "видео и повторите установку.");
const QString kAndroidTooOld = QStringLiteral(
    "Android на этой мультимедиа слишком старый для Pelmar Didiroruv: приложение на ней работать "
    "не сможет, и повтор не поможет.");
const QString kAndroidTooOldWithSupport = QStringLiteral(
    "Android на этой мультимедиа слишком старый для Pelmar Didiroruv, и приложение на ней работать "
    "не сможет. Напишите в поддержку (%1) и укажите марку и модель автомобиля.");
const QString kProcessorUnsupported = QStringLiteral(
    "Процессор этой мультимедиа не подходит для Pelmar Didiroruv: приложение на ней работать не "
    "сможет, и повтор не поможет.");
const QString kProcessorUnsupportedWithSupport = QStringLiteral(
    "Процессор этой мультимедиа не подходит для Pelmar Didiroruv, и приложение на ней работать не "
    "сможет. Напишите в поддержку (%1) и укажите марку и модель автомобиля.");
const QString kUsbInstallNotAllowed = QStringLiteral(
    "Мультимедиа не разрешает ставить приложения с компьютера. Если в меню «Для разработчиков» "
    "есть пункт «Установка через USB», включите его, затем повторите установку и разрешите её в "
    "запросе на экране мультимедиа, если он появится.");
// The network variant adds only the remark in parentheses that the USB setting also governs
// installs over Wi-Fi.
const QString kUsbInstallNotAllowedOnNetwork = QStringLiteral(
    "Мультимедиа не разрешает ставить приложения с компьютера. Если в меню «Для разработчиков» "
    "есть пункт «Установка через USB», включите его (несмотря на название, он действует и на "
    "установку по Wi-Fi), затем повторите установку и разрешите её в запросе на экране "
    "мультимедиа, если он появится.");
const QString kAppCheckRefused = QStringLiteral(
    "Встроенная проверка приложений на мультимедиа не пропустила Pelmar Didiroruv. Повторите "
    "установку и разрешите её, если на экране мультимедиа появится вопрос о проверке; если "
    "вопроса нет, выключите в меню «Для разработчиков» проверку приложений при установке через "
    "USB (если такой пункт есть) и попробуйте снова.");
const QString kAppCheckRefusedWithSupport = QStringLiteral(
    "Встроенная проверка приложений на мультимедиа не пропустила Pelmar Didiroruv. Повторите "
    "установку и разрешите её, если на экране мультимедиа появится вопрос о проверке; если "
    "вопроса нет, выключите в меню «Для разработчиков» проверку приложений при установке через "
    "USB (если такой пункт есть) и попробуйте снова, а если и это не поможет, напишите в "
    "поддержку: %1.");
const QString kApkUnusable = QStringLiteral(
    "Мультимедиа не смогла прочитать файл приложения, хотя перед отправкой он был целым. "
    "Переподключите кабель и повторите установку.");
const QString kApkUnusableWithSupport = QStringLiteral(
    "Мультимедиа не смогла прочитать файл приложения, хотя перед отправкой он был целым. "
    "Переподключите кабель и повторите установку, а если ошибка повторится, пришлите в поддержку "
    "(%1) весь текст из этого поля.");
// Over the network there is no cable to reconnect, so this variant drops that advice.
const QString kApkUnusableOnNetwork = QStringLiteral(
    "Мультимедиа не смогла прочитать файл приложения, хотя перед отправкой он был целым. "
    "Повторите установку.");
const QString kApkUnusableOnNetworkWithSupport = QStringLiteral(
    "Мультимедиа не смогла прочитать файл приложения, хотя перед отправкой он был целым. "
    "Повторите установку, а если ошибка повторится, пришлите в поддержку (%1) весь текст из "
    "этого поля.");
const QString kUnitLost = QStringLiteral(
    "Связь с мультимедиа прервалась во время установки. Проверьте кабель и убедитесь, что "
    "мультимедиа включена, затем нажмите «Обновить» и повторите установку.");
// Over the network the owner is sent to the Wi-Fi connect action instead of the cable check.
const QString kUnitLostOnNetwork = QStringLiteral(
    "Связь с мультимедиа по Wi-Fi прервалась во время установки. Когда мультимедиа снова "
    "появится в списке, повторите установку; если она не появляется, проверьте, что она "
    "включена и в одной сети с компьютером, и нажмите «Подключить по Wi-Fi…».");
// Expected both for a refused settings write and for a refused read of the services list.
const QString kSettingsAccessDenied = QStringLiteral(
    "Мультимедиа не разрешила установщику включить перевод. Включите его сами: Настройки → "
    "Специальные возможности → Pelmar Didiroruv (если раздела «Специальные возможности» не "
    "видно, найдите его поиском в настройках).");
const QString kServicesListUnreadable = QStringLiteral(
    "Установщик не смог прочитать список включённых служб мультимедиа и ничего в нём не менял. "
    "Нажмите «Обновить» и повторите установку.");
const QString kSettingsWriteRefused = QStringLiteral(
    "Мультимедиа не приняла запись настроек специальных возможностей. Повторите установку, а "
    "если не поможет, включите перевод сами: Настройки → Специальные возможности → Pelmar "
    "Didiroruv (или найдите «Специальные возможности» поиском в настройках).");
const QString kCheckUnreadable = QStringLiteral(
    "Установщик не смог проверить, включился ли перевод. Проверьте кабель и нажмите «Обновить»: "
    "строка «Перевод» покажет, включён ли он.");
const QString kCheckUnreadableOnNetwork = QStringLiteral(
    "Установщик не смог проверить, включился ли перевод. Проверьте связь по Wi-Fi и нажмите "
    "«Обновить»: строка «Перевод» покажет, включён ли он.");
const QString kServiceStayedOff = QStringLiteral(
    "После записи настроек перевод на мультимедиа остался выключен. Повторите установку, а если "
    "не поможет, включите его сами: Настройки → Специальные возможности → Pelmar Didiroruv (или "
    "найдите «Специальные возможности» поиском в настройках).");

// Fills %1 in the WithSupport texts; it counts as a set contact because it is not empty.
const QString kContact = QStringLiteral("help@pelmar.invalid");

// What a comparison prints: the explanation, or a mark for none.
QString shown(const std::optional<QString> &explanation)
{
    // Both sides of each comparison pass through here, so an unexpected nullopt shows in the
    // failure message as the marker text.
    return explanation.value_or(QStringLiteral("(no explanation)"));
}

// How the installer's runner sees a streamed install that pm refused: standard error and
// standard output in one pipe, the error line first (adb's standard output is block-buffered).
QString streamedFailure(const QString &failure,
                        const QString &apk = QStringLiteral(
                            "/usr/lib/pelmar-installer/resources/PelmarVazodudaz.apk"))
{
    // %1 takes the APK path and %2 pm's text:
    // streamedFailure("INSTALL_FAILED_INSUFFICIENT_STORAGE") gives "adb: failed to install <apk>:
    // Failure [INSTALL_FAILED_INSUFFICIENT_STORAGE]" and then the Performing line. Passing another
    // path lets the path rows put a code inside it.
    return QStringLiteral("adb: failed to install %1: Failure [%2]\nPerforming Streamed Install\n")
        .arg(apk, failure);
}

// A unit without the shell protocol v2 and without `cmd`: push, then pm's own lines with CR LF.
QString pushFailure(const QString &failure)
{
    // Here pm's failure stands alone on its own line and ends in CR LF while adb's lines end in
    // LF, so a parser has to accept both line ends.
    return QStringLiteral("Performing Push Install\n/usr/lib/pelmar-installer/resources/"
                          "PelmarVazodudaz.apk: 1 file pushed, 0 skipped. 2.2 MB/s (245 bytes in "
                          "0.000s)\n\tpkg: /data/local/tmp/PelmarVazodudaz.apk\r\nFailure [%1]\r\n")
        .arg(failure);
}

} // namespace

class FailureExplanationTest final : public QObject
{
    Q_OBJECT

private slots:
    void installFailure_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<std::optional<QString>>("explanation");

        // Package manager codes, as the real client prints them.
        QTest::newRow("downgrade, stdout first")
            << "Performing Streamed Install\nadb: failed to install /usr/lib/pelmar-installer/"
               "resources/PelmarVazodudaz.apk: Failure [INSTALL_FAILED_VERSION_DOWNGRADE: "
               "Downgrade detected]\n"
            << std::optional(kNewerVersionInstalled);
        // The same reply as the previous row with the two lines swapped: the order must not change
        // the text.
        QTest::newRow("downgrade, stderr first")
            << streamedFailure("INSTALL_FAILED_VERSION_DOWNGRADE: Downgrade detected")
            << std::optional(kNewerVersionInstalled);
        QTest::newRow("signed by another")
            << streamedFailure("INSTALL_FAILED_UPDATE_INCOMPATIBLE: Package ru.pelmar.vazodudaz "
                               "signatures do not match previously installed version; ignoring!")
            << std::optional(kSignedByAnother);
        QTest::newRow("no free space")
            << streamedFailure("INSTALL_FAILED_INSUFFICIENT_STORAGE")
            << std::optional(kNoFreeSpace);
        // The row name marks a push install that ended with status 0, so only the text can show
        // the failure.
        QTest::newRow("old Android, push install with status 0")
            << pushFailure("INSTALL_FAILED_OLDER_SDK") << std::optional(kAndroidTooOld);
        QTest::newRow("user restricted")
            << streamedFailure("INSTALL_FAILED_USER_RESTRICTED: Install canceled by user")
            << std::optional(kUsbInstallNotAllowed);
        QTest::newRow("user restricted, push install")
            << pushFailure("INSTALL_FAILED_USER_RESTRICTED") << std::optional(kUsbInstallNotAllowed);
        QTest::newRow("verification failure")
            << pushFailure("INSTALL_FAILED_VERIFICATION_FAILURE")
            << std::optional(kAppCheckRefused);
        QTest::newRow("verification failure, streamed")
            << streamedFailure("INSTALL_FAILED_VERIFICATION_FAILURE: Package Verification Result")
            << std::optional(kAppCheckRefused);
        // This parse code and the two codes below it all lead to the same text.
        QTest::newRow("parse failed: certificates")
            << streamedFailure("INSTALL_PARSE_FAILED_NO_CERTIFICATES: Failed to collect "
                               "certificates from /data/app/vmdl1234.tmp/base.apk")
            << std::optional(kApkUnusable);
        QTest::newRow("parse failed: not an APK")
            << pushFailure("INSTALL_PARSE_FAILED_NOT_APK") << std::optional(kApkUnusable);
        QTest::newRow("invalid APK")
            << streamedFailure("INSTALL_FAILED_INVALID_APK: Failed to extract native libraries")
            << std::optional(kApkUnusable);
        // The message repeats the invalid APK row's words, but the code decides: NO_MATCHING_ABIS
        // gives the processor text, not the unusable APK one.
        QTest::newRow("no matching ABIs")
            << streamedFailure("INSTALL_FAILED_NO_MATCHING_ABIS: Failed to extract native "
                               "libraries, res=-113")
            << std::optional(kProcessorUnsupported);

        // The unit lost: the features request fails, the client falls back to a push install
        // that fails again.
        QTest::newRow("device not found")
            << "error: device 'HU1' not found\nPerforming Push Install\nadb: error: failed to get "
               "feature set: device 'HU1' not found\n"
            << std::optional(kUnitLost);
        // An offline unit counts as lost, like one not found.
        QTest::newRow("device offline")
            << "error: device offline\nPerforming Push Install\nadb: error: failed to get feature "
               "set: device offline\n"
            << std::optional(kUnitLost);
        // A lost-unit line is recognised even without the Push Install fallback around it.
        QTest::newRow("error: device offline alone") << "error: device offline\n" << std::optional(kUnitLost);
        QTest::newRow("closed") << "error: closed\n" << std::optional(kUnitLost);
        // The lost-unit lines must be recognised with CR LF as well.
        QTest::newRow("closed, CR LF") << "Performing Push Install\r\nerror: closed\r\n" << std::optional(kUnitLost);
        // A broken exchange with adb also counts as the unit lost.
        QTest::newRow("protocol fault")
            << "Performing Streamed Install\nadb: error: protocol fault (couldn't read status "
               "length): Success\n"
            << std::optional(kUnitLost);

        // Several at once.
        QTest::newRow("a code wins over the unit lost")
            << "error: closed\n" + streamedFailure("INSTALL_FAILED_INSUFFICIENT_STORAGE")
            << std::optional(kNoFreeSpace);
        // Of two known replies, the one earlier in the output decides.
        QTest::newRow("the first known code wins")
            << pushFailure("INSTALL_FAILED_OLDER_SDK") + pushFailure("INSTALL_FAILED_INSUFFICIENT_STORAGE")
            << std::optional(kAndroidTooOld);
        // An unknown code is passed over and a known one later in the output still decides.
        QTest::newRow("an unknown code before a known one")
            << pushFailure("INSTALL_FAILED_INTERNAL_ERROR") + pushFailure("INSTALL_FAILED_NO_MATCHING_ABIS")
            << std::optional(kProcessorUnsupported);

        // The APK's path is the owner's folder: a code in it decides nothing; pm's reply does.
        const QString codeInPath = QStringLiteral(
            "/home/u/Failure [INSTALL_FAILED_OLDER_SDK]/PelmarVazodudaz.apk");
        // This path holds a whole reply-shaped piece, "x.apk: Failure [CODE: y]", inside adb's own
        // line that names the APK; only pm's real reply may count.
        const QString replyInPath = QStringLiteral(
            "/home/u/x.apk: Failure [INSTALL_FAILED_OLDER_SDK: y]/PelmarVazodudaz.apk");
        // With no reply from pm, a code found only in the path gives nothing.
        QTest::newRow("code in the path, no reply")
            << "adb: failed to install " + codeInPath + ": \nPerforming Streamed Install\n" << kNone;
        QTest::newRow("reply-shaped code in the path, no reply")
            << "adb: failed to install " + replyInPath + ": \n" << kNone;
        // An unknown real reply gives nothing, even though the path holds a known code.
        QTest::newRow("code in the path, unknown reply")
            << streamedFailure("INSTALL_FAILED_INTERNAL_ERROR: System server died", codeInPath) << kNone;
        QTest::newRow("reply-shaped code in the path, unknown reply")
            << streamedFailure("INSTALL_FAILED_ALREADY_EXISTS", replyInPath) << kNone;
        // The real reply decides despite the known code in the path.
        QTest::newRow("code in the path, the reply decides")
            << streamedFailure("INSTALL_FAILED_INSUFFICIENT_STORAGE", replyInPath)
            << std::optional(kNoFreeSpace);
        // The lost-unit line still decides when the path holds a code.
        QTest::newRow("code in the path, the unit lost")
            << "adb: failed to install " + codeInPath + ": \nerror: closed\n" << std::optional(kUnitLost);
        // In a push install the path opens the "file pushed" line; the separate CR LF Failure line
        // decides.
        QTest::newRow("code in the path of a push install")
            << "Performing Push Install\n" + codeInPath + ": 1 file pushed, 0 skipped.\n"
               "\tpkg: /data/local/tmp/PelmarVazodudaz.apk\r\nFailure [INSTALL_FAILED_NO_MATCHING_ABIS]\r\n"
            << std::optional(kProcessorUnsupported);
        // pm's own message may hold a path and further colons after the code; the code alone
        // decides.
        QTest::newRow("a path on the unit inside pm's message")
            << streamedFailure("INSTALL_PARSE_FAILED_NO_CERTIFICATES: Failed to collect certificates "
                               "from /data/app/vmdl1234.tmp/base.apk: Attempt to get length of null array")
            << std::optional(kApkUnusable);
        // A Failure bracket inside another line, here after an exception name, is not taken as
        // pm's reply.
        QTest::newRow("code inside another line")
            << "Performing Streamed Install\njava.lang.IllegalStateException: Failure "
               "[INSTALL_FAILED_OLDER_SDK]\n"
            << kNone;

        // Unknown: nothing is added.
        QTest::newRow("unknown code") << streamedFailure("INSTALL_FAILED_ALREADY_EXISTS") << kNone;
        // A code must match whole: a longer code that begins with a known one is unknown.
        QTest::newRow("longer code beginning with a known one")
            << streamedFailure("INSTALL_FAILED_OLDER_SDK_VERSION: too old") << kNone;
        // A lower-case letter right after the code makes it a different, unknown word.
        QTest::newRow("known code followed by lower case")
            << pushFailure("INSTALL_FAILED_OLDER_SDKs") << kNone;
        // A bare code outside a Failure bracket counts for nothing.
        QTest::newRow("known code without Failure [")
            << "adb: failed to install /tmp/INSTALL_FAILED_OLDER_SDK/PelmarVazodudaz.apk: \n" << kNone;
        QTest::newRow("no reply from the package manager")
            << "adb: failed to install /usr/lib/pelmar-installer/resources/PelmarVazodudaz.apk: \n"
               "Performing Streamed Install\n"
            << kNone;
        // "closed" as part of a path is not the lost-unit line.
        QTest::newRow("word closed inside a path")
            << "adb: failed to install /home/u/closed/PelmarVazodudaz.apk: \n" << kNone;
        // "closed" ending pm's own exception sentence is not the lost-unit line.
        QTest::newRow("closed ending the package manager's own sentence")
            << "Performing Streamed Install\nException occurred while executing 'install':\n"
               "java.lang.IllegalStateException: Session 1234 is closed\n"
            << kNone;
        // "device offline" counts only as adb's own error line, not inside another message.
        QTest::newRow("device offline inside a sentence")
            << "adb: failed to install x.apk: device offline mode unsupported\n" << kNone;
        // An unauthorized unit and an unreachable adb server are not causes these functions
        // explain.
        QTest::newRow("unauthorized")
            << "error: device unauthorized.\nThis adb server's $ADB_VENDOR_KEYS is not set\nTry "
               "'adb kill-server' if that seems wrong.\nOtherwise check for a confirmation dialog "
               "on your device.\n"
            << kNone;
        QTest::newRow("server not reachable")
            << "adb: failed to check server version: cannot connect to daemon at "
               "tcp:127.0.0.1:5037: failed to connect to '127.0.0.1:5037': Connection refused\n"
            << kNone;
        QTest::newRow("missing file")
            << "adb: failed to stat /nonexistent.apk: No such file or directory\n" << kNone;
        // Empty output gives nothing.
        QTest::newRow("empty") << QString() << kNone;
    }
    void installFailure()
    {
        QFETCH(QString, output);
        QFETCH(std::optional<QString>, explanation);
        // Called without a context: the expected texts are the USB ones without the support, so
        // that is what the default must give.
        QCOMPARE(shown(explainInstallFailure(output)), shown(explanation));
    }

    void activationFailure_data()
    {
        QTest::addColumn<ActivationFailure>("failure");
        QTest::addColumn<QString>("log");
        QTest::addColumn<std::optional<QString>>("explanation");
        using enum ActivationFailure;

        // None means there is nothing to explain; the log is not read, so even a lost-unit line
        // gives nothing.
        QTest::newRow("verified") << None << QString() << kNone;
        QTest::newRow("the install failed: the log is not read") << None << "error: closed" << kNone;

        // A SecurityException or "permission denied" in any letter case counts as a refused write.
        QTest::newRow("write refused: SecurityException")
            << WriteFailed << "java.lang.SecurityException: Permission denial"
            << std::optional(kSettingsAccessDenied);
        QTest::newRow("write refused: permission denied, other case")
            << WriteFailed << "Error: PERMISSION DENIED" << std::optional(kSettingsAccessDenied);
        // A lost unit in the log wins over the general text for a failed write.
        QTest::newRow("write: unit lost") << WriteFailed << "error: closed" << std::optional(kUnitLost);
        QTest::newRow("write: unit not found")
            << WriteFailed << "error: device 'HU1' not found" << std::optional(kUnitLost);
        // A refused write, but both settings read back with the service on: nothing to do.
        QTest::newRow("write refused, the service reads back active")
            << WriteFailedServiceActive << "java.lang.SecurityException: Permission denial" << kNone;
        QTest::newRow("write failed silently, the service reads back active")
            << WriteFailedServiceActive << QString() << kNone;
        // A log that names no known reason falls back to the general text for a refused write.
        QTest::newRow("write refused, no reason")
            << WriteFailed << "Killed" << std::optional(kSettingsWriteRefused);
        QTest::newRow("write refused, silent") << WriteFailed << QString() << std::optional(kSettingsWriteRefused);
        // The bare word "permission" does not mark a refusal.
        QTest::newRow("write: the word permission alone names no refusal")
            << WriteFailed << "android.permission.WRITE_SECURE_SETTINGS"
            << std::optional(kSettingsWriteRefused);

        // A failed read of the list follows the same log rules: lost unit, refusal, and otherwise
        // the list text.
        QTest::newRow("list read: unit not found")
            << ListUnreadable << "error: device 'HU1' not found" << std::optional(kUnitLost);
        QTest::newRow("list read: refused")
            << ListUnreadable
            << "java.lang.SecurityException: Permission Denial: reading from settings requires "
               "android.permission.READ_SECURE_SETTINGS"
            << std::optional(kSettingsAccessDenied);
        QTest::newRow("list read: no settings command")
            << ListUnreadable << "/system/bin/sh: settings: not found"
            << std::optional(kServicesListUnreadable);
        // A vanished adb server is not read as the unit lost; it gets the general list text.
        QTest::newRow("list read: adb server gone")
            << ListUnreadable
            << "error: cannot connect to daemon at tcp:127.0.0.1:5037: Connection refused"
            << std::optional(kServicesListUnreadable);

        // The kind alone decides when the log is empty.
        QTest::newRow("read-back unreadable")
            << ReadBackUnreadable << QString() << std::optional(kCheckUnreadable);
        QTest::newRow("service off after clean writes")
            << ServiceNotActive << QString() << std::optional(kServiceStayedOff);
        // Without the shell protocol v2 a refused write ends with status 0: its text decides.
        QTest::newRow("old unit: refused write with status 0")
            << ServiceNotActive << "java.lang.SecurityException: Permission denial"
            << std::optional(kSettingsAccessDenied);
        // The log outranks the kind: a lost unit gives the lost-unit text even though the kind is
        // ReadBackUnreadable.
        QTest::newRow("old unit: lost after the writes")
            << ReadBackUnreadable << "error: device offline" << std::optional(kUnitLost);
    }
    void activationFailure()
    {
        QFETCH(ActivationFailure, failure);
        QFETCH(QString, log);
        QFETCH(std::optional<QString>, explanation);
        QCOMPARE(shown(explainActivationFailure(failure, log)), shown(explanation));
    }

    // The words follow the unit's link and name the support only when its contact is set.
    void wordsForTheContext_data()
    {
        // An empty install output selects the activation path in wordsForTheContext.
        QTest::addColumn<QString>("installOutput"); // empty: an activation that failed
        // The enums are kept as ints in the rows and cast back when the rows are read.
        QTest::addColumn<int>("activationFailure");
        QTest::addColumn<QString>("log");
        QTest::addColumn<int>("link");
        QTest::addColumn<QString>("contact");
        QTest::addColumn<QString>("explanation");
        const int usb = int(UnitLink::Usb);
        const int network = int(UnitLink::Network);
        const int none = int(ActivationFailure::None);
        // The serial has an address form, yet the rows pass the link separately; with the USB link
        // the same line gives the USB text, so the serial is not what decides.
        const QString lost = QStringLiteral("error: device '192.168.43.1:5555' not found\n");
        const QString parse = streamedFailure(QStringLiteral("INSTALL_PARSE_FAILED_NO_CERTIFICATES: x"));
        const QString oldSdk = streamedFailure(QStringLiteral("INSTALL_FAILED_OLDER_SDK: x"));
        const QString abis = streamedFailure(QStringLiteral("INSTALL_FAILED_NO_MATCHING_ABIS: x"));
        const QString verification = streamedFailure(QStringLiteral("INSTALL_FAILED_VERIFICATION_FAILURE"));
        const QString incompatible = streamedFailure(QStringLiteral("INSTALL_FAILED_UPDATE_INCOMPATIBLE: x"));
        const QString storage = streamedFailure(QStringLiteral("INSTALL_FAILED_INSUFFICIENT_STORAGE"));

        QTest::newRow("lost, usb") << lost << none << QString() << usb << QString() << kUnitLost;
        QTest::newRow("lost, network") << lost << none << QString() << network << QString() << kUnitLostOnNetwork;
        // The lost-unit text names no support, even over the network with a contact set.
        QTest::newRow("lost, network, a contact: none named")
            << lost << none << QString() << network << kContact << kUnitLostOnNetwork;
        QTest::newRow("APK unusable, usb") << parse << none << QString() << usb << QString() << kApkUnusable;
        QTest::newRow("APK unusable, network")
            << parse << none << QString() << network << QString() << kApkUnusableOnNetwork;
        // With a contact set, the unusable APK text gains the support sentence; the network form
        // has its own support variant.
        QTest::newRow("APK unusable, usb, a contact")
            << parse << none << QString() << usb << kContact << kApkUnusableWithSupport.arg(kContact);
        QTest::newRow("APK unusable, network, a contact")
            << parse << none << QString() << network << kContact
            << kApkUnusableOnNetworkWithSupport.arg(kContact);
        QTest::newRow("Android too old, a contact")
            << oldSdk << none << QString() << usb << kContact << kAndroidTooOldWithSupport.arg(kContact);
        // Without a contact the base text comes back, whatever the link.
        QTest::newRow("Android too old, no contact")
            << oldSdk << none << QString() << network << QString() << kAndroidTooOld;
        QTest::newRow("processor, a contact")
            << abis << none << QString() << network << kContact
            << kProcessorUnsupportedWithSupport.arg(kContact);
        const QString restricted = streamedFailure(QStringLiteral("INSTALL_FAILED_USER_RESTRICTED: Install canceled by user"));
        QTest::newRow("installs from a computer not allowed, usb")
            << restricted << none << QString() << usb << QString() << kUsbInstallNotAllowed;
        // The setting is named after USB on the unit, and governs installs over Wi-Fi too.
        QTest::newRow("installs from a computer not allowed, network")
            << restricted << none << QString() << network << kContact << kUsbInstallNotAllowedOnNetwork;
        QTest::newRow("verification, a contact")
            << verification << none << QString() << usb << kContact
            << kAppCheckRefusedWithSupport.arg(kContact);
        QTest::newRow("signed by another, a contact")
            << incompatible << none << QString() << usb << kContact
            << kSignedByAnotherWithSupport.arg(kContact);
        QTest::newRow("no free space, a contact: none named")
            << storage << none << QString() << usb << kContact << kNoFreeSpace;
        // The read-back texts name no support even with a contact, and only the link changes them.
        QTest::newRow("check unreadable, usb")
            << QString() << int(ActivationFailure::ReadBackUnreadable) << QString() << usb << kContact
            << kCheckUnreadable;
        QTest::newRow("check unreadable, network")
            << QString() << int(ActivationFailure::ReadBackUnreadable) << QString() << network
            << QString() << kCheckUnreadableOnNetwork;
        // Activation failures follow the link too: a lost unit over the network gets the network
        // text.
        QTest::newRow("activation lost, network")
            << QString() << int(ActivationFailure::WriteFailed) << QStringLiteral("error: closed")
            << network << QString() << kUnitLostOnNetwork;
    }
    void wordsForTheContext()
    {
        QFETCH(QString, installOutput);
        QFETCH(int, activationFailure);
        QFETCH(QString, log);
        QFETCH(int, link);
        QFETCH(QString, contact);
        QFETCH(QString, explanation);
        // The link comes first, then the contact; an empty contact counts as none.
        const ExplanationContext context{UnitLink(link), contact};
        // An empty install output sends the row to the activation function, which then reads the
        // kind and the log.
        const std::optional<QString> given =
            installOutput.isEmpty()
                ? explainActivationFailure(ActivationFailure(activationFailure), log, context)
                : explainInstallFailure(installOutput, context);
        QCOMPARE(shown(given), explanation);
    }

    // Every explanation is one or two sentences, uses the window's own characters and no
    // English tool word, and names the unit "мультимедиа" only: the car owner reads them beside
    // the tool's text.
    void textsArePlain_data()
    {
        addTextRows();
        // The WithSupport texts are checked with %1 filled, so the placeholder cannot break the
        // rules below; they are not added to the guide rows.
        for (const QString *text :
             {&kSignedByAnotherWithSupport, &kAndroidTooOldWithSupport,
              &kProcessorUnsupportedWithSupport, &kAppCheckRefusedWithSupport,
              &kApkUnusableWithSupport, &kApkUnusableOnNetworkWithSupport})
            QTest::newRow(qPrintable(QStringLiteral("with support: ") + text->left(30))) << text->arg(kContact);
    }
    void textsArePlain()
    {
        QFETCH(QString, text);
        // One ". " at most after the closing full stop means no more than two sentences;
        // kUnitLost, for one, has exactly one.
        QVERIFY(text.endsWith(QLatin1Char('.')));
        QVERIFY2(text.count(QStringLiteral(". ")) <= 1, qPrintable(text));
        // A spaced hyphen, three dots and a line break are all refused; the single ellipsis
        // character in «…» is allowed.
        QVERIFY(!text.contains(QStringLiteral(" - ")));
        QVERIFY(!text.contains(QStringLiteral("...")));
        QVERIFY(!text.contains(QLatin1Char('\n')));
        // No raw package manager code may reach the owner.
        QVERIFY(!text.contains(QStringLiteral("INSTALL_")));
        // Any form of this word is refused, in any letter case, so the unit is named only
        // "мультимедиа".
        QVERIFY2(!text.contains(QStringLiteral("машин"), Qt::CaseInsensitive), qPrintable(text));
        // The menu must be named as the unit shows it, «Для разработчиков».
        QVERIFY2(!text.contains(QStringLiteral("меню разработчика")), qPrintable(text));
    }

    // The user's guide explains the same causes in the same words as the window.
    void guideCarriesEveryText_data() { addTextRows(); }
    void guideCarriesEveryText()
    {
        QFETCH(QString, text);
        // The guide's path comes from a macro that must expand to a string literal; the failure
        // message prints that path.
        QFile guide(QStringLiteral(PELMAR_GUIDE_FILE));
        QVERIFY2(guide.open(QIODevice::ReadOnly), PELMAR_GUIDE_FILE);
        const QString guideText = QString::fromUtf8(guide.readAll());
        // The guide must hold each text exactly, so a change in wording must reach the guide as
        // well.
        QVERIFY2(guideText.contains(text), qPrintable(text));
    }

private:
    // Adds the "text" column and one row per base text; both data functions use it, so the
    // plainness checks and the guide check cover the same texts.
    static void addTextRows()
    {
        QTest::addColumn<QString>("text");
        for (const QString *text :
             {&kSignedByAnother, &kNewerVersionInstalled, &kNoFreeSpace, &kAndroidTooOld,
              &kProcessorUnsupported, &kUsbInstallNotAllowed, &kUsbInstallNotAllowedOnNetwork,
              &kAppCheckRefused, &kApkUnusable,
              &kApkUnusableOnNetwork, &kUnitLost, &kUnitLostOnNetwork, &kSettingsAccessDenied,
              &kServicesListUnreadable, &kSettingsWriteRefused, &kCheckUnreadable,
              &kCheckUnreadableOnNetwork, &kServiceStayedOff})
            QTest::newRow(qPrintable(text->left(30))) << *text;
    }
};

// Nothing here needs a QApplication, so the appless main is enough.
QTEST_APPLESS_MAIN(FailureExplanationTest)
#include "tst_failure_explanation.moc"
