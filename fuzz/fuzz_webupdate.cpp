// The web update check's reply and the updates.ini beside downloaded installers: the reply
// comes first, then, after a NUL byte, the updates.ini text.
#include "FuzzSupport.h"
#include "WebUpdateCore.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fuzz::app();
    // Installed versions, so that records get as far as the comparison with the download.
    static const bool registry = [] {
        static const char text[] = "[Korvan_TPX7XX-G200]\nVersion=V1.0.0.0 (x)\n[Korvan_A]\nVersion=V0.9.0.0\n";
        const QString path = Fuzz::writeInput(reinterpret_cast<const uint8_t *>(text), sizeof text - 1, QStringLiteral("registry.ini"));
        return qputenv("TPX_REGISTRY", path.toLocal8Bit());
    }();
    (void)registry;
    const void *nul = std::memchr(data, 0, size);
    const size_t replySize = nul ? size_t(static_cast<const uint8_t *>(nul) - data) : size;
    const QString reply = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(replySize));
    const QString updates = Fuzz::folder(QStringLiteral("updates")) + QLatin1Char('/');
    if (nul)
        Fuzz::writeInput(data + replySize + 1, size - replySize - 1, QStringLiteral("updates/updates.ini"));
    else
        QFile::remove(updates + QStringLiteral("updates.ini"));
    for (bool strip : {false, true}) {
        auto records = WebUpdate::ParseRecords(WebUpdate::ExtractContent(reply, strip), QStringLiteral("Korvan_TPX7XX-G200"));
        if (records) {
            for (const TUpdateRecord &r : *records)
                WebUpdate::ParseVersion(r.WebVersion);
            WebUpdate::DecideUpdates(*records, updates);
        }
    }
    WebUpdate::ParseVersion(reply);
    return 0;
}
