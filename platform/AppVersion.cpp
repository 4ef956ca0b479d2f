/*
 * Pads TPX_VERSION with zeros to four numbers and drops any beyond the fourth, so "1.2" becomes
 * 1.2.0.0.
 */
#include "AppVersion.h"

#ifndef TPX_VERSION
#define TPX_VERSION "0.0.0"
#endif

QVersionNumber AppVersion::number()
{
    QList<int> parts = QVersionNumber::fromString(QStringLiteral(TPX_VERSION)).segments();
    while (parts.size() < 4)
        parts.append(0);
    return QVersionNumber(parts.mid(0, 4));
}

QString AppVersion::fileVersion() { return number().toString(); }

QString AppVersion::text() { return QStringLiteral("V") + fileVersion(); }
