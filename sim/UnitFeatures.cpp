#include "UnitFeatures.h"

namespace headunit_sim {

const QStringList &UnitFeatures::served()
{
    static const QStringList features{
        QStringLiteral("shell_v2"),         QStringLiteral("cmd"),
        QStringLiteral("stat_v2"),          QStringLiteral("ls_v2"),
        QStringLiteral("fixed_push_mkdir"), QStringLiteral("abb"),
        QStringLiteral("fixed_push_symlink_timestamp"), QStringLiteral("abb_exec"),
    };
    return features;
}

const QStringList &UnitFeatures::android11()
{
    // Android 11's adbd announces, in this order: shell_v2, cmd, stat_v2, ls_v2,
    // fixed_push_mkdir, apex, abb, fixed_push_symlink_timestamp, abb_exec, remount_shell,
    // track_app, sendrecv_v2, sendrecv_v2_brotli. apex (pm install --apex), remount_shell,
    // track_app and the second sync protocol are not simulated, so they are left out.
    static const QStringList features{
        QStringLiteral("shell_v2"),         QStringLiteral("cmd"),
        QStringLiteral("stat_v2"),          QStringLiteral("ls_v2"),
        QStringLiteral("fixed_push_mkdir"), QStringLiteral("abb"),
        QStringLiteral("fixed_push_symlink_timestamp"), QStringLiteral("abb_exec"),
    };
    return features;
}

QStringList UnitFeatures::unserved(const QStringList &list)
{
    QStringList out;
    for (const QString &f : list)
        if (!served().contains(f))
            out << f;
    return out;
}

} // namespace headunit_sim
