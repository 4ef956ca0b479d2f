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
    return app.exec();
}
