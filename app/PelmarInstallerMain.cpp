#include "app/PelmarInstallerMain.h"

#include "app/AppDelegate.h"
#include "app/ResourceDirectory.h"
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

    AppDelegate delegate(applicationResourceDirectory());
    QTimer::singleShot(0, &delegate, &AppDelegate::applicationDidFinishLaunching);
    application.exec();
    return 0;
}
