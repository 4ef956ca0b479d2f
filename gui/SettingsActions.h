#pragma once
// The settings window's direct device actions: the one-shot control commands (redo ATI,
// reseed, acknowledge reset, software reset), suspend and wake, the version and bootloader
// checks with power for the call, the engineering memory access and the ALP compensation
// transfers. Results go to the window's status labels through signals.

#include <QObject>
#include <QString>

class TTuningSession;

class TSettingsActions : public QObject
{
    Q_OBJECT
public:
    static constexpr int ALPCompCount = 10;

    explicit TSettingsActions(TTuningSession &session, QObject *parent = nullptr);

    // Suspended by this window and not woken since.
    bool FSuspended = false;

    bool RedoATI();
    bool Reseed();
    bool AckReset();
    bool SoftwareReset();
    bool Suspend(bool enabled);
    bool CheckVersion();
    bool CheckBootloader();

    // Engineering memory access; messages as the Setup page shows them.
    bool ReadMM(bool indirect, const QString &address, bool hex, const QString &size, QString *data);
    bool WriteMM(bool indirect, const QString &address, bool hex, const QString &data);

    // The ten ALP compensation bytes.
    bool ReadALPComp(int values[ALPCompCount]);
    bool WriteALPComp(const int values[ALPCompCount]);

    void reportChange(const QString &text) { emit changeText(text); }
    void reportError(const QString &text) { emit errorText(text); }

signals:
    void changeText(const QString &text);
    void errorText(const QString &text);
    void suspendedChanged(bool suspended);

private:
    bool commandBit(const char16_t *field);
    void report(bool ok, const QString &success, const QString &failure);
    // Powers the controller for a check when it is off; false when the CT could not be set up.
    bool powerForCall(bool *poweredHere);
    void powerOffAfterCall(bool poweredHere);

    TTuningSession &m_session;
};
