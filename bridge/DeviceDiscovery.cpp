#include "bridge/DeviceDiscovery.h"

#include "bridge/AdbCommands.h"
#include "bridge/DeviceListing.h"
#include "bridge/OtherServerRefusal.h"
#include "bridge/OutputParsing.h"
#include "bridge/ServiceList.h"
#include "bridge/TextRules.h"

#include <algorithm>

bool packagePathShowsInstalled(const QString &answer)
{
    const QStringList lines = splitLines(answer);
    return std::any_of(lines.begin(), lines.end(), [](const QString &line) {
        return line.startsWith(QStringLiteral("package:"));
    });
}

ScanResult scanDevices(CommandRunner &gate, const QString &package, const QString &service)
{
    // The server on the port may be replaced by another program's, of another version, between
    // any two commands: the gate refuses the rest, and what the scan read from the refusals is
    // no unit's answer ("Не установлен" for a unit that holds the app). The scan then shows that
    // server, as one refused before its first command does.
    StopAtOtherServer runner(gate);
    const auto refusedScan = [&runner]() -> std::optional<ScanResult> {
        if (const std::optional<int> other = runner.otherServerVersion()) {
            ScanResult refused;
            refused.otherServerVersion = other;
            return refused;
        }
        return std::nullopt;
    };
    ScanResult result;
    result.startedServer =
        runner.run(AdbCommands::startServer()).output.contains(AdbCommands::kServerStartedNotice);
    result.listed = parseDeviceListing(runner.run(AdbCommands::listDevices()).output);
    if (std::optional<ScanResult> refused = refusedScan())
        return *refused;

    for (const DeviceInfo &listed : std::as_const(result.listed)) {
        if (listed.state != kReadyState)
            continue;
        DeviceInfo device = listed;
        const QString &serial = device.serial;
        device.manufacturer = property(runner, serial, QStringLiteral("ro.product.manufacturer"));
        device.model = property(runner, serial, QStringLiteral("ro.product.model"));
        device.android = property(runner, serial, QStringLiteral("ro.build.version.release"));
        device.sdk = property(runner, serial, QStringLiteral("ro.build.version.sdk"));
        device.build = property(runner, serial, QStringLiteral("ro.build.display.id"));
        device.size = lastValue(shell(runner, serial, AdbCommands::windowSizeWords()));
        device.density = lastValue(shell(runner, serial, AdbCommands::windowDensityWords()));
        device.installed = packagePathShowsInstalled(
            shell(runner, serial, AdbCommands::packagePathWords(package)));
        const QString services = shell(
            runner, serial, AdbCommands::secureSettingGetWords(AdbCommands::kEnabledServicesSetting));
        const QString accessibilitySwitch = shell(
            runner, serial,
            AdbCommands::secureSettingGetWords(AdbCommands::kAccessibilitySwitchSetting));
        device.active = serviceIsActive(services, accessibilitySwitch, service);
        if (std::optional<ScanResult> refused = refusedScan())
            return *refused;
        result.ready.append(device);
    }
    return result;
}
