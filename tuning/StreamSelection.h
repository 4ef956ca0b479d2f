#pragma once
// The stream selection as a command line names it ("counts,refs,deltas,status,xy,alp"): the
// stream selection word it stands for and the data-log columns that show it. Shared by every
// consumer of a selection (stream, capture), so that they take the same default.

#include "DataLogger.h"

#include <QString>
#include <QStringList>

namespace StreamSelection {

// status: prox, touch and snap bits; xy: touch records and gestures.
constexpr quint16 Default = StreamSel::XYData | StreamSel::ProxStatus | StreamSel::TouchStatus | StreamSel::SnapStatus
                            | StreamSel::Gestures;

// The names, in the order Names() gives them.
QStringList AllNames();
// A comma-separated list of names into a selection word; false with the first unknown name.
bool Parse(const QString &list, quint16 *word, QString *unknown = nullptr);
// The names a word selects (a name counts once any of its bits is set).
QStringList Names(quint16 word);
// The data-log options showing every stream of the word, all channels.
TDataLogOptions LogOptions(quint16 word);

} // namespace StreamSelection
