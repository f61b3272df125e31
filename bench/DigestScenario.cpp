#include "Clock.h"
#include "Log.h"
#include "Options.h"
#include "Report.h"
#include "Scenarios.h"
#include "Statistics.h"

#include "install/ApkDigest.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <optional>

namespace bench {

namespace {

QString openSslDigest(const QString &path, double *elapsedMs)
{
    QProcess openssl;
    const qint64 t0 = nowNs();
    openssl.start(QStringLiteral("openssl"), {QStringLiteral("dgst"), QStringLiteral("-sha256"), path});
    if (!openssl.waitForFinished(120000) || openssl.exitCode() != 0)
        fail(QStringLiteral("openssl dgst failed"));
    *elapsedMs = ms(nowNs() - t0);
    return QString::fromLatin1(openssl.readAllStandardOutput().trimmed().split(' ').last());
}

// The same pseudo-random bytes every time; written once and kept in the scratch folder.
void writeDigestFile(const QString &path, qint64 size)
{
    if (QFileInfo(path).size() == size)
        return;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fail(QStringLiteral("cannot write ") + path);
    QByteArray block(1 << 20, Qt::Uninitialized);
    quint64 x = 0x9E3779B97F4A7C15ull;
    for (qint64 done = 0; done < size; done += block.size()) {
        auto *words = reinterpret_cast<quint64 *>(block.data());
        for (qsizetype i = 0; i < block.size() / 8; ++i) {
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            words[i] = x;
        }
        file.write(block);
    }
}

} // namespace

void benchDigest(const Options &options, Report &report)
{
    const qint64 size = qint64(options.smoke ? 32 : 256) << 20;
    const QString path =
        QDir(options.work).filePath(QStringLiteral("digest-%1M.bin").arg(size >> 20));
    progress(QStringLiteral("digest of %1").arg(path));
    writeDigestFile(path, size);
    const QString empty = QDir(options.work).filePath(QStringLiteral("empty.bin"));
    if (!QFile(empty).open(QIODevice::WriteOnly | QIODevice::Truncate))
        fail(QStringLiteral("cannot write ") + empty);

    double unused = 0;
    const QString expected = openSslDigest(path, &unused); // warms the page cache
    if (fileSha256(path).value_or(QString()) != expected)
        fail(QStringLiteral("fileSha256 and openssl disagree on ") + path);

    QList<double> ours, openssl, fixed;
    for (int i = 0; i < options.reps; ++i) {
        const qint64 t0 = nowNs();
        const std::optional<QString> digest = fileSha256(path);
        ours.append(ms(nowNs() - t0));
        if (digest.value_or(QString()) != expected)
            fail(QStringLiteral("fileSha256 changed its answer"));
        double t = 0;
        if (openSslDigest(path, &t) != expected)
            fail(QStringLiteral("openssl changed its answer"));
        openssl.append(t);
        openSslDigest(empty, &t);
        fixed.append(t);
    }
    const double mb = double(size) / (1 << 20);
    const Stats o = stats(ours), s = stats(openssl), f = stats(fixed);
    // openssl is judged by its hashing alone: its process start (the empty file) is taken off.
    const double oursRate = mb / (o.median / 1000);
    const double opensslRate = mb / ((s.median - f.median) / 1000);
    const double ratio = oursRate / opensslRate;
    report.add({QStringLiteral("SHA-256 of %1 MB, warm: fileSha256 vs openssl dgst").arg(mb, 0, 'f', 0),
                fmtStats(o, QStringLiteral("ms")) + QStringLiteral(" = ") + fmt(oursRate, 0)
                    + QStringLiteral(" MB/s"),
                fmtStats(s, QStringLiteral("ms")) + QStringLiteral(", less ") + fmt(f.median)
                    + QStringLiteral(" ms start = ") + fmt(opensslRate, 0) + QStringLiteral(" MB/s"),
                fmt(ratio, 3), QStringLiteral("throughput ratio ≥ 0.9"), ratio >= 0.9});
}

} // namespace bench
