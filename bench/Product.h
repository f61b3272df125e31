#pragma once

#include <QString>

namespace bench {

// The app the installer puts on the head unit, as the installer names it.
inline const QString kPackage = QStringLiteral("ru.pelmar.vazodudaz");
inline const QString kService =
    QStringLiteral("ru.pelmar.vazodudaz/ru.pelmar.vazodudaz.GeneralTranslationService");

} // namespace bench
