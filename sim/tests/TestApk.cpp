#include "TestApk.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <zlib.h>

namespace headunit_sim_tests {

namespace {

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

void put16(QByteArray &out, quint32 v)
{
    out += char(v & 0xff);
    out += char((v >> 8) & 0xff);
}

void put32(QByteArray &out, quint32 v)
{
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

} // namespace

QByteArray makeTestApk(const QString &dir, const QString &name, const TestApkRecipe &recipe,
                       QString *error)
{
    QFile source(QStringLiteral(TEST_APK_SOURCES "/AndroidManifest.xml"));
    if (!source.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read ") + source.fileName();
        return {};
    }
    QString manifest = QString::fromUtf8(source.readAll());
    for (const auto &[from, to] : recipe.manifestEdits) {
        if (!manifest.contains(from)) {
            *error = QStringLiteral("the manifest holds no ") + from;
            return {};
        }
        manifest.replace(from, to);
    }
    // aapt takes the manifest only under its own name.
    const QString folder = QDir(dir).filePath(name);
    QStringList arguments{QStringLiteral("-DAAPT=" TEST_APK_AAPT),
                          QStringLiteral("-DFRAMEWORK_RES=" TEST_APK_FRAMEWORK_RES),
                          QStringLiteral("-DMANIFEST=") + folder + QStringLiteral("/AndroidManifest.xml"),
                          QStringLiteral("-DRES_DIR=" TEST_APK_SOURCES "/res")};
    if (!QDir().mkpath(folder) || !writeFile(folder + QStringLiteral("/AndroidManifest.xml"), manifest.toUtf8())) {
        *error = QStringLiteral("cannot write into ") + folder;
        return {};
    }
    if (recipe.assetBytes > 0) {
        QByteArray asset(recipe.assetBytes, '\0');
        for (qint64 i = 0; i < recipe.assetBytes; ++i)
            asset[i] = char((i * 7919) >> 3);
        const QString assets = folder + QStringLiteral("/assets");
        if (!QDir().mkpath(assets) || !writeFile(assets + QStringLiteral("/bulk.bin"), asset)) {
            *error = QStringLiteral("cannot write the asset into ") + assets;
            return {};
        }
        arguments << QStringLiteral("-DASSETS_DIR=") + assets;
    }
    if (recipe.signer != TestApkRecipe::Signer::Unsigned)
        arguments << QStringLiteral("-DAPKSIGNER=" TEST_APK_APKSIGNER)
                  << QStringLiteral("-DKEYSTORE=")
                + (recipe.signer == TestApkRecipe::Signer::Development
                       ? QStringLiteral(TEST_APK_KEYSTORE)
                       : QStringLiteral(TEST_APK_OTHER_KEYSTORE))
                  << QStringLiteral("-DKEY_ALIAS=" TEST_APK_KEY_ALIAS)
                  << QStringLiteral("-DKEY_PASSWORD=" TEST_APK_KEY_PASSWORD);
    const QString apk = QDir(dir).filePath(name + QStringLiteral(".apk"));
    arguments << QStringLiteral("-DOUTPUT=") + apk << QStringLiteral("-P")
              << QStringLiteral(TEST_APK_MAKE_SCRIPT);
    QProcess cmake;
    cmake.setProcessChannelMode(QProcess::MergedChannels);
    cmake.start(QStringLiteral(TEST_APK_CMAKE), arguments);
    if (!cmake.waitForFinished(60000) || cmake.exitStatus() != QProcess::NormalExit
        || cmake.exitCode() != 0) {
        *error = QStringLiteral("packing ") + apk + QStringLiteral(" failed: ")
            + QString::fromUtf8(cmake.readAll());
        return {};
    }
    QFile packed(apk);
    if (!packed.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("no ") + apk;
        return {};
    }
    return packed.readAll();
}

QByteArray storedZip(const QList<QPair<QByteArray, QByteArray>> &entries)
{
    QByteArray out;
    QByteArray directory;
    for (const auto &[name, data] : entries) {
        const auto crc = quint32(crc32(0, reinterpret_cast<const Bytef *>(data.constData()),
                                       uInt(data.size())));
        const auto offset = quint32(out.size());
        put32(out, 0x04034b50);
        put16(out, 10); // version needed
        put16(out, 0);  // flags
        put16(out, 0);  // stored
        put32(out, 0);  // time and date
        put32(out, crc);
        put32(out, quint32(data.size()));
        put32(out, quint32(data.size()));
        put16(out, quint32(name.size()));
        put16(out, 0);
        out += name;
        out += data;

        put32(directory, 0x02014b50);
        put16(directory, 10); // made by
        put16(directory, 10); // needed
        put16(directory, 0);
        put16(directory, 0);
        put32(directory, 0);
        put32(directory, crc);
        put32(directory, quint32(data.size()));
        put32(directory, quint32(data.size()));
        put16(directory, quint32(name.size()));
        put16(directory, 0); // extra
        put16(directory, 0); // comment
        put16(directory, 0); // disk
        put16(directory, 0); // internal attributes
        put32(directory, 0); // external attributes
        put32(directory, offset);
        directory += name;
    }
    const auto directoryOffset = quint32(out.size());
    out += directory;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, quint32(entries.size()));
    put16(out, quint32(entries.size()));
    put32(out, quint32(directory.size()));
    put32(out, directoryOffset);
    put16(out, 0);
    return out;
}

} // namespace headunit_sim_tests
