// Writes the simulator's firmware images (Intel HEX) into a folder:
//   tpx-sim-firmware <memory map csv> <output folder>
#include "SimControllerMap.h"
#include "SimFirmware.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTextStream>

// Loads the memory map, builds the flash of each shipped image from its recipe and saves it as
// Intel HEX in the output folder. It returns 2 for a wrong argument count, 1 when the map, the
// folder or an image fails, and 0 once every image is written.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        err << "usage: tpx-sim-firmware <memory map csv> <output folder>\n";
        return 2;
    }
    SimControllerMap map;
    QString error;
    if (!map.load(args.at(1), &error)) {
        err << error << "\n";
        return 1;
    }
    QDir out(args.at(2));
    if (!out.mkpath(QStringLiteral("."))) {
        err << "cannot create " << args.at(2) << "\n";
        return 1;
    }
    for (const SimFirmware::ShippedImage &image : SimFirmware::shippedImages()) {
        const QByteArray flash = SimFirmware::buildFlash(map, image.recipe);
        // QSaveFile replaces the target only in commit(), so a failed write leaves an earlier
        // image intact.
        QSaveFile file(out.filePath(image.fileName));
        if (!file.open(QIODevice::WriteOnly) || file.write(SimFirmware::intelHex(flash, image.bootloaderForm)) < 0
            || !file.commit()) {
            err << "cannot write " << file.fileName() << ": " << file.errorString() << "\n";
            return 1;
        }
    }
    return 0;
}
