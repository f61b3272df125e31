// The state of one simulated device (a car head unit or a phone): what it
// reports, what is installed on it, and the faults it has been told to show.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace headunit_sim {

struct InstalledPackage
{
    QString sha256;     // digest of the last installed APK; empty when preinstalled
    qint64 size = 0;    // byte count of that APK
    int installs = 0;   // successful installs seen by the simulator
    qint64 versionCode = 0; // the installed APK's versionCode; 0 when preinstalled
    QString signer;         // SHA-256 of its signer's certificate; empty when preinstalled
    // It has a launcher activity for monkey to start (a preinstalled package is taken to have
    // one).
    bool launchable = true;
};

struct PushedFile
{
    QByteArray data;
    quint32 mode = 0100644;
    quint32 mtime = 0;
    // SHA-256 (hex) of data, taken once when the file is stored: the record repeats it after
    // every request, and digesting every pushed file each time made each request cost more
    // as files were pushed.
    QString sha256;

    static PushedFile make(QByteArray bytes, quint32 mode, quint32 mtime);
};

struct UnitFaults
{
    // Text inside "Failure [...]" for installs; empty means installs succeed.
    QString installFailure;
    // How many installs fail before they start to succeed; 0 means all fail.
    int installFailureCount = 0;
    // Message printed to stderr when "settings put" is refused; empty means
    // writes succeed.
    QString settingsPutError;
    // Setting names the refusal applies to; empty means every name.
    QStringList settingsPutErrorKeys;
    // Text inside "Failure [...]" for uninstalls of an installed package, as the package
    // manager refuses them: "DELETE_FAILED_DEVICE_POLICY_MANAGER" (a device administrator
    // holds the app), "DELETE_FAILED_USER_RESTRICTED" (a user restriction forbids removing
    // apps). Empty means uninstalls succeed.
    QString uninstallFailure;
    // The unit disappears once it has served this many device commands
    // (0 = never).
    int vanishAfterCommands = 0;
    // Delay before the answer of every device command, in milliseconds.
    int delayMs = 0;
};

struct InstallOutcome
{
    bool success = false;
    QString packageName;
    QString line; // "Success" or "Failure [...]", without newline
};

class HeadUnit
{
public:
    // Builds a unit from its configuration object; returns false and fills
    // *error when a field has the wrong type or value.
    static bool fromJson(const QJsonObject &obj, HeadUnit *unit, QString *error);

    // The states a unit can be in: device, unauthorized, offline, authorizing, connecting.
    static bool isKnownState(const QString &state);

    // The unit as written to the record file.
    QJsonObject toRecordJson() const;

    bool hasFeature(const QString &name) const { return features.contains(name); }
    bool isOnline() const { return state == QLatin1String("device"); }

    // Counts one device command; the unit vanishes after the configured number of commands
    // since it was last plugged in.
    void countCommand();

    // Plugged in (listed, reachable) with the given transport id, or unplugged.
    void plugIn(quint64 newTransportId);
    void unplug() { present = false; }

    // Installs an APK image as a unit's package manager does: refused with a unit's words when
    // it is not a zip, has no binary manifest, or needs a newer API than the unit's; otherwise
    // registered under the package its manifest names. The injected install fault comes first.
    InstallOutcome install(const QByteArray &apk);

    // ro.build.version.sdk, when the unit is configured with one.
    std::optional<int> apiLevel() const;

    QString productName() const;
    QString modelName() const;
    QString deviceName() const;
    // What the unit's adb daemon says in its CNXN: its product, model and device, and its
    // features.
    QByteArray banner() const;

    QString serial;
    QString state = QStringLiteral("device");
    QStringList features{QStringLiteral("shell_v2"), QStringLiteral("cmd")};
    quint64 transportId = 0;
    QMap<QString, QString> properties;
    QString wmSize;
    QString wmDensity;
    // The package a test expects an install to register; the simulator registers the one the
    // APK's manifest names, and only writes this into the record beside it.
    QString installPackage = QStringLiteral("com.example.app");
    // The unit's TCP port on 127.0.0.1 when the simulator plays the units (0: a free one).
    int port = 0;
    // «Отладка по Wi-Fi» (Android 11 and newer), playing the units: the unit pairs by code on a
    // pairing port of its own (WirelessDebugging). pairingCode: the code its dialog shows each
    // time it opens (empty: six random digits each time).
    bool wirelessDebugging = false;
    QString pairingCode;
    QMap<QString, InstalledPackage> packages;
    QMap<QString, QMap<QString, QString>> settings; // namespace -> name -> value
    QStringList launches;
    // The unit has hardware keys. A head unit has none, and monkey then refuses to run with its
    // default share of system key events ("** SYS_KEYS has no physical keys but with factor
    // 2.0%.") unless it is given --pct-syskeys 0.
    bool hardwareKeys = true;
    // The unit is still starting: its system services are not up, and the tools that need them
    // answer as such a unit's do, until the ready command.
    bool starting = false;
    // The unit profile it was configured from (UnitProfiles.h), for the record; empty when none.
    QString profile;
    QMap<QString, PushedFile> files;
    UnitFaults faults;

    int commands = 0;
    int commandsWhenPlugged = 0;
    int installAttempts = 0;
    // Plugged in: listed by host:devices and reachable. False for a unit configured with
    // "plugged": false, after the unplug command, and once the unit has vanished.
    bool present = true;

private:
    QString stagedApkPath() const;
    QString refusal(const QString &code, const QString &message) const;
};

} // namespace headunit_sim
