#pragma once
// Settings files: a complete controller configuration in a Windows-style INI file, saved from
// a full read of the controller and applied to a controller later ("Save Settings", "Apply
// Settings", the load at Start). The file's form (sections, keys, check) and the two
// operations SaveSettingsNonVol and LoadSettingsNonVol; no widget involved: questions and file
// choices go through IDialogs, lines through the session's message signal.

#include <QObject>
#include <QString>
#include <QVector>

class TTuningSession;

class TSettingsFile : public QObject
{
    Q_OBJECT
public:
    // Bytes of the "Memory Map" section: the image from adr_SystemControl0 on.
    static constexpr int MemoryMapBytes = 671;
    static constexpr int GuiValues = 6;

    // The stream checks occupy bits 0 to 10 of the stream selection word.
    static constexpr quint16 StreamSetupMask = 0x07FF;

    // What a settings file holds.
    struct TContents
    {
        quint16 StreamSetup = 0;          // "Streaming" "Setup"
        QVector<int> Gui;                 // "GUI" "Setup0".."Setup5"
        QByteArray MemoryMap;             // "Memory Map" "MM0".."MM670"
    };

    enum TCheck {
        fcOk,
        fcUnreadable,    // the file cannot be opened or read
        fcOtherDevice,   // "IC" is missing or names another device
        fcNoMemoryMap,   // no "Memory Map" section, or not one MM key in it
        fcMissingKey,    // an MM key the image needs is missing
        fcBadValue,      // a stream word or GUI value out of its range, an MM value that is no byte
    };

    // Reads and checks a file. The stream word and the GUI values the file does not state are
    // taken from keep (the settings as they are) where the check would accept them there, else
    // from the settings window's initial values; an image with a missing byte is refused
    // rather than completed with zeros. error: what was wrong, for the engineer.
    static TCheck Read(const QString &path, TContents *out, QString *error = nullptr,
                       const TContents *keep = nullptr);
    // The file's text, sections and keys in the order written.
    static QString Text(const TContents &contents);
    // Writes the text to a temporary file beside path and renames it over path once it is
    // complete; on failure the old file is left as it was. false with error.
    static bool Write(const QString &path, const TContents &contents, QString *error = nullptr);

    explicit TSettingsFile(TTuningSession &session, QObject *parent = nullptr);

    // The selected settings file, empty when none.
    QString SettingsFile;
    // "Load settings on start up"; lives only for the run of the program.
    bool LoadSettings = false;

    // "Save Settings": a full read, after which SaveSettingsNonVol runs. false when the read
    // could not be started ("Unable to read from device!" goes to the window's error line).
    bool SaveSettingsClick();
    // Asks for a file name and writes the last full read of the controller. true on success or
    // a cancelled dialog, false on a write error.
    bool SaveSettingsNonVol();
    // Loads SettingsFile into the settings model and, with updateDevice, into the controller.
    bool LoadSettingsNonVol(bool updateDevice);
    // "Apply Settings": LoadSettingsNonVol(true) with the window's texts around it.
    bool ApplySettingsClick();

signals:
    // Texts for the settings window's status line (its change label) and error line.
    void statusText(const QString &text);
    void errorText(const QString &text);
    // A file was written; the window adds it to its recent list.
    void saved(const QString &path);

private:
    void line(const QString &text, bool error = false);
    bool refuse(TCheck check, const QString &reason);
    bool loadFailed();

    TTuningSession &m_session;
};
