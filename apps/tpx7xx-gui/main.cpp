#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tpx7xx-gui"));
    QMainWindow w;
    w.setWindowTitle(QStringLiteral("TPX7XX"));
    w.resize(1024, 700);
    w.show();
    return app.exec();
}
