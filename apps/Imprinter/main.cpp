#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Imprinter"));
    QMainWindow w;
    w.setWindowTitle(QStringLiteral("Imprinter"));
    w.resize(640, 480);
    w.show();
    return app.exec();
}
