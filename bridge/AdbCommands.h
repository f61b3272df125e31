#pragma once

#include <QString>
#include <QStringList>

// Every argument vector that the installer hands to adb is spelled here, once.
// S is the device's serial; it goes to the host tool as an argument of its own and never
// reaches a shell. Words that go to the device's shell are quoted by deviceShell.
namespace AdbCommands {

inline const QString kEnabledServicesSetting = QStringLiteral("enabled_accessibility_services");
inline const QString kAccessibilitySwitchSetting = QStringLiteral("accessibility_enabled");
inline const QString kLauncherCategory = QStringLiteral("android.intent.category.LAUNCHER");

QStringList startServer();
QStringList listDevices();
// Keeps running and prints every listing the server sends (see DeviceTrackStream).
QStringList trackDevices();
// Stops the server; sent only to a server that the installer's own start-server started.
QStringList killServer();

// Connects the server to a unit in network debugging mode at ADDRESS (HOST:PORT, checked
// by checkNetworkAddress). Exits with 0 whatever happens: ConnectOutcome reads its words.
QStringList connectUnit(const QString &address);
// Ends the server's connection to ADDRESS, and only that one: without an address, adb drops
// every network unit of the server, other programs' too, so there is no such command here.
QStringList disconnectUnit(const QString &address);

// What start-server prints, on its standard error, when this very call started the server:
// the only sign of it. A server already running gets no word at all.
inline const QString kServerStartedNotice = QStringLiteral("daemon started successfully");

// "-s", S, "shell", then the words, each quoted for the device's shell where needed.
QStringList deviceShell(const QString &serial, const QStringList &words);

// Device words (to be passed through deviceShell or the shell helper).
QStringList getPropertyWords(const QString &key);
QStringList windowSizeWords();
QStringList windowDensityWords();
QStringList packagePathWords(const QString &package);
QStringList secureSettingGetWords(const QString &name);

// Complete vectors for commands whose status is used.
QStringList installPackage(const QString &serial, const QString &apkPath);
QStringList secureSettingPut(const QString &serial, const QString &name, const QString &value);
QStringList launchPackage(const QString &serial, const QString &package);
// Removes the package from the unit. The client runs "cmd package uninstall" (units with the
// cmd service) or "pm uninstall" in the unit's shell and quotes the package name itself.
QStringList uninstallPackage(const QString &serial, const QString &package);

} // namespace AdbCommands
