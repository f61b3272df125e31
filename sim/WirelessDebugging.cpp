/*
 * Plays a unit's wireless debugging by running two child processes of the pairing program, started
 * with fork and execv, each of which announces its port as its first stdout line. The pairing
 * child's later lines go to a CommandInput reader whose handler, onChildLine, records paired keys
 * and rewrites the keys file that the connect child is given through --keys. Every member after
 * m_fixedCode is shared under m_mutex, and the *Locked methods expect it held. closePairing has to
 * stop the reader before it takes the lock to reap the child. forgetPairings tells the connect
 * child through its stdin.
 */
#include "WirelessDebugging.h"

#include "CommandInput.h"

#include <QFile>
#include <QRandomGenerator>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace headunit_sim {
namespace {

// The limit applies to the wait for each byte, not to the whole line.
constexpr int kStartTimeoutMs = 10000;

// Reads the child's first line, "WORD <port>", byte by byte so that nothing after it is taken
// from the reader that follows. 0 when it does not come.
quint16 readAnnouncedPort(int fd, const QByteArray &word)
{
    QByteArray line;
    for (;;) {
        pollfd waiting{fd, POLLIN, 0};
        // Both a timeout (0) and a poll error (negative) count as no announcement.
        if (::poll(&waiting, 1, kStartTimeoutMs) <= 0)
            return 0;
        char c = 0;
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        // A read of 0 means the child closed its stdout before ending the line.
        if (n <= 0)
            return 0;
        if (c == '\n')
            break;
        line.append(c);
    }
    // With word "PAIRING", the line "PAIRING 40123" gives mid(8) = "40123", so the port is 40123,
    // while "PAIRING" alone or "PAIRINGX 1" gives 0.
    if (!line.startsWith(word + ' '))
        return 0;
    bool ok = false;
    const uint port = line.mid(word.size() + 1).toUInt(&ok);
    // Port 0 and numbers above 65535 both map to 0, so 0 always means failure to callers.
    return ok && port > 0 && port <= 65535 ? quint16(port) : 0;
}

} // namespace

WirelessDebugging::WirelessDebugging(QString serial, QString pairingProgram, QString fixedCode)
    : m_serial(std::move(serial)), m_program(std::move(pairingProgram)),
      m_fixedCode(std::move(fixedCode))
{
    // The file lives in a temporary folder that is removed with this object, and it is written
    // empty here so that the path exists before any child reads it.
    m_keysPath = m_keysDir.filePath(QStringLiteral("paired_keys"));
    std::lock_guard lock(m_mutex);
    writeKeysLocked();
}

WirelessDebugging::~WirelessDebugging()
{
    closePairing();
    std::lock_guard lock(m_mutex);
    // This is only positive once startConnectPort has forked, and it is still set when that child
    // announced no port.
    if (m_connectChild > 0) {
        // The connect port ends with its standard input.
        ::close(m_connectInput);
        ::kill(m_connectChild, SIGTERM);
        int status = 0;
        while (::waitpid(m_connectChild, &status, 0) < 0 && errno == EINTR) {
        }
        ::close(m_connectOutput);
    }
}

// Each call rewrites the file whole, with one key per line, and if the file cannot be opened it is
// left as it was.
void WirelessDebugging::writeKeysLocked()
{
    QFile file(m_keysPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    for (const QByteArray &key : m_pairedKeys)
        file.write(key + '\n');
}

QString WirelessDebugging::startConnectPort(quint16 unitPort)
{
    const QByteArray program = m_program.toLocal8Bit();
    const QByteArray portText = QByteArray::number(unitPort);
    const QByteArray keys = m_keysPath.toLocal8Bit();
    // argv points into program, portText and keys, so those byte arrays have to outlive the execv
    // call.
    std::vector<char *> argv{const_cast<char *>(program.constData()),
                             const_cast<char *>("--connect-port"),
                             const_cast<char *>(portText.constData()), const_cast<char *>("--keys"),
                             const_cast<char *>(keys.constData()), nullptr};
    int input[2];
    int output[2];
    // With O_CLOEXEC the exec'd child keeps only the ends dup2 places on its stdin and stdout,
    // because dup2 clears the flag on the copy.
    if (::pipe2(input, O_CLOEXEC) != 0)
        return QStringLiteral("cannot make a pipe for the connect port");
    if (::pipe2(output, O_CLOEXEC) != 0) {
        ::close(input[0]);
        ::close(input[1]);
        return QStringLiteral("cannot make a pipe for the connect port");
    }
    const pid_t child = ::fork();
    if (child < 0)
        return QStringLiteral("cannot start the connect port");
    // In the child, stdin reads the input pipe and stdout feeds the output pipe, and if exec fails
    // the child exits with 127, so the parent reads end-of-file and gets port 0.
    if (child == 0) {
        ::dup2(input[0], STDIN_FILENO);
        ::dup2(output[1], STDOUT_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(input[0]);
    ::close(output[1]);
    // This read happens without the lock, so it can block for up to the timeout for each byte.
    const quint16 port = readAnnouncedPort(output[0], "CONNECT");
    std::lock_guard lock(m_mutex);
    // The child and its descriptors are stored even when no port came, so the destructor still
    // closes, kills and reaps it.
    m_connectChild = child;
    m_connectInput = input[1];
    m_connectOutput = output[0];
    if (port == 0)
        return QStringLiteral("%1 did not open a connect port").arg(m_program);
    // The port is stored only on success, so connectAddress stays empty after a failure.
    m_connectPort = port;
    return {};
}

QString WirelessDebugging::connectAddress() const
{
    std::lock_guard lock(m_mutex);
    return m_connectPort == 0 ? QString() : QStringLiteral("127.0.0.1:%1").arg(m_connectPort);
}

QString WirelessDebugging::openPairing(bool closesMidway)
{
    // Closing first reaps any earlier pairing child, so at most one runs at a time and the old
    // port stops answering.
    closePairing();
    // bounded(1000000) gives a value from 0 to 999999, padded to six digits, so 42 becomes
    // "000042".
    const QString code = !m_fixedCode.isEmpty()
                             ? m_fixedCode
                             : QStringLiteral("%1").arg(QRandomGenerator::global()->bounded(1000000),
                                                        6, 10, QLatin1Char('0'));
    // Android's GUIDs for the pairing look like "adb-<serial>-<six characters>".
    const QByteArray guid = "adb-" + m_serial.toUtf8() + "-sim0p1";
    const QByteArray program = m_program.toLocal8Bit();
    const QByteArray codeBytes = code.toLatin1();
    std::vector<char *> argv{const_cast<char *>(program.constData()),
                             const_cast<char *>("--code"), const_cast<char *>(codeBytes.constData()),
                             const_cast<char *>("--guid"), const_cast<char *>(guid.constData())};
    // The optional flag has to be pushed before the terminating nullptr that execv needs.
    if (closesMidway)
        argv.push_back(const_cast<char *>("--closes-midway"));
    argv.push_back(nullptr);

    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0)
        return QStringLiteral("cannot make a pipe for the pairing dialog");
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(output[0]);
        ::close(output[1]);
        return QStringLiteral("cannot start the pairing dialog");
    }
    if (child == 0) {
        // Only async-signal-safe calls until exec.
        const int nothing = ::open("/dev/null", O_RDONLY);
        ::dup2(nothing, STDIN_FILENO);
        ::dup2(output[1], STDOUT_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(output[1]);
    const quint16 port = readAnnouncedPort(output[0], "PAIRING");
    std::lock_guard lock(m_mutex);
    m_child = child;
    m_childOutput = output[0];
    // On failure the child is killed and reaped, which closes its output and resets the fields,
    // and m_code keeps its old value.
    if (port == 0) {
        ::kill(child, SIGKILL);
        reapChild();
        return QStringLiteral("%1 did not open a pairing port").arg(m_program);
    }
    m_port = port;
    m_code = code;
    m_open = true;
    // The reader is made last, after m_open and m_code are set, so a line the child sends straight
    // away finds the state complete.
    m_reader = std::make_unique<CommandInput>(
        m_childOutput, [this](const QByteArray &line) { onChildLine(line); });
    return {};
}

void WirelessDebugging::onChildLine(const QByteArray &line)
{
    std::lock_guard lock(m_mutex);
    // One attempt, and the dialog is gone.
    if (line.startsWith("PAIRED ")) {
        m_open = false;
        const QByteArray key = line.mid(7);
        if (!m_pairedKeys.contains(key))
            m_pairedKeys.append(key);
        writeKeysLocked();
    } else if (line.startsWith("FAILED ")) {
        m_open = false;
    }
}

void WirelessDebugging::closePairing()
{
    std::unique_ptr<CommandInput> reader;
    {
        std::lock_guard lock(m_mutex);
        if (m_child > 0)
            ::kill(m_child, SIGTERM);
        // Moving the reader out leaves m_reader null, so a second closePairing finds no reader to
        // stop.
        reader = std::move(m_reader);
    }
    // The reader's handler takes the lock: stopped without it.
    if (reader)
        reader->stop();
    std::lock_guard lock(m_mutex);
    // This blocks until the child ends after SIGTERM, and with no child it only resets the fields.
    reapChild();
}

void WirelessDebugging::reapChild()
{
    // This expects m_mutex held, and waitpid is retried on EINTR so that the child is always
    // collected.
    if (m_child > 0) {
        int status = 0;
        while (::waitpid(m_child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (m_childOutput >= 0)
        ::close(m_childOutput);
    m_child = -1;
    m_childOutput = -1;
    // Resetting m_open and m_port makes pairingShown return empty once the dialog is gone.
    m_open = false;
    m_port = 0;
}

QString WirelessDebugging::pairingShown() const
{
    std::lock_guard lock(m_mutex);
    if (!m_open)
        return {};
    return QStringLiteral("127.0.0.1:%1 %2").arg(m_port).arg(m_code);
}

QList<QByteArray> WirelessDebugging::pairedKeys() const
{
    std::lock_guard lock(m_mutex);
    // A copy is returned under the lock, so callers can iterate it while the reader adds keys.
    return m_pairedKeys;
}

void WirelessDebugging::forgetPairings()
{
    std::lock_guard lock(m_mutex);
    m_pairedKeys.clear();
    // The keys file is emptied before the connect child is told to drop its connections, and with
    // no connect port started only the keys change.
    writeKeysLocked();
    // adbd restarts: every connection ends, and the next one must be paired again.
    if (m_connectInput >= 0)
        [[maybe_unused]] const ssize_t written = ::write(m_connectInput, "drop\n", 5);
}

} // namespace headunit_sim
