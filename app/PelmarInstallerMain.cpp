#include "app/PelmarInstallerMain.h"

#include "app/AppDelegate.h"
#include "app/QtTranslation.h"
#include "app/ResourceDirectory.h"
#include "app/TerminationSignals.h"
#include "ui/WindowStyle.h"
#include "PelmarBuildInfo.h"

#include <QApplication>
#include <QTimer>

int PelmarInstallerMain::main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pelmar Didiroruv Installer"));
    QApplication::setApplicationVersion(QLatin1String(PelmarBuildInfo::kVersion));
    // Closing the one window ends the application, whatever is running.
    QApplication::setQuitOnLastWindowClosed(true);
    WindowStyle::applyInterfaceFont();
    const QString resourceDirectory = applicationResourceDirectory();
    installQtTranslation(application, resourceDirectory);

    AppDelegate delegate(resourceDirectory);
    // Logging out, Ctrl+C and a closed terminal quit as closing the window does: aboutToQuit
    // makes the delegate stop its tools and wait for them, within its bound. A signal that
    // comes meanwhile changes nothing (the handlers stay in place until exec() returns): the
    // quit is under way already, and ending the program in the middle of it would leave the
    // tools it is stopping running.
    TerminationSignals terminationSignals([](int) { QCoreApplication::quit(); });
    QTimer::singleShot(0, &delegate, &AppDelegate::applicationDidFinishLaunching);
    application.exec();
    return 0;
}
