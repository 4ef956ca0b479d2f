/*
 * Converts numbers through one shared C locale, so text does not depend on the user's settings.
 */
#include "Numbers.h"

#include <QLocale>

namespace Numbers {

static const QLocale &cLocale()
{
    static const QLocale c = [] {
        QLocale l = QLocale::c();
        // Group separators are neither written nor accepted: "1,234" fails to parse.
        l.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
        return l;
    }();
    return c;
}

QString formatFixed(double value, int decimals) { return cLocale().toString(value, 'f', decimals); }

QString formatFloat(double value)
{
    return cLocale().toString(value, 'g', QLocale::FloatingPointShortest);
}

double parseFloat(const QString &text, bool *ok)
{
    return cLocale().toDouble(text.trimmed(), ok);
}

double parseFloatOr(const QString &text, double fallback)
{
    // Empty text also fails to parse and gives fallback.
    bool ok = false;
    const double v = parseFloat(text, &ok);
    return ok ? v : fallback;
}

} // namespace Numbers
