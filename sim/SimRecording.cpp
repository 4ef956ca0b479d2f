#include "SimRecording.h"

size_t SimRecording::FrameAt(qint64 us) const
{
    for (size_t i = 0; i < Reports.size(); ++i) {
        const QByteArray &r = Reports[i].Data;
        if (Reports[i].TimeUs >= us && r.size() > 2 && (quint8(r[0]) & 0x0F) == 0x0F && r[2] == 0)
            return i;
    }
    return Reports.size();
}
