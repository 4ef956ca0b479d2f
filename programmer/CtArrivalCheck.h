#pragma once
// What a change of the CT list means for Imprinter: the model of the first CT, whether its
// firmware meets the updater's minimum, and what is to be shown and asked. It decides and
// returns the verdict; the window shows it and acts (dialogs, starting the updater).
// No widgets, so that any window that judges an arriving CT can use it.

#include "CtFirmwareCheck.h"
#include "KorvanTypes.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

enum TCtVerdict {
    cvNoDevice,       // no CT listed
    cvBusy,           // a run owns the CT: it is listed and left alone
    cvReady,          // a CT to program with, firmware recent enough or not checked
    cvOutdated,       // its firmware is below the model's minimum
    cvCheckFailed,    // an updater is installed but its minimum table could not be read
    cvVersionUnknown, // the CT did not tell its firmware version: nothing more happens
    cvIncompatible    // a CT model Imprinter does not program with
};

// What becomes of "Connect To Device", "Program" and the address item.
enum TCtControls {
    ccUnchanged,
    ccLocked, // all three disabled
    ccReady   // "Program" disabled, "Connect To Device" enabled
};

struct TCtMessage
{
    QString Text;
    bool Error = false;

    bool operator==(const TCtMessage &) const = default;
};

struct TCtArrivalInput
{
    QStringList Names;     // the CTs listed; the first is the one in use
    quint16 ProductId = 0; // of the first CT
    bool Busy = false;     // a programming thread owns the CT
    bool AutoUpdate = false;
    bool Updating = false; // the updater was started and the CT is expected back
};

struct TCtArrival
{
    TCtVerdict Verdict = cvNoDevice;
    // The model flags and the bus speed are set only when ModelKnown / SetSpeed.
    bool ModelKnown = false;
    TCtModel Model = cmOther;
    bool SetSpeed = false;
    TCommsSpeed Speed = csFast;
    // The CT list's lines (the first selected) and the message list's new lines.
    QStringList CtLines;
    QList<TCtMessage> Messages;
    bool SetStatus = false;
    QString Status;
    bool StatusError = false;
    TCtControls Controls = ccUnchanged;
    // Dialogs to show, in this order; empty when none. The question is asked with Yes/No,
    // and Yes starts the updater.
    QString ErrorDialog;
    QString WarningDialog;
    QString Question;
    // The CT came back after an update: the updating state ends.
    bool UpdateCompleted = false;
};

class TCtArrivalCheck
{
public:
    // Reads the first CT's firmware version; false when the CT does not answer.
    using VersionReader = std::function<bool(quint32 &version)>;

    // readVersion is called only when the firmware is to be checked.
    static TCtArrival Judge(const TCtArrivalInput &input, const TUpliftInstall &uplift,
                            const VersionReader &readVersion);

    // The information line shown instead of a version check when no updater is installed.
    static QString NotCheckedText();
};
