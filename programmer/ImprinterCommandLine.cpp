/*
 * Turns the argument list into run settings: one or two arguments select an unattended run, any
 * other count leaves the interactive defaults.
 */
#include "ImprinterCommandLine.h"

QString TImprinterCommandLine::Unquote(const QString &argument)
{
    QString a = argument.trimmed();
    if (a.size() >= 2 && a.startsWith(QLatin1Char('"')) && a.endsWith(QLatin1Char('"')))
        a = a.mid(1, a.size() - 2);
    return a;
}

TImprinterCommandLine TImprinterCommandLine::Parse(const QStringList &arguments)
{
    TImprinterCommandLine c;
    if (arguments.size() != 1 && arguments.size() != 2)
        return c;
    c.AutoUpdate = true;
    c.File = Unquote(arguments.at(0));
    if (arguments.size() == 2) {
        c.HasAddress = true;
        c.AddressText = Unquote(arguments.at(1));
        bool ok = false;
        const int v = c.AddressText.toInt(&ok, 16);
        // toInt accepts a sign, hence the extra tests: "+20" is refused, "7F" passes, "80" is out
        // of range. A refused address leaves Address at its default.
        c.AddressValid = ok && v >= 1 && v < 0x80 && !c.AddressText.startsWith(QLatin1Char('-'))
                         && !c.AddressText.startsWith(QLatin1Char('+'));
        if (c.AddressValid)
            c.Address = v;
    }
    return c;
}
