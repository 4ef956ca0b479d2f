/*
 * Applies a stream selection through the groups while streaming, otherwise through the request
 * alone, and copies it into the Setup settings only when accepted.
 */
#include "CaptureSession.h"

#include "TuningSession.h"

bool SelectCaptureStream(TTuningSession &session, quint16 selection)
{
    bool ok = true;
    if (session.Run.FIsStreaming)
        ok = session.Groups.ApplyStreamSetup(selection);
    else
        session.Request.SetupStreaming(selection, session.Run.MaxMultiTouches, session.Adr);
    if (ok)
        session.Settings.SetFromDevice(TSettingsArray::Setup, QVector<int>{int(selection)});
    return ok;
}
