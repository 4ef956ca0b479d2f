// The update archive's listing (7za l -slt): an accepted listing never names a path that is
// absolute or climbs out of the unpacking folder.
#include "FuzzSupport.h"
#include "WebUpdateArchive.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fuzz::app();
    const QString listing = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    QStringList paths;
    QString error;
    if (!TWebUpdateArchive::CheckListing(listing, &paths, &error, 1 << 20))
        return 0;
    for (const QString &p : paths) {
        const QString unix = QString(p).replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (unix.startsWith(QLatin1Char('/')) || unix.split(QLatin1Char('/')).contains(QStringLiteral("..")))
            std::abort();
    }
    return 0;
}
