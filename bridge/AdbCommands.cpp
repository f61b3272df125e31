#include "bridge/AdbCommands.h"

#include "bridge/DeviceWordQuoting.h"

namespace AdbCommands {

QStringList startServer()
{
    return {QStringLiteral("start-server")};
}

QStringList listDevices()
{
    return {QStringLiteral("devices")};
}

QStringList trackDevices()
{
    return {QStringLiteral("track-devices")};
}

QStringList killServer()
{
    return {QStringLiteral("kill-server")};
}

QStringList connectUnit(const QString &address)
{
    return {QStringLiteral("connect"), address};
}

QStringList disconnectUnit(const QString &address)
{
    return {QStringLiteral("disconnect"), address};
}

QStringList deviceShell(const QString &serial, const QStringList &words)
{
    // The serial comes from the device listing, so from outside. It is one argument of its own
    // right after "-s", which adb always takes as the serial (even one that starts with "-"),
    // and it never reaches a shell. The words do reach the device's shell: each is quoted.
    return QStringList{QStringLiteral("-s"), serial, QStringLiteral("shell")}
           + quotedDeviceWords(words);
}

QStringList getPropertyWords(const QString &key)
{
    return {QStringLiteral("getprop"), key};
}

QStringList windowSizeWords()
{
    return {QStringLiteral("wm"), QStringLiteral("size")};
}

QStringList windowDensityWords()
{
    return {QStringLiteral("wm"), QStringLiteral("density")};
}

QStringList packagePathWords(const QString &package)
{
    return {QStringLiteral("pm"), QStringLiteral("path"), package};
}

QStringList secureSettingGetWords(const QString &name)
{
    return {QStringLiteral("settings"), QStringLiteral("get"), QStringLiteral("secure"), name};
}

QStringList installPackage(const QString &serial, const QString &apkPath)
{
    // The path is a local file for the host tool, not a device word: adb itself quotes what
    // it sends on.
    return {QStringLiteral("-s"), serial, QStringLiteral("install"), QStringLiteral("-r"),
            apkPath};
}

QStringList secureSettingPut(const QString &serial, const QString &name, const QString &value)
{
    return deviceShell(serial, {QStringLiteral("settings"), QStringLiteral("put"),
                                QStringLiteral("secure"), name, value});
}

QStringList launchPackage(const QString &serial, const QString &package)
{
    // Without "--pct-syskeys 0" monkey gives 2 % of its events to system keys and, on a unit
    // that reports no physical keys (head units, most of them), aborts before starting
    // anything: "** SYS_KEYS has no physical keys but with factor 2.0%."
    return deviceShell(serial, {QStringLiteral("monkey"), QStringLiteral("--pct-syskeys"),
                                QStringLiteral("0"), QStringLiteral("-p"), package,
                                QStringLiteral("-c"), kLauncherCategory, QStringLiteral("1")});
}

QStringList uninstallPackage(const QString &serial, const QString &package)
{
    return {QStringLiteral("-s"), serial, QStringLiteral("uninstall"), package};
}

} // namespace AdbCommands
