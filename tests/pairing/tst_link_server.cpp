// The installer's own link (pelmar-pair link) as the server of the real adb client, Debian's
// 29.0.6, pointed at it with ADB_SERVER_SOCKET: against a simulated unit in «Отладка по Wi-Fi»
// (headunit-sim --units, whose TLS port lets in paired keys only), the listing, the commands, a
// streamed install, the settings, another serial, an unpaired key, the unit dropped and back;
// and against a unit written here on BoringSSL that holds the link to adb's rules as adbd
// does: a maximum payload of its own (4 KiB), one WRTE in flight per stream and direction, two
// streams at once, and the TLS connection closed when the link ends.
//
// Links Android's BoringSSL and Qt Core/Test only, never OpenSSL.

#include "launcher/RealAdbServer.h"
#include "launcher/SimulatorProcess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <openssl/ec_key.h>
#include <openssl/evp.h>
#include <openssl/nid.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <csignal>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace {

constexpr char kSerial[] = "LI0WIFI1";
constexpr char kPackage[] = "ru.pelmar.vazodudaz";
constexpr int kWait = 20000;
// For QTRY_*: on a failure Qt Test waits twice as long again to say how long it would have
// taken; what these wait for comes within a second.
constexpr int kTryWait = 5000;

QByteArray unitConfiguration()
{
    return QByteArrayLiteral(R"({"units": [{"serial": "LI0WIFI1", "wireless_debugging": true,
        "pairing_code": "482913",
        "properties": {"ro.build.version.release": "11", "ro.build.version.sdk": "30",
                       "ro.product.model": "Li OS", "ro.product.name": "li_hu",
                       "ro.product.device": "li8227"}}]})");
}

struct AdbRun
{
    int status = -1;
    QString out;
    QString err;
};

// The real client against the server at serverSocket ("tcp:127.0.0.1:PORT"), with a home of
// its own and none of the caller's adb settings; stdin from /dev/null.
AdbRun runAdb(const QString &serverSocket, const QStringList &arguments, const QString &home)
{
    QProcess adb;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &name : {QStringLiteral("TERM"), QStringLiteral("ANDROID_SERIAL"),
                                QStringLiteral("ANDROID_ADB_SERVER_PORT")})
        environment.remove(name);
    environment.insert(QStringLiteral("ADB_SERVER_SOCKET"), serverSocket);
    environment.insert(QStringLiteral("HOME"), home);
    adb.setProcessEnvironment(environment);
    adb.setStandardInputFile(QProcess::nullDevice());
    adb.start(QStringLiteral(PELMAR_REAL_ADB), arguments);
    AdbRun run;
    if (!adb.waitForFinished(kWait)) {
        adb.kill();
        adb.waitForFinished();
        return run;
    }
    run.status = adb.exitStatus() == QProcess::NormalExit ? adb.exitCode() : -1;
    run.out = QString::fromUtf8(adb.readAllStandardOutput());
    run.err = QString::fromUtf8(adb.readAllStandardError());
    return run;
}

// pelmar-pair link, its standard input a pipe of the test's, its lines read as they come.
class LinkProcess
{
public:
    LinkProcess(const QString &key, const QString &address)
    {
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.setReadChannel(QProcess::StandardOutput);
        m_process.start(QStringLiteral(PELMAR_PAIR_EXE),
                        {QStringLiteral("link"), QStringLiteral("--key"), key,
                         QStringLiteral("--server-version"), QStringLiteral("41"), address});
        const QString first = nextLine();
        if (first.startsWith(QLatin1String("PORT ")))
            m_port = first.mid(5).toInt();
    }
    ~LinkProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000))
                m_process.kill();
            m_process.waitForFinished();
        }
    }

    int port() const { return m_port; }
    QString serverSocket() const { return QStringLiteral("tcp:127.0.0.1:%1").arg(m_port); }
    QProcess &process() { return m_process; }

    // The next line of its standard output ("linked", "down WORD"), empty when none comes.
    QString nextLine(int timeoutMs = kWait)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!m_process.canReadLine()) {
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning
                || !m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
                if (!m_process.canReadLine())
                    return {};
        }
        return QString::fromUtf8(m_process.readLine()).trimmed();
    }

private:
    QProcess m_process;
    int m_port = 0;
};

// Pairs key with the unit by the code its dialog shows.
bool pairKey(const headunit_sim::SimulatorProcess &sim, const QString &key)
{
    QProcess helper;
    helper.start(QStringLiteral(PELMAR_PAIR_EXE),
                 {QStringLiteral("pair"), QStringLiteral("--key"), key,
                  sim.pairingAddress(QLatin1String(kSerial)),
                  sim.pairingCode(QLatin1String(kSerial))});
    return helper.waitForFinished(kWait) && helper.exitCode() == 0
           && helper.readAllStandardOutput().startsWith("paired ");
}

// ---- A unit written here: adbd's side of the TLS transport, strict about adb's rules ----

using Bytes = std::string;
constexpr uint32_t kCnxn = 0x4e584e43, kStls = 0x534c5453, kOpen = 0x4e45504f,
                   kOkay = 0x59414b4f, kWrte = 0x45545257, kClse = 0x45534c43;
// The unit's own maximum payload: smaller than the 1 MiB a host offers, so that the link
// must cut the client's bytes to the unit's size, not its own.
constexpr uint32_t kStrictMaxPayload = 4096;
// How long the unit holds back its OKAY for a host's WRTE: a second WRTE of the stream in that
// time was sent without waiting for it.
constexpr auto kHeldAcknowledgement = std::chrono::milliseconds(300);
constexpr size_t kBulkSize = 64 * 1024;

struct Message
{
    uint32_t command = 0, arg0 = 0, arg1 = 0;
    Bytes payload;
};

Bytes encodeMessage(const Message &m)
{
    Bytes out;
    const uint32_t words[6] = {m.command, m.arg0, m.arg1, uint32_t(m.payload.size()), 0,
                               m.command ^ 0xffffffffu};
    for (const uint32_t word : words)
        for (int i = 0; i < 4; ++i)
            out.push_back(char(uint8_t(word >> (8 * i))));
    return out + m.payload;
}

uint32_t word(const Bytes &bytes, size_t at)
{
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8
           | uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
}

Bytes bulkPattern()
{
    Bytes bytes(kBulkSize, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char('a' + (i * 7 + i / 4096) % 26);
    return bytes;
}

// What the unit saw.
struct StrictLog
{
    bool letIn = false;
    size_t largestWrite = 0;        // the largest WRTE payload the host sent
    int writesWhileUnacknowledged = 0;
    size_t installBytes = 0;
    bool hostWriteStalled = false;  // the host did not acknowledge the unit's WRTE in time
    bool hostClosed = false;        // the TLS connection ended from the host's side
    bool closeNotify = false;       // ... with TLS's close_notify: the host ended it on purpose
    QStringList services;
};

// Serves one TLS connection on a loopback port of its own. Services: "exec:cmd package
// 'install' ... -S N" (takes N bytes, answers Success), "exec:bulk" (64 KiB written in
// WRTEs of the unit's maximum, each after the host's OKAY), "exec:hold" (answers "one\n"
// once released), "exec:two" (answers "two\n").
class StrictUnit
{
public:
    StrictUnit()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_port = headunit_sim::RealAdbServer::freePort();
        address.sin_port = htons(quint16(m_port));
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            || ::listen(m_listener, 4) != 0)
            m_port = 0;
        m_thread = std::thread([this] { serve(); });
    }
    ~StrictUnit()
    {
        m_stop = true;
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
    }

    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
    StrictLog log()
    {
        std::lock_guard lock(m_mutex);
        return m_log;
    }
    bool holdOpened() const { return m_holdOpened; }
    void releaseHold() { m_release = true; }
    // Waits for the serving thread to end (its connection closed) at most timeoutMs.
    bool connectionEnded(int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!m_ended && !deadline.hasExpired())
            QTest::qWait(20);
        return m_ended;
    }

private:
    struct Stream
    {
        uint32_t host = 0;
        Bytes service;
        size_t expected = 0;  // install: bytes still to come
        std::deque<Bytes> toHost;
        bool writeInFlight = false;
        std::chrono::steady_clock::time_point writtenAt;
        bool closeAfterWrites = false;
        std::optional<std::chrono::steady_clock::time_point> heldOkayUntil;
    };

    bool readExactly(char *out, size_t size)
    {
        while (size > 0) {
            const int got = SSL_read(m_ssl, out, int(size));
            if (got <= 0) {
                m_closeNotify = SSL_get_error(m_ssl, got) == SSL_ERROR_ZERO_RETURN;
                return false;
            }
            out += got;
            size -= size_t(got);
        }
        return true;
    }
    bool readMessage(int fd, Message &m, bool overTls)
    {
        Bytes header(24, '\0');
        const auto read = [&](char *out, size_t size) {
            if (overTls)
                return readExactly(out, size);
            return size == 0 || ::recv(fd, out, size, MSG_WAITALL) == ssize_t(size);
        };
        if (!read(header.data(), 24))
            return false;
        m = {word(header, 0), word(header, 4), word(header, 8), Bytes(word(header, 12), '\0')};
        return read(m.payload.data(), m.payload.size());
    }
    void send(const Message &m)
    {
        const Bytes bytes = encodeMessage(m);
        SSL_write(m_ssl, bytes.data(), int(bytes.size()));
    }

    void serve()
    {
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            m_ended = true;
            return;
        }
        serveConnection(fd);
        ::close(fd);
        m_ended = true;
    }

    void serveConnection(int fd)
    {
        Message hello;
        if (!readMessage(fd, hello, false) || hello.command != kCnxn)
            return;
        const Bytes stls = encodeMessage({kStls, 0x01000000, 0, {}});
        (void)::send(fd, stls.data(), stls.size(), MSG_NOSIGNAL);
        Message reply;
        if (!readMessage(fd, reply, false) || reply.command != kStls)
            return;

        bssl::UniquePtr<EC_KEY> ec(EC_KEY_new_by_curve_name(NID_X9_62_prime256v1));
        EC_KEY_generate_key(ec.get());
        bssl::UniquePtr<EVP_PKEY> key(EVP_PKEY_new());
        EVP_PKEY_assign_EC_KEY(key.get(), ec.release());
        bssl::UniquePtr<X509> cert(X509_new());
        X509_set_version(cert.get(), 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
        X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
        X509_set_pubkey(cert.get(), key.get());
        X509_NAME_add_entry_by_txt(X509_get_subject_name(cert.get()), "CN", MBSTRING_ASC,
                                   reinterpret_cast<const uint8_t *>("strict"), -1, -1, 0);
        X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get()));
        X509_sign(cert.get(), key.get(), EVP_sha256());
        bssl::UniquePtr<SSL_CTX> context(SSL_CTX_new(TLS_method()));
        SSL_CTX_set_min_proto_version(context.get(), TLS1_3_VERSION);
        SSL_CTX_use_certificate(context.get(), cert.get());
        SSL_CTX_use_PrivateKey(context.get(), key.get());
        SSL_CTX_set_custom_verify(context.get(), SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT,
                                  [](SSL *, uint8_t *) { return ssl_verify_ok; });
        bssl::UniquePtr<SSL> ssl(SSL_new(context.get()));
        m_ssl = ssl.get();
        SSL_set_fd(m_ssl, fd);
        if (SSL_accept(m_ssl) != 1)
            return;
        {
            std::lock_guard lock(m_mutex);
            m_log.letIn = true;
        }
        send({kCnxn, 0x01000001, kStrictMaxPayload,
              "device::ro.product.name=strict;ro.product.model=Strict;ro.product.device=strict;"
              "features=shell_v2,cmd"});

        std::map<uint32_t, Stream> streams;  // by the unit's id
        uint32_t nextId = 100;
        while (!m_stop) {
            const auto now = std::chrono::steady_clock::now();
            for (auto &[id, s] : streams) {
                if (s.heldOkayUntil && now >= *s.heldOkayUntil) {
                    s.heldOkayUntil.reset();
                    send({kOkay, id, s.host, {}});
                    if (s.expected == 0 && s.service.rfind("exec:cmd package", 0) == 0) {
                        s.toHost.push_back("Success\n");
                        s.closeAfterWrites = true;
                    }
                }
                if (s.service == "exec:hold" && m_release && s.toHost.empty()
                    && !s.closeAfterWrites) {
                    s.toHost.push_back("one\n");
                    s.closeAfterWrites = true;
                }
                if (s.writeInFlight && now - s.writtenAt > std::chrono::seconds(5)) {
                    std::lock_guard lock(m_mutex);
                    m_log.hostWriteStalled = true;
                }
                if (!s.writeInFlight && !s.toHost.empty()) {
                    send({kWrte, id, s.host, s.toHost.front()});
                    s.toHost.pop_front();
                    s.writeInFlight = true;
                    s.writtenAt = now;
                } else if (!s.writeInFlight && s.closeAfterWrites && !s.heldOkayUntil) {
                    send({kClse, id, s.host, {}});
                    s.closeAfterWrites = false;
                    s.service = "closed";
                }
            }

            if (SSL_pending(m_ssl) == 0) {
                pollfd waiting{fd, POLLIN, 0};
                if (::poll(&waiting, 1, 20) <= 0)
                    continue;
            }
            Message m;
            if (!readMessage(fd, m, true)) {
                std::lock_guard lock(m_mutex);
                m_log.hostClosed = true;
                m_log.closeNotify = m_closeNotify;
                return;
            }
            if (m.command == kOpen) {
                const uint32_t id = nextId++;
                Stream s;
                s.host = m.arg0;
                s.service = m.payload.substr(0, m.payload.find('\0'));
                {
                    std::lock_guard lock(m_mutex);
                    m_log.services.append(QString::fromStdString(s.service));
                }
                send({kOkay, id, s.host, {}});
                if (s.service.rfind("exec:cmd package 'install'", 0) == 0)
                    s.expected = std::stoul(s.service.substr(s.service.find("-S ") + 3));
                else if (s.service == "exec:bulk") {
                    const Bytes bulk = bulkPattern();
                    for (size_t at = 0; at < bulk.size(); at += kStrictMaxPayload)
                        s.toHost.push_back(bulk.substr(at, kStrictMaxPayload));
                    s.closeAfterWrites = true;
                } else if (s.service == "exec:two") {
                    s.toHost.push_back("two\n");
                    s.closeAfterWrites = true;
                } else if (s.service == "exec:hold") {
                    m_holdOpened = true;
                }
                streams.emplace(id, std::move(s));
                continue;
            }
            const auto it = streams.find(m.arg1);
            if (it == streams.end())
                continue;
            Stream &s = it->second;
            if (m.command == kWrte) {
                std::lock_guard lock(m_mutex);
                m_log.largestWrite = std::max(m_log.largestWrite, m.payload.size());
                if (s.heldOkayUntil)
                    ++m_log.writesWhileUnacknowledged;
                m_log.installBytes += m.payload.size();
                s.expected -= std::min(s.expected, m.payload.size());
                s.heldOkayUntil = std::chrono::steady_clock::now() + kHeldAcknowledgement;
            } else if (m.command == kOkay) {
                s.writeInFlight = false;
            } else if (m.command == kClse) {
                if (s.service != "closed")
                    send({kClse, it->first, s.host, {}});
                streams.erase(it);
            }
        }
    }

    int m_listener = -1;
    int m_port = 0;
    std::thread m_thread;
    SSL *m_ssl = nullptr;
    bool m_closeNotify = false;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_ended{false};
    std::atomic<bool> m_holdOpened{false};
    std::atomic<bool> m_release{false};
    std::mutex m_mutex;
    StrictLog m_log;
};

} // namespace

class LinkServerTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        m_key = m_home.filePath(QStringLiteral("adbkey"));
        QVERIFY2(QFile::exists(QStringLiteral(DEVELOPMENT_APK)), DEVELOPMENT_APK);
        headunit_sim::SimulatorProcess::Options options;
        options.units = true;
        options.timeLimitSeconds = 280;
        m_sim = std::make_unique<headunit_sim::SimulatorProcess>(
            QStringLiteral(HEADUNIT_SIM_PATH), unitConfiguration(), options);
        QVERIFY2(m_sim->isRunning(), qPrintable(m_sim->startError()));
        m_address = m_sim->wirelessAddress(QLatin1String(kSerial));
        QVERIFY(pairKey(*m_sim, m_key));
        m_link = std::make_unique<LinkProcess>(m_key, m_address);
        QVERIFY(m_link->port() > 0);
        QCOMPARE(m_link->nextLine(), QStringLiteral("linked"));
    }

    void cleanupTestCase()
    {
        m_link.reset();
        m_sim.reset();
    }

    // What `adb devices` prints: the server's listing as it is (the link's serial is the
    // address it was given), and the long form as the real server writes a network unit.
    void listing_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("line");
        QTest::newRow("devices") << QStringList{QStringLiteral("devices")}
                                 << QStringLiteral("%1\tdevice");
        QTest::newRow("devices -l")
            << QStringList{QStringLiteral("devices"), QStringLiteral("-l")}
            << QStringLiteral("%1 device product:li_hu model:Li_OS device:li8227 transport_id:1");
    }

    void listing()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, line);
        const bool longForm = arguments.size() > 1;
        const AdbRun run = runAdb(m_link->serverSocket(), arguments, m_home.path());
        QCOMPARE(run.status, 0);
        const QString serial = longForm ? m_address.leftJustified(22) : m_address;
        QCOMPARE(run.out,
                 QStringLiteral("List of devices attached\n") + line.arg(serial)
                     + QStringLiteral("\n\n"));
    }

    // Commands of the unit over the link: each answered with the unit's own answer.
    void commands_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("out");
        QTest::addColumn<int>("status");
        QTest::newRow("the model from the unit's properties")
            << QStringList{QStringLiteral("shell"), QStringLiteral("getprop ro.product.model")}
            << QStringLiteral("Li OS\n") << 0;
        QTest::newRow("get-state") << QStringList{QStringLiteral("get-state")}
                                   << QStringLiteral("device\n") << 0;
        QTest::newRow("the unit's shell status")
            << QStringList{QStringLiteral("shell"), QStringLiteral("echo out; exit 3")}
            << QStringLiteral("out\n") << 3;
    }

    void commands()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, out);
        QFETCH(int, status);
        const AdbRun run = runAdb(m_link->serverSocket(),
                                  QStringList{QStringLiteral("-s"), m_address} + arguments,
                                  m_home.path());
        QCOMPARE(run.out, out);
        QCOMPARE(run.status, status);
    }

    // The development APK streamed over the link: the unit then lists the package.
    void installThenListed()
    {
        const QStringList unit{QStringLiteral("-s"), m_address};
        runAdb(m_link->serverSocket(),
               unit + QStringList{QStringLiteral("shell"), QStringLiteral("pm uninstall ") + kPackage},
               m_home.path());
        const AdbRun before = runAdb(m_link->serverSocket(),
                                     unit + QStringList{QStringLiteral("shell"),
                                                        QStringLiteral("pm list packages")},
                                     m_home.path());
        QVERIFY(!before.out.contains(QLatin1String(kPackage)));
        const AdbRun install = runAdb(m_link->serverSocket(),
                                      unit + QStringList{QStringLiteral("install"),
                                                         QStringLiteral("-r"),
                                                         QStringLiteral(DEVELOPMENT_APK)},
                                      m_home.path());
        QVERIFY2(install.status == 0, qPrintable(install.out + install.err));
        QCOMPARE(install.out, QStringLiteral("Performing Streamed Install\nSuccess\n"));
        const AdbRun after = runAdb(m_link->serverSocket(),
                                    unit + QStringList{QStringLiteral("shell"),
                                                       QStringLiteral("pm list packages")},
                                    m_home.path());
        QVERIFY2(after.out.split(QLatin1Char('\n')).contains(QStringLiteral("package:") + kPackage),
                 qPrintable(after.out));
    }

    void settingsRoundTrip()
    {
        const QStringList unit{QStringLiteral("-s"), m_address, QStringLiteral("shell")};
        const QString service = QStringLiteral("ru.pelmar.vazodudaz/.TranslationService");
        const AdbRun put = runAdb(m_link->serverSocket(),
                                  unit + QStringList{QStringLiteral(
                                      "settings put secure enabled_accessibility_services ")
                                                     + service},
                                  m_home.path());
        QCOMPARE(put.status, 0);
        const AdbRun get = runAdb(
            m_link->serverSocket(),
            unit + QStringList{QStringLiteral("settings get secure enabled_accessibility_services")},
            m_home.path());
        QCOMPARE(get.out, service + QLatin1Char('\n'));
        QCOMPARE(get.status, 0);
    }

    // Requests for a unit the link does not serve get the real server's words
    // (adb-protocol.md, "Errors for missing devices" and the install's fallback).
    void otherSerial_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        const QStringList other{QStringLiteral("-s"), QStringLiteral("NOPE")};
        QTest::newRow("shell") << other + QStringList{QStringLiteral("shell"), QStringLiteral("true")}
                               << 1 << QString() << "error: device 'NOPE' not found\n";
        QTest::newRow("get-state") << other + QStringList{QStringLiteral("get-state")} << 1
                                   << QString() << "error: device 'NOPE' not found\n";
        QTest::newRow("install")
            << other + QStringList{QStringLiteral("install"), QStringLiteral("-r"),
                                   QStringLiteral(DEVELOPMENT_APK)}
            << 255
            << "Performing Push Install\nadb: error: failed to get feature set: device 'NOPE' not found\n"
            << QString();
        QTest::newRow("another transport id")
            << QStringList{QStringLiteral("-t"), QStringLiteral("2"), QStringLiteral("shell"),
                           QStringLiteral("true")}
            << 1 << QString() << "error: no device with transport id '2'\n";
    }

    void otherSerial()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, err);
        const AdbRun run = runAdb(m_link->serverSocket(), arguments, m_home.path());
        QCOMPARE(run.out, out);
        if (!err.isEmpty())
            QCOMPARE(run.err, err);
        QCOMPARE(run.status, status);
    }

    // A key the unit never paired: the unit refuses it in the handshake, so the link says so
    // and lists nothing, and requests for the unit get the server's words for a missing one.
    void unpairedKey()
    {
        LinkProcess stranger(m_home.filePath(QStringLiteral("strangerkey")), m_address);
        QVERIFY(stranger.port() > 0);
        QCOMPARE(stranger.nextLine(), QStringLiteral("down not-paired"));
        const AdbRun devices = runAdb(stranger.serverSocket(), {QStringLiteral("devices")},
                                      m_home.path());
        QCOMPARE(devices.out, QStringLiteral("List of devices attached\n\n"));
        const AdbRun shell = runAdb(stranger.serverSocket(),
                                    {QStringLiteral("-s"), m_address, QStringLiteral("shell"),
                                     QStringLiteral("true")},
                                    m_home.path());
        QCOMPARE(shell.err, QStringLiteral("error: device '%1' not found\n").arg(m_address));
        QCOMPARE(shell.status, 1);
    }

    // The unit drops off the network and comes back: `adb track-devices` shows it gone and
    // back, and the link says so; no step waits a fixed time, each waits for what it shows.
    void droppedAndBack()
    {
        headunit_sim::SimulatorProcess::Options options;
        options.units = true;
        headunit_sim::SimulatorProcess sim(QStringLiteral(HEADUNIT_SIM_PATH), unitConfiguration(),
                                           options);
        QVERIFY2(sim.isRunning(), qPrintable(sim.startError()));
        const QString key = m_home.filePath(QStringLiteral("dropkey"));
        QVERIFY(pairKey(sim, key));
        const QString address = sim.wirelessAddress(QLatin1String(kSerial));
        LinkProcess link(key, address);
        QCOMPARE(link.nextLine(), QStringLiteral("linked"));

        QProcess tracker;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("TERM"));
        environment.insert(QStringLiteral("ADB_SERVER_SOCKET"), link.serverSocket());
        environment.insert(QStringLiteral("HOME"), m_home.path());
        tracker.setProcessEnvironment(environment);
        tracker.start(QStringLiteral(PELMAR_REAL_ADB), {QStringLiteral("track-devices")});
        QByteArray followed;
        const QByteArray listed = QStringLiteral("%1\tdevice\n").arg(address).toUtf8();
        const QByteArray shown = QByteArray::number(listed.size(), 16).rightJustified(4, '0') + listed;
        const auto follow = [&] {
            tracker.waitForReadyRead(50);
            followed += tracker.readAllStandardOutput();
            return followed;
        };
        QTRY_COMPARE_WITH_TIMEOUT(follow(), shown, kTryWait);

        QVERIFY(sim.command(QStringLiteral("unplug LI0WIFI1")));
        QTRY_COMPARE_WITH_TIMEOUT(follow(), shown + "0000", kTryWait);
        QCOMPARE(link.nextLine(), QStringLiteral("down dropped"));
        const AdbRun whileDown = runAdb(link.serverSocket(), {QStringLiteral("devices")},
                                        m_home.path());
        QCOMPARE(whileDown.out, QStringLiteral("List of devices attached\n\n"));

        QVERIFY(sim.command(QStringLiteral("plug LI0WIFI1")));
        QTRY_COMPARE_WITH_TIMEOUT(follow(), shown + "0000" + shown, kTryWait);
        QCOMPARE(link.nextLine(), QStringLiteral("linked"));
        const AdbRun back = runAdb(link.serverSocket(),
                                   {QStringLiteral("-s"), address, QStringLiteral("shell"),
                                    QStringLiteral("getprop ro.product.model")},
                                   m_home.path());
        QCOMPARE(back.out, QStringLiteral("Li OS\n"));
        tracker.kill();
        tracker.waitForFinished();
    }

    // The client's bytes cut to the unit's maximum payload, one WRTE in flight: the unit holds
    // each OKAY back a while and counts any WRTE of the stream that comes meanwhile.
    void flowControlToTheUnit()
    {
        StrictUnit unit;
        LinkProcess link(m_key, unit.address());
        QCOMPARE(link.nextLine(), QStringLiteral("linked"));
        const AdbRun install = runAdb(link.serverSocket(),
                                      {QStringLiteral("-s"), unit.address(),
                                       QStringLiteral("install"), QStringLiteral("-r"),
                                       QStringLiteral(DEVELOPMENT_APK)},
                                      m_home.path());
        QCOMPARE(install.out, QStringLiteral("Performing Streamed Install\nSuccess\n"));
        const StrictLog log = unit.log();
        QCOMPARE(qint64(log.installBytes), QFile(QStringLiteral(DEVELOPMENT_APK)).size());
        QVERIFY(log.installBytes > kStrictMaxPayload);  // it took more than one WRTE
        QVERIFY2(log.largestWrite <= kStrictMaxPayload,
                 qPrintable(QString::number(log.largestWrite)));
        QCOMPARE(log.writesWhileUnacknowledged, 0);
    }

    // The unit's bytes reach the client in full: each of the unit's WRTEs is acknowledged,
    // and the next comes only then.
    void flowControlFromTheUnit()
    {
        StrictUnit unit;
        LinkProcess link(m_key, unit.address());
        QCOMPARE(link.nextLine(), QStringLiteral("linked"));
        QProcess adb;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("TERM"));
        environment.insert(QStringLiteral("ADB_SERVER_SOCKET"), link.serverSocket());
        environment.insert(QStringLiteral("HOME"), m_home.path());
        adb.setProcessEnvironment(environment);
        adb.start(QStringLiteral(PELMAR_REAL_ADB),
                  {QStringLiteral("-s"), unit.address(), QStringLiteral("exec-out"),
                   QStringLiteral("bulk")});
        QVERIFY(adb.waitForFinished(kWait));
        QCOMPARE(adb.exitCode(), 0);
        QVERIFY(adb.readAllStandardOutput().toStdString() == bulkPattern());
        QVERIFY(!unit.log().hostWriteStalled);
    }

    // Two commands at once over the one link: the first held open by the unit, the second
    // answered meanwhile, then the first.
    void twoCommandsAtOnce()
    {
        StrictUnit unit;
        LinkProcess link(m_key, unit.address());
        QCOMPARE(link.nextLine(), QStringLiteral("linked"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("TERM"));
        environment.insert(QStringLiteral("ADB_SERVER_SOCKET"), link.serverSocket());
        environment.insert(QStringLiteral("HOME"), m_home.path());
        QProcess first;
        first.setProcessEnvironment(environment);
        first.start(QStringLiteral(PELMAR_REAL_ADB),
                    {QStringLiteral("-s"), unit.address(), QStringLiteral("exec-out"),
                     QStringLiteral("hold")});
        QTRY_VERIFY_WITH_TIMEOUT(unit.holdOpened(), kTryWait);

        const AdbRun second = runAdb(link.serverSocket(),
                                     {QStringLiteral("-s"), unit.address(),
                                      QStringLiteral("exec-out"), QStringLiteral("two")},
                                     m_home.path());
        QCOMPARE(second.out, QStringLiteral("two\n"));
        QCOMPARE(first.state(), QProcess::Running);

        unit.releaseHold();
        QVERIFY(first.waitForFinished(kWait));
        QCOMPARE(first.readAllStandardOutput(), QByteArray("one\n"));
        QCOMPARE(first.exitCode(), 0);
    }

    // The link ends, and closes its TLS connection, when the installer closes its input, at
    // SIGTERM, and after `adb kill-server`.
    void ends_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("standard input closed") << "eof";
        QTest::newRow("SIGTERM") << "sigterm";
        QTest::newRow("adb kill-server") << "kill-server";
    }

    void ends()
    {
        QFETCH(QString, how);
        StrictUnit unit;
        LinkProcess link(m_key, unit.address());
        QCOMPARE(link.nextLine(), QStringLiteral("linked"));
        if (how == u"eof") {
            link.process().closeWriteChannel();
        } else if (how == u"sigterm") {
            ::kill(pid_t(link.process().processId()), SIGTERM);
        } else {
            const AdbRun kill = runAdb(link.serverSocket(), {QStringLiteral("kill-server")},
                                       m_home.path());
            QCOMPARE(kill.status, 0);
        }
        QVERIFY(link.process().waitForFinished(kWait));
        QCOMPARE(link.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(link.process().exitCode(), 0);
        QVERIFY(unit.connectionEnded(kWait));
        QVERIFY(unit.log().hostClosed);
        QVERIFY(unit.log().closeNotify);
        QVERIFY(!headunit_sim::RealAdbServer::listensOn(link.port()));
    }

private:
    QTemporaryDir m_home;
    QString m_key;
    QString m_address;
    std::unique_ptr<headunit_sim::SimulatorProcess> m_sim;
    std::unique_ptr<LinkProcess> m_link;
};

QTEST_GUILESS_MAIN(LinkServerTest)
#include "tst_link_server.moc"
