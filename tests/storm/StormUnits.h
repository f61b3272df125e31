#pragma once

// What every schedule of the storm shares: its units and what they answer about themselves,
// the package and the service the installer puts on them, and how a services list is read.
#include <QString>
#include <QStringList>

namespace storm {

inline const QString kService = QStringLiteral("ru.pelmar.vazodudaz/ru.pelmar.vazodudaz.GeneralTranslationService");
inline const QString kPackage = QStringLiteral("ru.pelmar.vazodudaz");
inline const QStringList kSerials{QStringLiteral("HU1"), QStringLiteral("HU2"), QStringLiteral("HU3")};
// What every unit of the storm answers about itself (the stand-in's FakeDevice and the
// simulator's head unit are configured alike), and so the rows that show it.
inline const QString kUnitName = QStringLiteral("LI_AUTO HU_SS2MAX");
inline const QString kUnitAndroidRow = QStringLiteral("Android 11  ·  API 30");
inline const QString kUnitBuildRow = QStringLiteral("LI-OS 5.2.1");
inline const QString kUnitScreenRow = QStringLiteral("1920x720  ·  160 dpi");
inline const QString kInstalledPath = QStringLiteral("package:/data/app/ru.pelmar.vazodudaz-1/base.apk\n");
// The enabled services a unit may start with.
inline const QStringList kServiceLists{QString(), QStringLiteral("com.other/.Svc"),
                                       QStringLiteral("com.a/.A:com.b/.B$Inner")};

// The services a unit's list enables, empty entries left out; "null" is no list.
QStringList enabledEntries(const QString &list);

} // namespace storm
