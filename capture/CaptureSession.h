#pragma once
// What a session needs to play a capture back: the stream selection it was recorded with
// (a replaying simulator refuses any other).

#include <QtGlobal>

class TTuningSession;

// Takes the selection as the one in force; the next Start streams it. While streaming, the
// stream is restarted with it.
bool SelectCaptureStream(TTuningSession &session, quint16 selection);
