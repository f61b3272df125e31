#pragma once

#include <QString>

// Every text the window and its alerts show, spelled once. The code and the tests both take
// them from here.
namespace WindowTexts {

// Window and sidebar.
inline const QString kWindowTitle = QStringLiteral("Pelmar Didiroruv Installer");
inline const QString kHeadline = QStringLiteral("Русский интерфейс Li OS");
// The introduction names the computer the installer runs on: a Mac in the macOS build, as the
// window was first drawn for it, the plain word elsewhere.
#ifdef Q_OS_MACOS
inline const QString kIntroduction = QStringLiteral(
    "После Pelmar App подключите Mac тем же USB-кабелем. Установщик поставит Didiroruv и один "
    "раз включит службу перевода.");
#else
inline const QString kIntroduction = QStringLiteral(
    "После Pelmar App подключите компьютер тем же USB-кабелем. Установщик поставит Didiroruv и "
    "один раз включит службу перевода.");
#endif
inline const QString kScope = QStringLiteral("Только Android-мультимедиа\nБез ECU · CAN · ADAS");
inline const QString kStepFindScreen = QStringLiteral("Найдём экран");
inline const QString kStepCheckSystem = QStringLiteral("Проверим систему");
inline const QString kStepInstall = QStringLiteral("Установим и активируем перевод");
inline const QString kStepDone = QStringLiteral("✓");

// Content column.
inline const QString kDeviceHeading = QStringLiteral("Подключённое устройство");
inline const QString kDeviceSubheading = QStringLiteral("Read-only диагностика перед установкой");
inline const QString kRefresh = QStringLiteral("Обновить");
inline const QString kSearchingBadge = QStringLiteral("ПОИСК…");
inline const QString kWaitingLog = QStringLiteral("Ожидание подключения…");

// Titles of the information rows.
inline const QString kModelRow = QStringLiteral("Модель");
inline const QString kAndroidRow = QStringLiteral("Android / API");
inline const QString kBuildRow = QStringLiteral("Сборка");
inline const QString kScreenRow = QStringLiteral("Экран");
inline const QString kTranslationRow = QStringLiteral("Перевод");

// The translation row.
inline const QString kInstalledAndActive = QStringLiteral("Установлен и активен");
inline const QString kInstalledInactive = QStringLiteral("Установлен — активация выключена");
inline const QString kNotInstalled = QStringLiteral("Не установлен");

// The status badge.
inline const QString kDeviceReadyBadge = QStringLiteral("●  УСТРОЙСТВО ГОТОВО");
inline const QString kHeadUnitReadyBadge = QStringLiteral("●  МУЛЬТИМЕДИА LI AUTO ГОТОВА");
inline const QString kAndroidReadyBadge = QStringLiteral("●  ANDROID-УСТРОЙСТВО ГОТОВО");
inline const QString kConnectCarBadge = QStringLiteral("●  ПОДКЛЮЧИТЕ АВТОМОБИЛЬ");
inline const QString kAwaitingConfirmationBadge = QStringLiteral("●  ОЖИДАЕТСЯ ПОДТВЕРЖДЕНИЕ");
inline const QString kActivationIncompleteBadge = QStringLiteral("●  АКТИВАЦИЯ НЕ ЗАВЕРШЕНА");
inline const QString kDoneBadge = QStringLiteral("●  ГОТОВО — МОЖНО ЗАКРЫТЬ");
inline const QString kOtherServerBadge = QStringLiteral("●  РАБОТАЕТ ADB ДРУГОЙ ПРОГРАММЫ");

// The device pop-up without a ready device.
inline const QString kNoDeviceItem = QStringLiteral("Устройство не найдено");
inline const QString kConfirmDebuggingItem = QStringLiteral("Нужно подтвердить USB-отладку");
// The same, when every unit listed is on the network.
inline const QString kConfirmNetworkDebuggingItem = QStringLiteral("Нужно подтвердить отладку по сети");

// The install button.
inline const QString kInstallButton = QStringLiteral("Установить и включить перевод");
inline const QString kReinstallButton = QStringLiteral("Переустановить и проверить перевод");
inline const QString kDoneButton = QStringLiteral("Готово — перевод включён");
inline const QString kReplaceServerButton = QStringLiteral("Заменить adb другой программы");

// The log.
inline const QString kSearchingLog = QStringLiteral("Ищем подключённые экраны…");
inline const QString kFoundDevicesLog = QStringLiteral("Найдено устройств: %1. Выполнена только read-only диагностика.");
// Under kFoundDevicesLog, on its own line, when the unit shown has the app with its service off:
// several head units switch accessibility services off when they restart.
inline const QString kServiceOffAfterRestartLog = QStringLiteral(
    "Перевод установлен, но выключен: некоторые мультимедиа выключают службы специальных "
    "возможностей после перезапуска, и кнопка «Установить и включить перевод» включит его снова.");
inline const QString kReconnectLog = QStringLiteral("Подключите кабель и подтвердите запрос RSA на экране автомобиля.");
// Instead of kReconnectLog when the unit last shown was on the network and nothing is there.
inline const QString kNetworkUnitGoneLog = QStringLiteral(
    "Связь с мультимедиа по Wi-Fi пропала. Проверьте, что мультимедиа включена и в одной сети "
    "Wi-Fi с компьютером; если она не появится сама, нажмите «Подключить по Wi-Fi…».");
// Instead of kReconnectLog when the units listed, none ready, are all on the network.
// A prompt the owner missed does not come back with a scan or another connect; switching the
// unit's network debugging off ends the connection, and on again the server connects anew and
// the unit asks anew.
inline const QString kNetworkConfirmLog = QStringLiteral(
    "Разрешите отладку в запросе на экране мультимедиа. Если запроса нет, выключите и снова "
    "включите «ADB по сети» в меню «Для разработчиков» мультимедиа: запрос появится снова.");
inline const QString kNoUsbPermissionLog = QStringLiteral(
    "Нет доступа к мультимедиа по USB: система не даёт программе открыть устройство. Отсоедините "
    "и снова подключите кабель; если не поможет, установите программу из пакета "
    "pelmar-installer — он добавляет нужное правило.");
inline const QString kInstallingLog = QStringLiteral("Устанавливаем и активируем Pelmar Didiroruv…");
inline const QString kInstallFailedLog = QStringLiteral("Ошибка установки:\n");
inline const QString kVerifiedLog = QStringLiteral("Готово: Pelmar Didiroruv установлен, служба перевода включена и проверена.");
// A settings write failed, yet both settings read back show the service on: the tool's text
// follows on the next lines.
inline const QString kServiceWasOnLog = QStringLiteral("Готово: Pelmar Didiroruv установлен, служба перевода уже была включена.\n");
// %1: the other server's protocol version, %2: the carried client's.
inline const QString kOtherServerLog = QStringLiteral(
    "На компьютере работает adb другой программы (например, Android Studio) другой версии "
    "(1.0.%1, у установщика 1.0.%2), поэтому установщик пока не видит мультимедиа.\n\n"
    "Закройте ту программу и нажмите «Обновить» или, если она сейчас не нужна, нажмите «Заменить "
    "adb другой программы» выше: та программа потеряет связь со своими устройствами до "
    "перезапуска.");
// What a command the installer did not run says, in place of the tool's words, when the adb
// server on the port turned out to be another program's of another version (%1: its protocol
// version): it can land under kInstallFailedLog or a removal's failure, so it says the unit is
// not the cause.
inline const QString kOtherServerRefusal = QStringLiteral(
    "Команда не выполнена: на компьютере работает сервер adb другой программы (версия 1.0.%1). "
    "Дело не в мультимедиа.");
inline const QString kServerStoppedByOtherLog = QStringLiteral(
    "Другая программа остановила adb; нажмите «Обновить», чтобы запустить его снова.");
// What a command the installer did not run says when no adb server runs on the port and the
// command is one that must not start one (a road the owner did not start).
inline const QString kNoServerRefusal = QStringLiteral(
    "Команда не выполнена: сервер adb на компьютере не запущен, а эта команда его не запускает.");
// Instead of an installation's report when another program's adb server took the port while
// it ran; kOtherServerLog follows.
inline const QString kInstallationStoppedByOtherServerLog = QStringLiteral(
    "Установка прервана: пока она шла, на компьютере запустился adb другой программы, и "
    "установщик перестал обращаться к мультимедиа, чтобы не остановить его. Мультимедиа ни в "
    "чём не отказала.");
inline const QString kActivationFailedLog = QStringLiteral("Приложение установлено, но службу перевода активировать не удалось.\n");

// A unit still starting: its system services do not answer yet. Shown in the translation row,
// the badge and the log; the installer reads the unit again by itself until it is ready.
inline const QString kUnitStartingRow = QStringLiteral("Мультимедиа ещё загружается…");
inline const QString kUnitStartingBadge = QStringLiteral("●  МУЛЬТИМЕДИА ЗАГРУЖАЕТСЯ");
inline const QString kUnitStartingLog = QStringLiteral(
    "Мультимедиа ещё загружается… Установщик сам прочитает её снова, как только она будет готова.");
// An installation that met a unit still starting: nothing was installed.
inline const QString kInstallUnitStartingLog = QStringLiteral(
    "Мультимедиа ещё загружалась, поэтому ничего не установлено. Установщик сам прочитает её "
    "снова, когда она будет готова; тогда повторите установку.");

// Two units listed under one serial (cheap units often share one, such as 0123456789ABCDEF):
// adb cannot address either, so the installer runs nothing on them. %1: the serial.
inline const QString kSharedSerialItem = QStringLiteral("Два устройства с номером %1");
inline const QString kSharedSerialBadge = QStringLiteral("●  ДВА УСТРОЙСТВА С ОДНИМ НОМЕРОМ");
inline const QString kSharedSerialLog = QStringLiteral(
    "К компьютеру подключены два устройства с одним и тем же серийным номером %1, и установщик не "
    "может отличить одно от другого, поэтому ничего на них не делает. Отключите одно из них и "
    "оставьте подключённым только то, с которым работаете; с другим — потом, отдельно.");

// The activation's write of the services list was refused by adb itself: on a unit without the
// shell protocol v2 a shell command may not be longer than about 4 000 characters.
inline const QString kListTooLongLog = QStringLiteral(
    "Список включённых служб специальных возможностей на этой мультимедиа слишком длинный для её "
    "версии Android: adb не может передать его одной командой, поэтому он не записан и ничего на "
    "мультимедиа не изменилось. Включите перевод сами: Настройки → Специальные возможности → "
    "Pelmar Didiroruv (или найдите «Специальные возможности» поиском в настройках).");

// The alerts.
inline const QString kIntegrityAlert = QStringLiteral("Проверка Pelmar Didiroruv не пройдена");
inline const QString kIntegrityAlertText = QStringLiteral("APK внутри установщика повреждён или был изменён. Установка отменена.");
inline const QString kCloseAlertButton = QStringLiteral("Закрыть");
inline const QString kInstallQuestion = QStringLiteral("Установить и активировать Pelmar Didiroruv?");
inline const QString kUpdateQuestion = QStringLiteral("Обновить и активировать Pelmar Didiroruv?");
inline const QString kConfirmationText = QStringLiteral(
    "Будет установлен пакет ru.pelmar.vazodudaz и включена только его служба специальных "
    "возможностей для визуального перевода меню. ECU, CAN, ADAS и системные разделы не "
    "изменяются.");
inline const QString kReplaceServerQuestion = QStringLiteral("Заменить adb другой программы?");
inline const QString kReplaceServerText = QStringLiteral(
    "Работающий сейчас adb будет остановлен, и вместо него запустится adb установщика. "
    "Программа, которая его запустила, потеряет связь со своими устройствами, пока её не "
    "перезапустят.");
inline const QString kReplaceButton = QStringLiteral("Заменить");
// The line of the question that names the unit, as the pop-up does.
inline const QString kQuestionedUnitLine = QStringLiteral("Устройство: %1");
// In the log when the unit asked about went away before the owner answered.
inline const QString kQuestionedUnitGoneLog = QStringLiteral(
    "Мультимедиа отключилась до вашего ответа, поэтому ничего не установлено. Подключите её "
    "снова и повторите установку.");
inline const QString kContinueButton = QStringLiteral("Продолжить");
inline const QString kCancelButton = QStringLiteral("Отмена");

// What a screen reader says for the controls whose own text does not name them. The buttons
// are named by their titles, the badge by its text, the pop-up by the heading above it
// (kDeviceHeading).
inline const QString kLogName = QStringLiteral("Журнал");
// An information value, announced with its row's title: "Модель: LI_AUTO HU_SS2MAX".
inline const QString kInfoValueName = QStringLiteral("%1: %2");

} // namespace WindowTexts
