#pragma once

#include <QString>

class QCoreApplication;

// Qt's own texts in Russian: the context menus of the log and the address field («Копировать»,
// «Выделить всё», «Вставить») and the standard dialogs' words. Taken from the resource
// directory when it carries qtbase_ru.qm (the macOS bundle, the build folder), else from Qt's
// translations folder (Debian's qt6-translations-l10n). Installed into the application, which
// owns the translator; without either file Qt keeps its English, and the installer's own
// texts are Russian anyway. Returns whether a translation was installed.
bool installQtTranslation(QCoreApplication &application, const QString &resourceDirectory);
