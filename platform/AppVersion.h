#pragma once
// The program's version: the CMake project version, shown in the four-number form of a
// Windows file version ("0.1.0" -> "0.1.0.0").

#include <QString>
#include <QVersionNumber>

class AppVersion
{
public:
    static QVersionNumber number();  // always four segments
    static QString fileVersion();    // "0.1.0.0"
    static QString text();           // "V0.1.0.0", the programs' AppVersion
};
