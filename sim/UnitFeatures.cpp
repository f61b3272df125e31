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

QStringList UnitFeatures::unserved(const QStringList &list)
{
    QStringList out;
    for (const QString &f : list)
        if (!served().contains(f))
            out << f;
    return out;
}

} // namespace headunit_sim
