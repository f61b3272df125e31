#include "bridge/DeviceDiscovery.h"

#include "bridge/AdbCommands.h"
#include "bridge/DeviceListing.h"
#include "bridge/OtherServerRefusal.h"
#include "bridge/OutputParsing.h"
#include "bridge/ServiceList.h"
#include "bridge/TextRules.h"
#include "bridge/UnitAnswer.h"

#include <algorithm>
#include <optional>

bool packagePathShowsInstalled(const QString &answer)
{
    const QStringList lines = splitLines(answer);
    return std::any_of(lines.begin(), lines.end(), [](const QString &line) {
        return line.startsWith(QStringLiteral("package:"));
    });
}

namespace {

// The reads of one unit, each through the reader of the unit's answers. Two units of one serial
// end the reading at their first answer: every further command would meet the same wall. A
// unit still starting is read to the end (its properties answer early), but what its services
// said is not taken for what it holds.
class UnitReading
{
public:
    UnitReading(CommandRunner &runner, DeviceInfo &device) : m_runner(runner), m_device(device) {}

    std::optional<UnitAnswer> ask(UnitCommand command, const QStringList &words)
    {
        if (m_device.condition == UnitCondition::SerialShared)
            return std::nullopt;
        const UnitAnswer answer =
            askUnit(m_runner, command, AdbCommands::deviceShell(m_device.serial, words));
        if (answer.verdict == UnitVerdict::SerialShared) {
            m_device.condition = UnitCondition::SerialShared;
            return std::nullopt;
        }
        if (answer.verdict == UnitVerdict::UnitStarting)
            m_device.condition = UnitCondition::Starting;
        return answer;
    }

    QString property(const QString &key)
    {
        const std::optional<UnitAnswer> answer = ask(UnitCommand::Property, AdbCommands::getPropertyWords(key));
        return answer ? propertyFromAnswer(answer->words, key) : kMissingValue;
    }

    QString metric(const QStringList &words)
    {
        const std::optional<UnitAnswer> answer = ask(UnitCommand::WindowMetric, words);
        return answer ? lastValue(answer->words) : kMissingValue;
    }

private:
    CommandRunner &m_runner;
    DeviceInfo &m_device;
};

} // namespace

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
    // A listing the client could not get (its complaint about the server) lists nothing.
    const CommandResult listing = runner.run(AdbCommands::listDevices());
    if (readUnitAnswer(UnitCommand::Listing, listing).done())
        result.listed = parseDeviceListing(listing.output);

    QStringList serials;
    for (const DeviceInfo &listed : std::as_const(result.listed))
        serials.append(listed.serial);
    if (std::optional<ScanResult> refused = refusedScan())
        return *refused;

    for (const DeviceInfo &listed : std::as_const(result.listed)) {
        if (listed.state != kReadyState)
            continue;
        DeviceInfo device = listed;
        const QString &serial = device.serial;
        // adb addresses a unit by its serial alone: of two listed under one, whatever their
        // states, neither can be reached. They are shown once, and nothing is run.
        if (serials.count(serial) > 1) {
            const bool shownAlready =
                std::any_of(result.ready.begin(), result.ready.end(),
                            [&serial](const DeviceInfo &ready) { return ready.serial == serial; });
            if (!shownAlready) {
                device.condition = UnitCondition::SerialShared;
                result.ready.append(device);
            }
            continue;
        }
        UnitReading reading(runner, device);
        device.manufacturer = reading.property(QStringLiteral("ro.product.manufacturer"));
        device.model = reading.property(QStringLiteral("ro.product.model"));
        device.android = reading.property(QStringLiteral("ro.build.version.release"));
        device.sdk = reading.property(QStringLiteral("ro.build.version.sdk"));
        device.build = reading.property(QStringLiteral("ro.build.display.id"));
        device.size = reading.metric(AdbCommands::windowSizeWords());
        device.density = reading.metric(AdbCommands::windowDensityWords());
        const std::optional<UnitAnswer> path =
            reading.ask(UnitCommand::PackagePath, AdbCommands::packagePathWords(package));
        device.installed = path && path->done() && packagePathShowsInstalled(path->words);
        const std::optional<UnitAnswer> services = reading.ask(
            UnitCommand::SettingRead, AdbCommands::secureSettingGetWords(AdbCommands::kEnabledServicesSetting));
        const std::optional<UnitAnswer> accessibilitySwitch = reading.ask(
            UnitCommand::SettingRead, AdbCommands::secureSettingGetWords(AdbCommands::kAccessibilitySwitchSetting));
        device.active = services && accessibilitySwitch && services->done() && accessibilitySwitch->done()
                        && serviceIsActive(services->words, accessibilitySwitch->words, service);
        if (std::optional<ScanResult> refused = refusedScan())
            return *refused;
        // A unit still starting holds what it holds: the answers of its services said nothing.
        if (device.condition != UnitCondition::Ready) {
            device.installed = false;
            device.active = false;
        }
        result.ready.append(device);
    }
    return result;
}
