/*
 * Starts the Qt application, shows the main window before passing it the command line, and returns
 * the event loop's result.
 */
#include "MainUnit.h"
#include "QtDialogs.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tpx7xx-gui"));
    QApplication::setOrganizationName(QStringLiteral("Korvan"));
    installQtDialogs();

    TMainForm window;
    window.show();
    window.OpenFromCommandLine(QApplication::arguments());
    return app.exec();
}
