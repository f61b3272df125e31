/*
 * Loads Qt's Russian base translation from the first folder that has it and installs it into the
 * application.
 */
#include "app/QtTranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {

const QString kQtTranslationName = QStringLiteral("qtbase_ru");

} // namespace

bool installQtTranslation(QCoreApplication &application, const QString &resourceDirectory)
{
    auto *translator = new QTranslator(&application);
    const QStringList folders{resourceDirectory,
                              QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
    // The resource directory is tried first, empty paths are skipped, and the first folder that
    // both loads and installs the file wins.
    for (const QString &folder : folders) {
        if (!folder.isEmpty() && translator->load(kQtTranslationName, folder)
            && QCoreApplication::installTranslator(translator))
            return true;
    }
    // The translator was never installed, so it is freed here.
    delete translator;
    return false;
}
