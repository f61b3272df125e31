#include "ui/BundledFonts.h"

#include <QFontDatabase>
#include <QStringList>

namespace BundledFonts {

namespace {

QString registerCarriedFaces()
{
#ifdef Q_OS_MACOS
    return QString();
#else
    // The regular and the semibold weight: the only two the window uses (WindowStyle).
    const QStringList faces{QStringLiteral(":/fonts/Inter-Regular.otf"),
                            QStringLiteral(":/fonts/Inter-SemiBold.otf")};
    QString family;
    for (const QString &face : faces) {
        const int id = QFontDatabase::addApplicationFont(face);
        if (id < 0)
            return QString();
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        // Inter's semibold face names two families, its own "Inter Semi Bold" for programs
        // that know only four styles and "Inter" with the weight 600; the first is "Inter".
        if (families.isEmpty() || (!family.isEmpty() && families.first() != family))
            return QString();
        family = families.first();
    }
    return family;
#endif
}

} // namespace

QString interfaceFamily()
{
    static const QString family = registerCarriedFaces();
    return family;
}

} // namespace BundledFonts
