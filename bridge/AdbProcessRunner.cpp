#include "bridge/AdbProcessRunner.h"

#include <QProcess>
#include <QStringDecoder>

#include <utility>

namespace {

// How long one wait lasts before the stop flag is looked at again.
constexpr int kWaitSliceMs = 50;

QString decodedStrictUtf8(const QByteArray &bytes, bool *valid)
{
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    *valid = !decoder.hasError();
    return text;
}

} // namespace

AdbProcessRunner::AdbProcessRunner(QString toolPath, WorkStopFlag stopFlag)
    : m_toolPath(std::move(toolPath)), m_stopFlag(std::move(stopFlag))
{
}

CommandResult AdbProcessRunner::run(const QStringList &arguments)
{
    if (m_stopFlag && m_stopFlag->load())
        return {-1, QString::fromLatin1(kWorkStoppedOutput)};

    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // `adb shell` forwards its standard input to the device: the device's shell must never
    // get the terminal (or anything else) that the installer was started with.
    process.setStandardInputFile(QProcess::nullDevice());
    // The tool is the one in the resource directory, never looked up on a search path. The
    // arguments go to it as an argument vector: no host shell sees them, so a serial or a
    // settings value from a device cannot change what runs on this computer.
    process.start(m_toolPath, arguments, QIODevice::ReadOnly);
    if (!process.waitForStarted(-1))
        return {-1, process.errorString()};

    // QProcess reads the pipe into its own buffer while it waits, so a tool that writes more
    // than the pipe holds is never left blocked.
    QByteArray bytes;
    while (!process.waitForFinished(kWaitSliceMs)) {
        bytes += process.readAll();
        if (process.state() == QProcess::NotRunning)
            break;
        if (m_stopFlag && m_stopFlag->load()) {
            process.kill();
            process.waitForFinished(-1);
            return {-1, QString::fromLatin1(kWorkStoppedOutput)};
        }
    }
    bytes += process.readAll();

    CommandResult result;
    if (process.exitStatus() == QProcess::CrashExit) {
        // Killed by a signal: never a success, whatever number Qt reports.
        result.status = process.exitCode() != 0 ? process.exitCode() : -1;
    } else {
        result.status = process.exitCode();
    }
    bool valid = false;
    QString text = decodedStrictUtf8(bytes, &valid);
    if (valid)
        result.output = std::move(text);
    return result;
}
