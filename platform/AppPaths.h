#pragma once
// Where the programs keep and find their files on Linux. Folder names are those of the
// Windows programs with "/" as separator; folder results end with "/".

#include <QString>

class AppPaths
{
public:
    // Per-user data folder: ~/.local/share/Korvan/ (the programs' LocalDataPath).
    static QString localDataPath();
    // tpx7xx-gui's folder and application INI file.
    static QString guiDataFolder();   // <localDataPath>TPX7XX-G200/
    static QString guiIniFile();      // <guiDataFolder>KorvanTPX7XX-G200.ini
    // Imprinter's folder and INI file.
    static QString imprinterDataFolder(); // <localDataPath>Imprinter/
    static QString imprinterIniFile();    // <imprinterDataFolder>Imprinter.ini
    // Downloads of the web updater, shared by both programs.
    static QString updatesFolder();   // <localDataPath>Updates/
    static QString updatesIniFile();  // <updatesFolder>updates.ini

    // Creates a folder and its parents when missing. False with error text on failure.
    static bool ensureFolder(const QString &folder, QString *error = nullptr);

    // Folder of the running program, without trailing "/"; env TPX_APP_DIR overrides it
    // (tests, running from elsewhere).
    static QString appDir();
    // Folder of the shipped data (memory map, firmware images, CT firmware files), without
    // trailing "/": <appDir> when the data lies beside the program (build tree, a portable
    // copy), else the installed data folder <appDir>/../share/tpx7xx, else <appDir>.
    static QString dataDir();
    static QString memoryMapFile();   // <dataDir>/Memory Map/memorymapFinal.csv
    static QString firmwareFolder();  // <dataDir>/TPX7XX Firmware/
    // The registry stand-in: env TPX_REGISTRY; for a program in <prefix>/bin,
    // <prefix>/etc/tpx7xx/registry.ini (/etc/... for the prefix /usr); else the same file
    // under the prefix the programs were built for.
    static QString registryFile();

    // Programs, given the folder the registry names ("Install_Dir").
    static QString imprinterProgram(const QString &installDir); // <dir>/Imprinter
    static QString upliftProgram(const QString &installDir);    // <dir>/Korvan Uplift
    static QString minVerIniFile(const QString &installDir);    // <dir>/minver.ini
    // The archive extractor ("7za" on the PATH); empty when it is not installed.
    static QString archiveExtractor();
};
