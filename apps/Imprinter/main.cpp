#include "ImprinterWebUpdates.h"
#include "MainUnit.h"
#include "QtDialogs.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Imprinter"));
    QApplication::setOrganizationName(QStringLiteral("Korvan"));
    installQtDialogs();

    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    TMainForm window(arguments);
    InstallWebUpdates(window);
    window.show();
    const int result = app.exec();
    // Unattended, a starter (a script, the debug tool) learns how the run ended.
    return result != 0 ? result : window.ExitCode();
}
