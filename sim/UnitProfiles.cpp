#include "UnitProfiles.h"

#include <QJsonArray>

namespace headunit_sim::UnitProfiles {

namespace {

// What adbd of Android 10 and 11 announces, less what the simulator does not serve (apex,
// remount_shell, track_app, sendrecv_v2*): see PROTOCOL.md, "Features".
QJsonArray modernFeatures()
{
    return {QStringLiteral("shell_v2"), QStringLiteral("cmd"), QStringLiteral("stat_v2"),
            QStringLiteral("ls_v2"), QStringLiteral("fixed_push_mkdir"), QStringLiteral("abb"),
            QStringLiteral("fixed_push_symlink_timestamp"), QStringLiteral("abb_exec")};
}

QJsonObject profile(const QString &name)
{
    if (name == u"android6") {
        // No shell protocol v2 and no cmd: v1 shells (status 0, one stream, CR LF) and the
        // push install ("\tpkg: ..." then "Success" or "Failure [CODE]").
        return {{QStringLiteral("features"), QJsonArray{}},
                {QStringLiteral("properties"),
                 QJsonObject{{QStringLiteral("ro.product.manufacturer"), QStringLiteral("rockchip")},
                             {QStringLiteral("ro.product.model"), QStringLiteral("CAR_HU6")},
                             {QStringLiteral("ro.product.name"), QStringLiteral("rk3368")},
                             {QStringLiteral("ro.product.device"), QStringLiteral("rk3368")},
                             {QStringLiteral("ro.build.version.release"), QStringLiteral("6.0.1")},
                             {QStringLiteral("ro.build.version.sdk"), QStringLiteral("23")},
                             {QStringLiteral("sys.boot_completed"), QStringLiteral("1")}}},
                {QStringLiteral("wm_size"), QStringLiteral("Physical size: 1024x600")},
                {QStringLiteral("wm_density"), QStringLiteral("Physical density: 160")}};
    }
    if (name == u"android8.1-headunit") {
        // An AC8227L reference-board firmware: Oreo 8.1 (build O11019) that calls itself "9.1",
        // the reference board's serial, and no hardware keys.
        return {{QStringLiteral("serial"), QStringLiteral("0123456789ABCDEF")},
                {QStringLiteral("features"), QJsonArray{QStringLiteral("shell_v2"), QStringLiteral("cmd")}},
                {QStringLiteral("hardware_keys"), false},
                {QStringLiteral("properties"),
                 QJsonObject{{QStringLiteral("ro.product.manufacturer"), QStringLiteral("alps")},
                             {QStringLiteral("ro.product.brand"), QStringLiteral("alps")},
                             {QStringLiteral("ro.product.model"), QStringLiteral("F9212B")},
                             {QStringLiteral("ro.product.name"), QStringLiteral("full_8227L_demo")},
                             {QStringLiteral("ro.product.device"), QStringLiteral("8227L_demo")},
                             {QStringLiteral("ro.build.display.id"), QStringLiteral("O11019")},
                             {QStringLiteral("ro.build.fingerprint"),
                              QStringLiteral("alps/full_8227L_demo/8227L_demo:8.1.0/O11019/"
                                             "1571038753:userdebug/test-keys")},
                             {QStringLiteral("ro.build.type"), QStringLiteral("userdebug")},
                             {QStringLiteral("ro.build.version.release"), QStringLiteral("9.1")},
                             {QStringLiteral("ro.build.version.sdk"), QStringLiteral("27")},
                             {QStringLiteral("sys.boot_completed"), QStringLiteral("1")}}},
                {QStringLiteral("wm_size"), QStringLiteral("Physical size: 1024x600")},
                {QStringLiteral("wm_density"), QStringLiteral("Physical density: 160")}};
    }
    if (name == u"android10") {
        // BYD DiLink 3.0, Android 10.
        return {{QStringLiteral("features"), modernFeatures()},
                {QStringLiteral("properties"),
                 QJsonObject{{QStringLiteral("ro.product.manufacturer"), QStringLiteral("BYD")},
                             {QStringLiteral("ro.product.model"), QStringLiteral("DiLink3.0")},
                             {QStringLiteral("ro.product.name"), QStringLiteral("DiLink3.0")},
                             {QStringLiteral("ro.product.device"), QStringLiteral("DiLink3.0")},
                             {QStringLiteral("ro.build.fingerprint"),
                              QStringLiteral("BYD-AUTO/DiLink3.0/DiLink3.0:10/QKQ1.210910.001/"
                                             "eng.build.20251219.114245:user/release-keys")},
                             {QStringLiteral("ro.build.version.release"), QStringLiteral("10")},
                             {QStringLiteral("ro.build.version.sdk"), QStringLiteral("29")},
                             {QStringLiteral("sys.boot_completed"), QStringLiteral("1")}}},
                {QStringLiteral("wm_size"), QStringLiteral("Physical size: 1920x1080")},
                {QStringLiteral("wm_density"), QStringLiteral("Physical density: 240")}};
    }
    if (name == u"android11") {
        // The Li Auto unit of the owner's guide.
        return {{QStringLiteral("features"), modernFeatures()},
                {QStringLiteral("properties"),
                 QJsonObject{{QStringLiteral("ro.product.manufacturer"), QStringLiteral("LI_AUTO")},
                             {QStringLiteral("ro.product.brand"), QStringLiteral("LI_AUTO")},
                             {QStringLiteral("ro.product.model"), QStringLiteral("HU_SS2MAX")},
                             {QStringLiteral("ro.product.name"), QStringLiteral("ss2max")},
                             {QStringLiteral("ro.product.device"), QStringLiteral("ss2max")},
                             {QStringLiteral("ro.build.display.id"), QStringLiteral("LI-OS 5.2.1")},
                             {QStringLiteral("ro.build.version.release"), QStringLiteral("11")},
                             {QStringLiteral("ro.build.version.sdk"), QStringLiteral("30")},
                             {QStringLiteral("sys.boot_completed"), QStringLiteral("1")}}},
                {QStringLiteral("wm_size"), QStringLiteral("Physical size: 1920x720")},
                {QStringLiteral("wm_density"), QStringLiteral("Physical density: 160")},
                {QStringLiteral("packages"), QJsonArray{QStringLiteral("com.liauto.launcher")}}};
    }
    if (name == u"android13") {
        // A Junsun 825x_pro (MTK8259) unit of Android 13.
        return {{QStringLiteral("features"), modernFeatures()},
                {QStringLiteral("properties"),
                 QJsonObject{{QStringLiteral("ro.product.manufacturer"), QStringLiteral("Junsun")},
                             {QStringLiteral("ro.product.model"), QStringLiteral("825x_pro")},
                             {QStringLiteral("ro.product.name"), QStringLiteral("825x_pro")},
                             {QStringLiteral("ro.product.device"), QStringLiteral("825x_pro")},
                             {QStringLiteral("ro.build.version.release"), QStringLiteral("13")},
                             {QStringLiteral("ro.build.version.sdk"), QStringLiteral("33")},
                             {QStringLiteral("sys.boot_completed"), QStringLiteral("1")}}},
                {QStringLiteral("wm_size"), QStringLiteral("Physical size: 1920x720")},
                {QStringLiteral("wm_density"), QStringLiteral("Physical density: 160")}};
    }
    return {};
}

} // namespace

QStringList names()
{
    return {QStringLiteral("android6"), QStringLiteral("android8.1-headunit"),
            QStringLiteral("android10"), QStringLiteral("android11"), QStringLiteral("android13")};
}

bool apply(const QJsonObject &unit, QJsonObject *withProfile, QString *error)
{
    *withProfile = unit;
    if (!unit.contains(QStringLiteral("profile")))
        return true;
    const QString name = unit.value(QStringLiteral("profile")).toString();
    if (!names().contains(name)) {
        *error = QStringLiteral("unit %1: unknown profile \"%2\" (known: %3)")
                     .arg(unit.value(QStringLiteral("serial")).toString(), name,
                          names().join(QStringLiteral(", ")));
        return false;
    }
    const QJsonObject p = profile(name);
    for (auto it = p.begin(); it != p.end(); ++it) {
        if (it.key() == u"properties" && unit.value(it.key()).isObject()) {
            QJsonObject merged = it->toObject();
            const QJsonObject own = unit.value(it.key()).toObject();
            for (auto o = own.begin(); o != own.end(); ++o)
                merged.insert(o.key(), o.value());
            withProfile->insert(it.key(), merged);
        } else if (!unit.contains(it.key())) {
            withProfile->insert(it.key(), it.value());
        }
    }
    return true;
}

} // namespace headunit_sim::UnitProfiles
