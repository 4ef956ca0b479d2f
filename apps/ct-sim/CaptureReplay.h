#pragma once
// A capture file as the simulator's recording: the CT and controller it was made with, the
// stream request and the reports to play back.

#include "SimRecording.h"

#include <QString>
#include <QStringList>

// nullptr with the reason when the file is refused; warnings: what was skipped in it.
SimRecordingPtr LoadCaptureRecording(const QString &path, QString *error, QStringList *warnings = nullptr);
