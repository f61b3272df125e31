/*
 * Builds the path from the executable's folder; only the macOS branch cleans out the "..".
 */
#include "app/ResourceDirectory.h"

#include <QCoreApplication>
#include <QDir>

QString applicationResourceDirectory()
{
    const QDir executableDir(QCoreApplication::applicationDirPath());
#ifdef Q_OS_MACOS
    return QDir::cleanPath(executableDir.filePath(QStringLiteral("../Resources")));
#else
    return executableDir.filePath(QStringLiteral("resources"));
#endif
}
