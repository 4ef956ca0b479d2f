#pragma once
// The settings groups on their way to and from the controller: which registers, how many
// bytes, which CT transfer, whether the stream pauses and whether the communication window
// closes afterwards; the reads of the per-channel tables; the engineering page's direct and
// indirect memory access. The settings model's Apply writes through this.

#include "SettingsModel.h"

class TDeviceRun;
class TFrameEvaluator;
class TRegisterAddressTable;
struct TStreamRequest;

class TRegisterGroups : public QObject, public ISettingsWriter
{
    Q_OBJECT
public:
    TRegisterGroups(TDeviceRun &run, const TRegisterAddressTable &adr, TSettingsModel &model, TStreamRequest &request,
                    TFrameEvaluator &evaluator, QObject *parent = nullptr);

    // ---- ISettingsWriter ----
    bool PowerOn() const override;
    bool ApplyStreamSetup(quint16 selection) override;
    void VoltageComboChange(int choice) override;
    bool WriteAllATI() override;
    bool WriteAllFilters() override;
    bool WriteAllXY() override;
    bool WriteAllCh() override;
    bool WriteAllAcCh() override;
    bool WriteAllSnapCh() override;
    bool WriteAllComp() override;
    bool WriteAllTThr() override;
    bool WriteAllATIC() override;
    bool WriteAllHW() override;
    bool WriteAllThr() override;
    bool WriteAllTim() override;
    bool WriteAllGestures() override;
    bool WriteSysControl(bool mode) override;
    bool WriteConfSettings() override;

    // The settings image's non-volatile block (506 bytes from adr_ATICAdjustStart) in one
    // long write, as applying a settings file does; the stream is not paused while a file
    // is loaded.
    bool WriteAllNonVol(const quint8 *image, int length);
    // The ALP compensation dialog's ten values.
    bool WriteAllALPComp(const QList<int> &values);
    bool ReadAllALPComp(QList<int> *values);

    // ---- Reads into the previous arrays (shown as device values) ----
    bool ReadAllComp();
    bool ReadAllTThr();
    bool ReadAllATIC();

    // Recomputes the touch-strength full scale from the ATI target and the touch thresholds.
    void UpdateTSMax();
    // Event mode as the configuration's "Event Mode Comms" asks; false when switching failed
    // (the device is stopped).
    bool FollowEventMode();

    // ---- Engineering memory access ----
    // Address as typed: hexadecimal when hexInput, else decimal. Empty address or data: the
    // operation does nothing and succeeds; a text that is no number ends it before any write.
    bool ReadMM(const QString &address, bool hexInput, const QString &size, QString *data);
    bool ReadIndMM(const QString &address, bool hexInput, const QString &size, QString *data);
    bool WriteMM(const QString &address, bool hexInput, const QString &data);
    bool WriteIndMM(const QString &address, bool hexInput, const QString &data);

    // The stream selection changed the request; windows rebuild what depends on it.
    bool DUTVoltage18 = false;

signals:
    // MaxMultiTouches changed: the XY read-outs follow.
    void touchCountChanged(int touches);
    void resolutionChanged();
    // The touch-strength full scale was recomputed (threshold or ATI read, write or load).
    void touchStrengthScaleChanged(int tsMax);
    // A settings group's bytes reached the controller at the address (a capture records them).
    void groupWritten(TSettingsArray array, quint16 address, const QByteArray &bytes);

private:
    bool writeGroup(TSettingsArray a, quint16 address, int first, int count, bool end);
    bool writeLongGroup(TSettingsArray a, quint16 address, int first, int count, bool end = false);
    bool readTable(TSettingsArray a, quint16 address, int first);
    bool parse(const QString &address, bool hexInput, const QString &data, int *addr, QList<int> *values, bool *empty);
    bool parseRead(const QString &address, bool hexInput, const QString &size, int *addr, int *n, bool *empty);
    bool parseWrite(const QString &address, bool hexInput, const QString &data, int *addr, QByteArray *bytes,
                    bool *empty);
    bool writeMemory(quint16 address, const QByteArray &bytes);
    static QString showBytes(const quint8 *bytes, int n, bool hex);

    TDeviceRun &m_run;
    const TRegisterAddressTable &m_adr;
    TSettingsModel &m_model;
    TStreamRequest &m_request;
    TFrameEvaluator &m_evaluator;
};
