#include "HeadUnit.h"

#include "ApkManifest.h"
#include "UnitFeatures.h"
#include "UnitProfiles.h"

#include <QCryptographicHash>
#include <QJsonArray>

#include <algorithm>

namespace headunit_sim {

namespace {

const QStringList kStates{QStringLiteral("device"), QStringLiteral("unauthorized"),
                          QStringLiteral("offline"), QStringLiteral("authorizing"),
                          QStringLiteral("connecting")};
const QStringList kNamespaces{QStringLiteral("system"), QStringLiteral("secure"),
                              QStringLiteral("global")};

bool readStringList(const QJsonValue &v, QStringList *out, const QString &what, QString *error)
{
    if (!v.isArray()) {
        *error = what + QStringLiteral(" must be an array of strings");
        return false;
    }
    out->clear();
    for (const QJsonValue &item : v.toArray()) {
        if (!item.isString()) {
            *error = what + QStringLiteral(" must be an array of strings");
            return false;
        }
        out->append(item.toString());
    }
    return true;
}

bool readStringMap(const QJsonValue &v, QMap<QString, QString> *out, const QString &what,
                   QString *error)
{
    if (!v.isObject()) {
        *error = what + QStringLiteral(" must be an object of strings");
        return false;
    }
    const QJsonObject o = v.toObject();
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (it->isString())
            out->insert(it.key(), it->toString());
        else if (it->isDouble())
            out->insert(it.key(), QString::number(it->toDouble()));
        else {
            *error = what + QStringLiteral(".") + it.key() + QStringLiteral(" must be a string");
            return false;
        }
    }
    return true;
}

bool readInt(const QJsonObject &o, const char *key, int *out, const QString &what, QString *error)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined())
        return true;
    if (!v.isDouble() || v.toDouble() < 0) {
        *error = what + QLatin1String(key) + QStringLiteral(" must be a non-negative number");
        return false;
    }
    *out = v.toInt();
    return true;
}

} // namespace

bool HeadUnit::isKnownState(const QString &state)
{
    return kStates.contains(state);
}

bool HeadUnit::fromJson(const QJsonObject &configured, HeadUnit *unit, QString *error)
{
    QJsonObject obj;
    if (!UnitProfiles::apply(configured, &obj, error))
        return false;
    HeadUnit u;
    u.serial = obj.value(QStringLiteral("serial")).toString();
    if (u.serial.isEmpty() || u.serial.contains(u'\t') || u.serial.contains(u'\n')) {
        *error = QStringLiteral("every unit needs a non-empty \"serial\" without tabs or newlines");
        return false;
    }
    const QString where = QStringLiteral("unit ") + u.serial + QStringLiteral(": ");
    if (obj.contains(QStringLiteral("state"))) {
        u.state = obj.value(QStringLiteral("state")).toString();
        if (!kStates.contains(u.state)) {
            *error = where + QStringLiteral("unknown state \"") + u.state + u'"';
            return false;
        }
    }
    const QJsonValue plugged = obj.value(QStringLiteral("plugged"));
    if (!plugged.isUndefined() && !plugged.isBool()) {
        *error = where + QStringLiteral("plugged must be true or false");
        return false;
    }
    u.present = plugged.toBool(true);
    u.wirelessDebugging = obj.value(QStringLiteral("wireless_debugging")).toBool(false);
    u.pairingCode = obj.value(QStringLiteral("pairing_code")).toString();
    if (!u.pairingCode.isEmpty()
        && (u.pairingCode.size() != 6
            || !std::all_of(u.pairingCode.begin(), u.pairingCode.end(),
                            [](QChar c) { return c >= u'0' && c <= u'9'; }))) {
        *error = where + QStringLiteral("pairing_code must be six digits");
        return false;
    }
    if (obj.value(QStringLiteral("legacy")).toBool())
        u.features.clear();
    if (obj.contains(QStringLiteral("features"))
        && !readStringList(obj.value(QStringLiteral("features")), &u.features,
                           where + QStringLiteral("features"), error))
        return false;
    if (const QStringList unserved = UnitFeatures::unserved(u.features); !unserved.isEmpty()) {
        // A client would take the unit at its word and use a service nobody answers.
        *error = where + QStringLiteral("features not simulated: ") + unserved.join(u',');
        return false;
    }
    if (obj.contains(QStringLiteral("properties"))
        && !readStringMap(obj.value(QStringLiteral("properties")), &u.properties,
                          where + QStringLiteral("properties"), error))
        return false;
    const QJsonValue keys = obj.value(QStringLiteral("hardware_keys"));
    if (!keys.isUndefined() && !keys.isBool()) {
        *error = where + QStringLiteral("hardware_keys must be true or false");
        return false;
    }
    u.hardwareKeys = keys.toBool(true);
    const QJsonValue starting = obj.value(QStringLiteral("starting"));
    if (!starting.isUndefined() && !starting.isBool()) {
        *error = where + QStringLiteral("starting must be true or false");
        return false;
    }
    u.starting = starting.toBool(false);
    u.profile = obj.value(QStringLiteral("profile")).toString();
    if (u.starting)
        u.properties.remove(QStringLiteral("sys.boot_completed"));
    u.wmSize = obj.value(QStringLiteral("wm_size")).toString();
    u.wmDensity = obj.value(QStringLiteral("wm_density")).toString();
    if (obj.contains(QStringLiteral("install_package")))
        u.installPackage = obj.value(QStringLiteral("install_package")).toString();

    if (!readInt(obj, "port", &u.port, where, error))
        return false;
    if (u.port > 65535) {
        *error = where + QStringLiteral("port must be at most 65535");
        return false;
    }

    QStringList pkgs;
    if (obj.contains(QStringLiteral("packages"))
        && !readStringList(obj.value(QStringLiteral("packages")), &pkgs,
                           where + QStringLiteral("packages"), error))
        return false;
    for (const QString &p : pkgs)
        u.packages.insert(p, InstalledPackage{});

    const QJsonValue settings = obj.value(QStringLiteral("settings"));
    if (!settings.isUndefined()) {
        if (!settings.isObject()) {
            *error = where + QStringLiteral("settings must be an object");
            return false;
        }
        const QJsonObject so = settings.toObject();
        for (auto it = so.begin(); it != so.end(); ++it) {
            if (!kNamespaces.contains(it.key())) {
                *error = where + QStringLiteral("unknown settings namespace ") + it.key();
                return false;
            }
            QMap<QString, QString> values;
            if (!readStringMap(*it, &values, where + QStringLiteral("settings.") + it.key(), error))
                return false;
            u.settings.insert(it.key(), values);
        }
    }

    const QJsonObject f = obj.value(QStringLiteral("faults")).toObject();
    u.faults.installFailure = f.value(QStringLiteral("install_failure")).toString();
    u.faults.settingsPutError = f.value(QStringLiteral("settings_put_error")).toString();
    u.faults.uninstallFailure = f.value(QStringLiteral("uninstall_failure")).toString();
    if (f.contains(QStringLiteral("settings_put_error_keys"))
        && !readStringList(f.value(QStringLiteral("settings_put_error_keys")),
                           &u.faults.settingsPutErrorKeys,
                           where + QStringLiteral("faults.settings_put_error_keys"), error))
        return false;
    if (!readInt(f, "install_failure_count", &u.faults.installFailureCount, where, error)
        || !readInt(f, "vanish_after_commands", &u.faults.vanishAfterCommands, where, error)
        || !readInt(f, "delay_ms", &u.faults.delayMs, where, error))
        return false;

    *unit = u;
    return true;
}

QJsonObject HeadUnit::toRecordJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("state"), state);
    o.insert(QStringLiteral("present"), present);
    o.insert(QStringLiteral("transport_id"), double(transportId));
    o.insert(QStringLiteral("commands"), commands);
    o.insert(QStringLiteral("install_package"), installPackage);
    o.insert(QStringLiteral("starting"), starting);
    if (!profile.isEmpty())
        o.insert(QStringLiteral("profile"), profile);

    QJsonObject s;
    for (auto ns = settings.begin(); ns != settings.end(); ++ns) {
        QJsonObject values;
        for (auto it = ns->begin(); it != ns->end(); ++it)
            values.insert(it.key(), it.value());
        s.insert(ns.key(), values);
    }
    o.insert(QStringLiteral("settings"), s);

    QJsonObject p;
    for (auto it = packages.begin(); it != packages.end(); ++it) {
        QJsonObject e;
        e.insert(QStringLiteral("sha256"), it->sha256);
        e.insert(QStringLiteral("size"), double(it->size));
        e.insert(QStringLiteral("installs"), it->installs);
        e.insert(QStringLiteral("version_code"), double(it->versionCode));
        e.insert(QStringLiteral("signer"), it->signer);
        p.insert(it.key(), e);
    }
    o.insert(QStringLiteral("packages"), p);
    o.insert(QStringLiteral("launches"), QJsonArray::fromStringList(launches));

    QJsonObject fs;
    for (auto it = files.begin(); it != files.end(); ++it) {
        QJsonObject e;
        e.insert(QStringLiteral("sha256"), it->sha256);
        e.insert(QStringLiteral("size"), double(it->data.size()));
        fs.insert(it.key(), e);
    }
    o.insert(QStringLiteral("files"), fs);
    return o;
}

PushedFile PushedFile::make(QByteArray bytes, quint32 mode, quint32 mtime)
{
    PushedFile f;
    f.sha256 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    f.data = std::move(bytes);
    f.mode = mode;
    f.mtime = mtime;
    return f;
}

void HeadUnit::countCommand()
{
    ++commands;
    if (faults.vanishAfterCommands > 0
        && commands - commandsWhenPlugged >= faults.vanishAfterCommands)
        present = false;
}

void HeadUnit::plugIn(quint64 newTransportId)
{
    present = true;
    transportId = newTransportId;
    commandsWhenPlugged = commands;
}

std::optional<int> HeadUnit::apiLevel() const
{
    bool ok = false;
    const int sdk = properties.value(QStringLiteral("ro.build.version.sdk")).toInt(&ok);
    return ok ? std::optional(sdk) : std::nullopt;
}

InstallOutcome HeadUnit::install(const QByteArray &apk)
{
    InstallOutcome r;
    if (starting) {
        // cmd finds no package manager yet, and says so where the client reads its status.
        r.line = QStringLiteral("cmd: Can't find service: package");
        return r;
    }
    ++installAttempts;
    const bool fail = !faults.installFailure.isEmpty()
        && (faults.installFailureCount == 0 || installAttempts <= faults.installFailureCount);
    if (fail) {
        r.line = QStringLiteral("Failure [") + faults.installFailure + u']';
        return r;
    }
    const ApkManifest manifest = readApkManifest(apk);
    const std::optional<int> api = apiLevel();
    if (manifest.reading == ApkManifest::Reading::Read && manifest.minSdk && api
        && *manifest.minSdk > *api) {
        r.line = refusal(QStringLiteral("INSTALL_FAILED_OLDER_SDK"),
                         QStringLiteral("Failed parse during installPackageLI: %1 (at Binary XML file "
                                        "line #%2): Requires newer sdk version #%3 (current version is #%4)")
                             .arg(stagedApkPath())
                             .arg(manifest.usesSdkLine)
                             .arg(*manifest.minSdk)
                             .arg(*api));
        return r;
    }
    switch (manifest.reading) {
    case ApkManifest::Reading::NotZip:
        // Android 11 adds what its asset loader said.
        r.line = refusal(QStringLiteral("INSTALL_PARSE_FAILED_NOT_APK"),
                         QStringLiteral("Failed to parse ") + stagedApkPath()
                             + (api.value_or(0) >= 30
                                    ? QStringLiteral(": Failed to load asset path ") + stagedApkPath()
                                    : QString()));
        return r;
    case ApkManifest::Reading::NoManifest:
        r.line = refusal(QStringLiteral("INSTALL_PARSE_FAILED_UNEXPECTED_EXCEPTION"),
                         QStringLiteral("Failed to parse ") + stagedApkPath()
                             + QStringLiteral(": AndroidManifest.xml"));
        return r;
    case ApkManifest::Reading::CorruptManifest:
        r.line = refusal(QStringLiteral("INSTALL_PARSE_FAILED_UNEXPECTED_EXCEPTION"),
                         QStringLiteral("Failed to parse ") + stagedApkPath()
                             + QStringLiteral(": Corrupt XML binary file"));
        return r;
    case ApkManifest::Reading::Read:
        break;
    }
    // What the package manager checks once it has read the manifest: a signature (an unsigned
    // APK is never installed), a version code not below the installed one (adb install -r does
    // not allow a downgrade), and the same signer as the installed package.
    const QString path = stagedApkPath();
    if (manifest.signer.isEmpty()) {
        const int level = api.value_or(30);
        const QString collect = QStringLiteral("Failed to collect certificates from ") + path
            + QStringLiteral(": Attempt to get length of null array");
        r.line = refusal(QStringLiteral("INSTALL_PARSE_FAILED_NO_CERTIFICATES"),
                         level <= 27   ? QStringLiteral("Package ") + path
                                 + QStringLiteral(" has no certificates at entry AndroidManifest.xml")
                             : level <= 29 ? collect
                                           : QStringLiteral("Failed collecting certificates for ")
                                 + path + QStringLiteral(": ") + collect);
        return r;
    }
    if (const auto installed = packages.constFind(manifest.packageName);
        installed != packages.cend() && !installed->signer.isEmpty()) {
        if (manifest.versionCode < installed->versionCode) {
            r.line = refusal(QStringLiteral("INSTALL_FAILED_VERSION_DOWNGRADE"),
                             QStringLiteral("Downgrade detected: Update version code %1 is older "
                                            "than current %2")
                                 .arg(manifest.versionCode)
                                 .arg(installed->versionCode));
            return r;
        }
        if (manifest.signer != installed->signer) {
            r.line = refusal(QStringLiteral("INSTALL_FAILED_UPDATE_INCOMPATIBLE"),
                             api.value_or(30) >= 31
                                 ? QStringLiteral("Existing package ") + manifest.packageName
                                     + QStringLiteral(" signatures do not match newer version; ignoring!")
                                 : QStringLiteral("Package ") + manifest.packageName
                                     + QStringLiteral(" signatures do not match the previously "
                                                      "installed version; ignoring!"));
            return r;
        }
    }
    r.packageName = manifest.packageName;
    InstalledPackage &p = packages[manifest.packageName];
    p.versionCode = manifest.versionCode;
    p.signer = manifest.signer;
    p.launchable = manifest.launchable;
    p.sha256 = QString::fromLatin1(QCryptographicHash::hash(apk, QCryptographicHash::Sha256).toHex());
    p.size = apk.size();
    ++p.installs;
    r.success = true;
    r.line = QStringLiteral("Success");
    return r;
}

QString HeadUnit::stagedApkPath() const
{
    // The package installer's session folder; its number is random on a unit, counted here.
    return QStringLiteral("/data/app/vmdl%1.tmp/base.apk").arg(1304245000 + installAttempts);
}

QString HeadUnit::refusal(const QString &code, const QString &message) const
{
    // Since Android 7 (whose adbd brought the "cmd" feature) pm reports through the package
    // installer's session: the code and its message. Before, pm printed the code alone.
    if (!hasFeature(QStringLiteral("cmd")))
        return QStringLiteral("Failure [") + code + u']';
    return QStringLiteral("Failure [") + code + QStringLiteral(": ") + message + u']';
}

QString HeadUnit::productName() const
{
    return properties.value(QStringLiteral("ro.product.name"));
}

QString HeadUnit::modelName() const
{
    QString m = properties.value(QStringLiteral("ro.product.model"));
    for (QChar &c : m)
        if (!c.isLetterOrNumber() && c != u'-' && c != u'.')
            c = u'_';
    return m;
}

QByteArray HeadUnit::banner() const
{
    const QString text = QStringLiteral("device::ro.product.name=%1;ro.product.model=%2;"
                                        "ro.product.device=%3;features=%4")
                             .arg(productName(), properties.value(QStringLiteral("ro.product.model")),
                                  deviceName(), features.join(u','));
    return text.toUtf8();
}

QString HeadUnit::deviceName() const
{
    return properties.value(QStringLiteral("ro.product.device"));
}

} // namespace headunit_sim
