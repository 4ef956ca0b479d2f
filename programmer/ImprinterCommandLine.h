#pragma once
// Imprinter's command line: none (interactive), a HEX file (unattended), or a HEX file and
// the controller's I2C address in hex (unattended at that address). The arguments arrive
// already split; surrounding double quotes, as tpx7xx-gui writes them, are removed.

#include <QString>
#include <QStringList>

struct TImprinterCommandLine
{
    bool AutoUpdate = false;
    QString File;
    bool HasAddress = false;
    bool AddressValid = true;  // false: the address argument is not a 7-bit hex address
    QString AddressText;
    int Address = 0x74;

    // arguments: without the program name.
    static TImprinterCommandLine Parse(const QStringList &arguments);
    static QString Unquote(const QString &argument);
};
