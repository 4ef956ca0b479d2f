#include "MainUnit.h"
#include "QtDialogs.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tpx7xx-gui"));
    QApplication::setOrganizationName(QStringLiteral("Korvan"));
    installQtDialogs();

    TMainForm window;
    window.show();
    // "tpx7xx-gui FILE.tpxcap" (a double-click on a capture) shows the capture.
    const QStringList args = QApplication::arguments().mid(1);
    if (!args.isEmpty())
        QTimer::singleShot(0, &window, [&window, path = args.first()] { window.OpenCaptureFile(path); });
    return app.exec();
}
