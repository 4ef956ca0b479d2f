/*
 * Finds where a frame begins in the recorded reports: the first at or after a given time, the
 * last, or Reports.size() when there is none.
 */
#include "SimRecording.h"

static bool StartsFrame(const QByteArray &r)
{
    return r.size() > 2 && (quint8(r[0]) & 0x0F) == 0x0F && r[2] == 0;
}

size_t SimRecording::FrameAt(qint64 us) const
{
    for (size_t i = 0; i < Reports.size(); ++i) {
        if (Reports[i].TimeUs >= us && StartsFrame(Reports[i].Data))
            return i;
    }
    return Reports.size();
}

size_t SimRecording::LastFrame() const
{
    for (size_t i = Reports.size(); i-- > 0;) {
        if (StartsFrame(Reports[i].Data))
            return i;
    }
    return Reports.size();
}
