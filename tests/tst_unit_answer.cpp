#include "bridge/UnitAnswer.h"

#include <QTest>

Q_DECLARE_METATYPE(UnitCommand)
Q_DECLARE_METATYPE(UnitVerdict)
Q_DECLARE_METATYPE(RefusalReason)

// The reader of a unit's answers, against what real adb clients and real units print for every
// command the installer runs. Each row is one answer as it was seen: the command, the output
// (standard output and standard error as they came), the exit status, and what happened. The
// source of each is named beside it; "29.0.6" is the client the installer carries, run here.
class UnitAnswerTest final : public QObject
{
    Q_OBJECT

private slots:
    void realAnswers_data()
    {
        QTest::addColumn<UnitCommand>("command");
        QTest::addColumn<QString>("output");
        QTest::addColumn<int>("status");
        QTest::addColumn<UnitVerdict>("verdict");
        QTest::addColumn<RefusalReason>("reason");
        QTest::addColumn<QString>("code");

        using enum UnitCommand;
        using enum UnitVerdict;
        using enum RefusalReason;
        const QString none;
        const QString unauthorized = QStringLiteral(
            "device unauthorized.\nThis adb server's $ADB_VENDOR_KEYS is not set\n"
            "Try 'adb kill-server' if that seems wrong.\nOtherwise check for a confirmation dialog "
            "on your device.\n");

        // adb install -r: streamed (Android 7 and newer: the status is the package manager's).
        QTest::newRow("install: streamed Success") // element-hq/riot-android#3329
            << Install << "Performing Streamed Install\nSuccess\n" << 0 << Done << Other << none;
        QTest::newRow("install: signatures differ") // SerafiniJose/rusty#6
            << Install
            << "Performing Streamed Install\nadb: failed to install rusty-v2.0.0.apk: Failure "
               "[INSTALL_FAILED_UPDATE_INCOMPATIBLE: Package dev.rusty.app signatures do not match "
               "previously installed version; ignoring!]\n"
            << 1 << Refused << PackageManager << "INSTALL_FAILED_UPDATE_INCOMPATIBLE";
        QTest::newRow("install: standard error before standard output") // esafirm/gadb#7
            << Install
            << "adb: failed to install bl-1081.apk: Failure [INSTALL_FAILED_VERSION_DOWNGRADE]\n"
               "Performing Streamed Install\n"
            << 1 << Refused << PackageManager << "INSTALL_FAILED_VERSION_DOWNGRADE";
        QTest::newRow("install: line break after the file's name") // lucideus-repo/cybergym#5
            << Install
            << "adb.exe: failed to install com.cybergym.lab1.apk: \nFailure "
               "[INSTALL_FAILED_NO_MATCHING_ABIS: INSTALL_FAILED_NO_MATCHING_ABIS: Failed to "
               "extract native libraries, res=-113]\n"
            << 1 << Refused << PackageManager << "INSTALL_FAILED_NO_MATCHING_ABIS";
        QTest::newRow("install: unsigned") // node-on-mobile/node-on-android#29
            << Install
            << "adb: failed to install example.apk: Failure [INSTALL_PARSE_FAILED_NO_CERTIFICATES: "
               "Failed to collect certificates from /data/app/vmdl425632899.tmp/base.apk: Attempt "
               "to get length of null array]\n"
            << 1 << Refused << PackageManager << "INSTALL_PARSE_FAILED_NO_CERTIFICATES";
        QTest::newRow("install: exception instead of Failure [") // yutokun/APK-Installer#26
            << Install
            << "adb: failed to install C:\\path\\to\\apk.apk: \nException occurred while executing "
               "'install':\nandroid.os.ParcelableException: java.io.IOException: Requested internal "
               "only, but not enough space\n\tat android.util.ExceptionUtils.wrap(ExceptionUtils.java:34)\n"
            << 1 << Refused << Other << none;
        QTest::newRow("install: option unknown to the unit") // TaskerSettings#37
            << Install
            << "Exception occurred while executing 'install':\njava.lang.IllegalArgumentException: "
               "Unknown option --bypass-low-target-sdk-block\n"
            << 1 << Refused << Other << none;
        QTest::newRow("install: no reply from the package manager") // adb-protocol: closed stream
            << Install << "Performing Streamed Install\nadb: failed to install app.apk: \n" << 1
            << Refused << Other << none;
        QTest::newRow("install: local file missing") // rom1v/sndcpy#128
            << Install
            << "Performing Streamed Install\nadb: failed to stat sndcpy.apk: No such file or directory\n"
            << 1 << Refused << Other << none;
        QTest::newRow("install: vendor numeric code") // k0mraid3 (Samsung)
            << Install << "Failure [-3006: INSTALL_FAILED_BLOCKED_CROSS_DOWN]\n" << 1 << Refused
            << PackageManager << "-3006";

        // adb install -r: push install (Android 6 and older, many head units): status 0 always.
        QTest::newRow("install: push Success, old client") // mzlogin/awesome-adb
            << Install
            << "12040 KB/s (22205609 bytes in 1.801s)\n        pkg: "
               "/data/local/tmp/SogouInput_android_v8.3_sweb.apk\nSuccess\n"
            << 0 << Done << Other << none;
        QTest::newRow("install: push Success, CR LF") // adb-protocol: pre-Android-7 style
            << Install << "Performing Push Install\napp.apk: 1 file pushed, 0 skipped. 0.4 MB/s (348 "
                          "bytes in 0.001s)\n\tpkg: /data/local/tmp/app.apk\r\nSuccess\r\n"
            << 0 << Done << Other << none;
        QTest::newRow("install: push Failure with status 0, linker warnings") // WrBug/DeveloperHelper#25
            << Install
            << "Performing Push Install\n/Users/xxy/apk/tools/v1.0.4.apk: 1 file pushed. 7.1 MB/s "
               "(4676331 bytes in 0.625s)\nWARNING: linker: app_process has text relocations. This "
               "is wasting memory and is a security risk. Please fix.\nWARNING: linker: app_process "
               "has text relocations. This is wasting memory and is a security risk. Please fix.\n"
               "\tpkg: /data/local/tmp/v1.0.4.apk\nFailure [INSTALL_FAILED_OLDER_SDK]\n"
            << 0 << Refused << PackageManager << "INSTALL_FAILED_OLDER_SDK";
        QTest::newRow("install: head unit over Wi-Fi, Failure with status 0") // jersacct/2016PilotOneClick#1
            << Install
            << "[100%] /data/local/tmp/com.google.android.apps.maps_9.33.1-933102112_minAPI17"
               "(armeabi-v7a)(213,240dpi)_apkmirror.com.apk\n\tpkg: /data/local/tmp/"
               "com.google.android.apps.maps_9.33.1-933102112_minAPI17(armeabi-v7a)(213,240dpi)_"
               "apkmirror.com.apk\nFailure [INSTALL_FAILED_INTERNAL_ERROR]\n"
            << 0 << Refused << PackageManager << "INSTALL_FAILED_INTERNAL_ERROR";
        QTest::newRow("install: push progress elided") // jitsi/jitsi-maven-repository#4
            << Install
            << "./app-debug.apk...d. 4.8 MB/s (33011501 bytes in 6.544s)\n\tpkg: "
               "/data/local/tmp/app-debug.apk\nFailure [INSTALL_FAILED_TEST_ONLY]\n"
            << 0 << Refused << PackageManager << "INSTALL_FAILED_TEST_ONLY";
        QTest::newRow("install: raw vendor code, status 0") // Marocco2/AM-GApps-Tool#1
            << Install << "Failure [INSTALL_FAILED_(-2147009274)]\n" << 0 << Refused
            << PackageManager << "INSTALL_FAILED_(-2147009274)";
        QTest::newRow("install: status 0 and no word of success") // the status alone says nothing
            << Install << "Performing Push Install\n" << 0 << Unknown << Other << none;

        // adb install -r: the unit or the way to it.
        QTest::newRow("install: package service not up yet") // ViRb3/magisk-frida#13
            << Install << "Performing Streamed Install\nadb: failed to install .apk: cmd: Can't "
                          "find service: package\n"
            << 1 << UnitStarting << Other << none;
        QTest::newRow("install: push to a unit still starting") // appium/appium#10842
            << Install << "Performing Push Install\n\tpkg: /data/local/tmp/app.apk\nError: Could not "
                          "access the Package Manager.  Is the system running?\n"
            << 0 << UnitStarting << Other << none;
        QTest::newRow("install: serial not found") // 29.0.6
            << Install << "Performing Push Install\nadb: error: failed to get feature set: device "
                          "'ABC123' not found\nerror: device 'ABC123' not found\n"
            << 255 << UnitLost << Other << none;
        QTest::newRow("install: offline") // 29.0.6
            << Install << "Performing Push Install\nadb: error: failed to get feature set: device "
                          "offline\nerror: device offline\n"
            << 255 << UnitLost << Other << none;
        QTest::newRow("install: unauthorized") // Genymobile/gnirehtet#202
            << Install << "adb: connect error for write: " + unauthorized << 1 << UnitLost << Other
            << none;
        QTest::newRow("install: two units of one serial") // Genymobile/scrcpy#485 shape
            << Install << "Performing Push Install\nadb: error: failed to get feature set: more "
                          "than one device/emulator\nerror: more than one device/emulator\n"
            << 255 << SerialShared << Other << none;

        // adb uninstall.
        QTest::newRow("uninstall: Success") // esafirm/gadb#7
            << Uninstall << "Success\n" << 0 << Done << Other << none;
        QTest::newRow("uninstall: internal error (not installed, or a system app)") // rom1v/sndcpy#64
            << Uninstall << "Failure [DELETE_FAILED_INTERNAL_ERROR]\n" << 1 << Refused
            << PackageManager << "DELETE_FAILED_INTERNAL_ERROR";
        QTest::newRow("uninstall: internal error with status 0, old unit") // adb-protocol: no shell v2
            << Uninstall << "Failure [DELETE_FAILED_INTERNAL_ERROR]\r\n" << 0 << Refused
            << PackageManager << "DELETE_FAILED_INTERNAL_ERROR";
        QTest::newRow("uninstall: device administrator, status 0") // DeviceFarmer/adbkit PR #513
            << Uninstall << "Failure [DELETE_FAILED_DEVICE_POLICY_MANAGER]\n" << 0 << Refused
            << PackageManager << "DELETE_FAILED_DEVICE_POLICY_MANAGER";
        QTest::newRow("uninstall: not installed, newer Android") // wording from source
            << Uninstall << "Failure [not installed for 0]\n" << 1 << Refused << NotInstalled
            << "not installed for 0";
        QTest::newRow("uninstall: not installed, Android 6") // 0x192/universal-android-debloater#928
            << Uninstall << " -> Failure - not installed for 0\n" << 0 << Refused << NotInstalled
            << "not installed for 0";
        QTest::newRow("uninstall: stack trace for an unknown package") // rom1v/sndcpy#184
            << Uninstall
            << "Exception occurred while executing:\njava.lang.IllegalArgumentException: Unknown "
               "package: com.rom1v.sndcpy\n        at com.android.server.pm.Settings.isOrphaned"
               "(Settings.java:4364)\n        at com.android.server.pm.PackageManagerService."
               "deletePackageVersioned(PackageManagerService.java:18314)\n"
            << 1 << Refused << NotInstalled << none;
        QTest::newRow("uninstall: unit gone, client waiting") // 29.0.6, ended by a timeout
            << Uninstall << "error: device 'ABC123' not found\n- waiting for device -\n" << 124
            << UnitLost << Other << none;

        // settings put secure (the activation's writes, the removal's write).
        QTest::newRow("settings put: silent success") // real-outputs 2.5
            << SettingWrite << "" << 0 << Done << Other << none;
        QTest::newRow("settings put: refused with status 0, old unit") // whyakari/TermuxDisableProcces#1
            << SettingWrite
            << "Exception occurred while executing 'put':\njava.lang.SecurityException: Permission "
               "denial: writing to settings requires:android.permission.WRITE_SECURE_SETTINGS\n"
               "        at com.android.providers.settings.SettingsProvider.enforceWritePermission"
               "(SettingsProvider.java:2272)\n"
            << 0 << Refused << PermissionDenied << none;
        QTest::newRow("settings put: refused, older form, status 255") // Genymobile/gnirehtet#264
            << SettingWrite
            << "Security exception: Permission denial: writing to settings "
               "requires:android.permission.WRITE_SECURE_SETTINGS\n"
            << 255 << Refused << PermissionDenied << none;
        QTest::newRow("settings put: refused, Android 14") // appium/appium#20324
            << SettingWrite
            << "java.lang.SecurityException: Permission denial, must have one of: "
               "[android.permission.WRITE_SECURE_SETTINGS]\n"
            << 1 << Refused << PermissionDenied << none;
        QTest::newRow("settings put: settings service not up") // ReactiveCircus/android-emulator-runner#178
            << SettingWrite << "cmd: Can't find service: settings\n" << 20 << UnitStarting
            << Other << none;
        QTest::newRow("settings put: list too long for an old unit") // adb-protocol: 5000 characters
            << SettingWrite << "error: shell command too long\n" << 1 << Refused << CommandTooLong
            << none;
        QTest::newRow("settings put: settings call failed, status 0") // termux/termux-packages#2138
            << SettingWrite << "cmd: Failure calling service settings: Failed transaction (2147483646)\n"
            << 0 << Unknown << Other << none;
        QTest::newRow("settings put: linker warning, status 0") // WrBug/DeveloperHelper#25
            << SettingWrite
            << "WARNING: linker: app_process has text relocations. This is wasting memory and is a "
               "security risk. Please fix.\n"
            << 0 << Done << Other << none;
        QTest::newRow("settings put: connection torn down") // MasterDevX/Termux-ADB#58
            << SettingWrite << "error: closed\n" << 1 << UnitLost << Other << none;

        // settings get secure.
        QTest::newRow("settings get: unset") // Crealivity/DPTV-Cursor#1
            << SettingRead << "null\n" << 0 << Done << Other << none;
        QTest::newRow("settings get: the switch") << SettingRead << "1\n" << 0 << Done << Other << none;
        QTest::newRow("settings get: settings service not up") // android-emulator-runner#178
            << SettingRead << "cmd: Can't find service: settings\n" << 20 << UnitStarting << Other
            << none;
        QTest::newRow("settings get: unauthorized") // MasterDevX/Termux-ADB#13
            << SettingRead << "error: " + unauthorized << 1 << UnitLost << Other << none;
        QTest::newRow("settings get: newer client, offline") // amrsa1/Android-Emulator-image#27
            << SettingRead << "adb: device offline\n" << 1 << UnitLost << Other << none;
        QTest::newRow("settings get: newer client, two of one serial") // zai-org/Open-AutoGLM#308
            << SettingRead << "adb.exe: more than one device/emulator\n" << 1 << SerialShared
            << Other << none;
        QTest::newRow("settings get: still authorizing") // flutter/flutter#27456
            << SettingRead << "error: device still authorizing\n" << 1 << UnitLost << Other << none;

        // getprop, wm.
        QTest::newRow("getprop: value") // sole/aafm#23
            << Property << "GT-P7510\n" << 0 << Done << Other << none;
        QTest::newRow("getprop: a marketing release") // real-outputs 6.1 (8.1 build)
            << Property << "9.1\n" << 0 << Done << Other << none;
        QTest::newRow("getprop: unset") << Property << "\n" << 0 << Done << Other << none;
        QTest::newRow("getprop: busybox without the applet") // quamotion/madb#6
            << Property << "getprop: applet not found\n" << 0 << Refused << ShellComplaint << none;
        QTest::newRow("getprop: no device") // 29.0.6
            << Property << "error: no devices/emulators found\n" << 1 << UnitLost << Other << none;
        QTest::newRow("getprop: two units of one serial") // 29.0.6 / adb-protocol
            << Property << "error: more than one device/emulator\n" << 1 << SerialShared << Other
            << none;
        QTest::newRow("getprop: another server in the way") // 29.0.6, port held by a stranger
            << Property << "error: protocol fault (couldn't read status): Connection reset by peer\n"
            << 1 << UnitLost << Other << none;
        QTest::newRow("wm size: override line") // WindowManagerShellCommand template
            << WindowMetric << "Physical size: 1080x1920\nOverride size: 720x1280\n" << 0 << Done
            << Other << none;
        QTest::newRow("wm size: permission") // Genymobile/gnirehtet PR #368
            << WindowMetric
            << "Exception occurred while executing 'size':\njava.lang.SecurityException: Must hold "
               "permission android.permission.WRITE_SECURE_SETTINGS\n"
            << 0 << Refused << PermissionDenied << none;

        // pm path.
        QTest::newRow("pm path: split APKs") // openatx/adbutils PR #91
            << PackagePath
            << "package:/data/app/~~kk1svdk5INu5m4M4-QsY2g==/com.viewer.comicscreen-"
               "PWjfAUbzQksNJTP1RBzzAg==/base.apk\npackage:/data/app/~~kk1svdk5INu5m4M4-QsY2g==/"
               "com.viewer.comicscreen-PWjfAUbzQksNJTP1RBzzAg==/split_config.arm64_v8a.apk\n"
            << 0 << Done << Other << none;
        QTest::newRow("pm path: not installed, status 1") // flutter/flutter PR #3840
            << PackagePath << "" << 1 << Done << Other << none;
        QTest::newRow("pm path: not installed, old unit") << PackagePath << "" << 0 << Done << Other
                                                          << none;
        QTest::newRow("pm path: package manager not up") // appium/appium#10842
            << PackagePath << "Error: Could not access the Package Manager.  Is the system running?\n"
            << 1 << UnitStarting << Other << none;
        QTest::newRow("pm path: failed transaction") // termux/termux-packages#8218
            << PackagePath << "cmd: Failure calling service package: Failed transaction (2147483646)\n"
            << 1 << Refused << Other << none;

        // monkey (the launch).
        QTest::newRow("monkey: started, wrapper echoing its arguments") // AirTest_MobileAuto_WZRY
            << Launch
            << "  bash arg: -p\n  bash arg: com.tencent.tmgp.sgame\n  bash arg: -c\n  bash arg: "
               "android.intent.category.LAUNCHER\n  bash arg: 1\nEvents injected: 1\n## Network "
               "stats: elapsed time=4ms (0ms mobile, 0ms wifi, 4ms not connected)\n"
            << 0 << Done << Other << none;
        QTest::newRow("monkey: no physical keys") // AirTest_MobileAuto_WZRY
            << Launch << "** SYS_KEYS has no physical keys but with factor 2.0%.\n" << 251 << Refused
            << NotLaunched << none;
        QTest::newRow("monkey: no physical keys, status 0, old unit")
            << Launch << "** SYS_KEYS has no physical keys but with factor 2.0%.\n" << 0 << Refused
            << NotLaunched << none;
        QTest::newRow("monkey: no activity") // bytedance/Fastbot_Android#229
            << Launch << "** No activities found to run, monkey aborted.\n" << 252 << Refused
            << NotLaunched << none;

        // adb connect: status 0 whatever happened (29.0.6).
        QTest::newRow("connect: connected") // FauxFaux/PuTTYTray#82
            << Connect << "connected to 192.168.1.120:5555\n" << 0 << Done << Other << none;
        QTest::newRow("connect: after a version mismatch") // ionic-team/native-run#22
            << Connect
            << "adb server version (41) doesn't match this client (39); killing...\n* daemon "
               "started successfully\nconnected to 192.168.0.3:5555\n"
            << 0 << Done << Other << none;
        QTest::newRow("connect: refused, status 0") // 29.0.6
            << Connect << "failed to connect to '127.0.0.1:5999': Connection refused\n" << 0
            << Refused << Other << none;
        QTest::newRow("connect: awaiting the unit's confirmation") // dwaan/homebridge-adb#71
            << Connect << "failed to authenticate to 192.168.1.6:5555\n" << 0 << Refused << Other
            << none;

        // adb devices.
        QTest::newRow("devices: empty") // 29.0.6
            << Listing << "List of devices attached\n\n" << 0 << Done << Other << none;
        QTest::newRow("devices: server port held by a stranger") // 29.0.6
            << Listing
            << "adb: failed to check server version: protocol fault (couldn't read status): "
               "Connection reset by peer\n"
            << 1 << Unknown << Other << none;
        QTest::newRow("devices: old client, header before the failure") // mzlogin/awesome-adb#79
            << Listing
            << "List of devices attached\n* daemon not running; starting now at tcp:5037\nADB "
               "server didn't ACK\n* failed to start daemon\nerror: cannot connect to daemon\n"
            << 1 << Unknown << Other << none;

        QTest::newRow("devices: client killed halfway through the listing") // hostile answers
            << Listing << "List of devices attached\nPH1\tunauth" << -1 << Done << Other << none;

        // The runner's own: the tool could not start, the work was stopped.
        QTest::newRow("tool not started") << SettingWrite << "No such file or directory" << -1
                                          << Unknown << Other << none;
    }
    void realAnswers()
    {
        QFETCH(UnitCommand, command);
        QFETCH(QString, output);
        QFETCH(int, status);
        QFETCH(UnitVerdict, verdict);
        QFETCH(RefusalReason, reason);
        QFETCH(QString, code);

        const UnitAnswer answer = readUnitAnswer(command, CommandResult{status, output});
        QCOMPARE(answer.verdict, verdict);
        QCOMPARE(answer.reason, reason);
        QCOMPARE(answer.code, code);
        // A refusal carries the unit's own words for the log.
        if (verdict == UnitVerdict::Refused)
            QVERIFY(!answer.words.isEmpty());
    }

    // Bytes that are not text say nothing, whatever the status.
    void answerThatIsNotText()
    {
        for (UnitCommand command : {UnitCommand::Install, UnitCommand::SettingRead,
                                    UnitCommand::PackagePath, UnitCommand::Uninstall}) {
            const UnitAnswer answer = readUnitAnswer(command, CommandResult{0, QString(), false});
            QCOMPARE(answer.verdict, UnitVerdict::Unknown);
        }
    }

    // A done read hands its value on, trimmed; a connect, what it did.
    void wordsAndConnectOutcome()
    {
        QCOMPARE(readUnitAnswer(UnitCommand::SettingRead, {0, QStringLiteral(" a.b/.C\r\n")}).words,
                 QStringLiteral("a.b/.C"));
        QCOMPARE(readUnitAnswer(UnitCommand::Connect,
                                {0, QStringLiteral("already connected to 192.168.120.136:5555\n")})
                     .connect,
                 ConnectOutcome::AlreadyConnected);
        QCOMPARE(readUnitAnswer(UnitCommand::Connect, {0, QStringLiteral("failed to connect to 127.0.0.1:5601\n")})
                     .connect,
                 ConnectOutcome::Unreachable);
    }
};

QTEST_APPLESS_MAIN(UnitAnswerTest)
#include "tst_unit_answer.moc"
