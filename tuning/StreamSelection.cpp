/*
 * Translates between the short names of a selection and the stream selection word, and from the
 * word to data-log options. Parse, Names and AllNames all work from the one Entries table, so a
 * name added there reaches all three. LogOptions tests the individual bits instead and needs its
 * own line for a new stream.
 */
#include "StreamSelection.h"

namespace {
struct Entry
{
    const char *name;
    quint16 bits;
};
constexpr Entry Entries[] = {
    {"counts", StreamSel::Counts},
    {"refs", StreamSel::References},
    {"deltas", StreamSel::Deltas},
    {"status", StreamSel::ProxStatus | StreamSel::TouchStatus | StreamSel::SnapStatus},
    {"xy", StreamSel::XYData | StreamSel::Gestures},
    {"alp", StreamSel::ALPCounts | StreamSel::ALPLTA | StreamSel::ALPProxStatus},
};
} // namespace

QStringList StreamSelection::AllNames()
{
    QStringList names;
    for (const Entry &e : Entries)
        names << QString::fromLatin1(e.name);
    return names;
}

// Bits are ORed, so order and repeats don't matter: "Counts, xy" gives 0x20 | 0x11 = 0x31. *word
// is written only on success.
bool StreamSelection::Parse(const QString &list, quint16 *word, QString *unknown)
{
    quint16 w = 0;
    for (const QString &item : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString name = item.trimmed().toLower();
        bool found = false;
        for (const Entry &e : Entries) {
            if (name == QLatin1String(e.name)) {
                w |= e.bits;
                found = true;
            }
        }
        if (!found) {
            if (unknown)
                *unknown = item.trimmed();
            return false;
        }
    }
    // Reached with no bits only when the list held no items, such as "" or ",,".
    if (w == 0) {
        if (unknown)
            *unknown = list;
        return false;
    }
    *word = w;
    return true;
}

// Not an exact inverse of Parse: TouchStatus alone gives "status", which parses back to all three
// status bits.
QStringList StreamSelection::Names(quint16 word)
{
    QStringList names;
    for (const Entry &e : Entries)
        if (word & e.bits)
            names << QString::fromLatin1(e.name);
    return names;
}

TDataLogOptions StreamSelection::LogOptions(quint16 word)
{
    TDataLogOptions o;
    o.Channels.fill(true);
    o.Counts = word & StreamSel::Counts;
    o.References = word & StreamSel::References;
    o.Deltas = word & StreamSel::Deltas;
    o.Prox = word & StreamSel::ProxStatus;
    o.Touch = word & StreamSel::TouchStatus;
    o.Snap = word & StreamSel::SnapStatus;
    // The four touch columns share the XYData bit, while gestures follow their own.
    const bool xy = word & StreamSel::XYData;
    o.Xs = o.Ys = o.Strength = o.Area = xy;
    o.Gestures = word & StreamSel::Gestures;
    o.ALPCounts = word & StreamSel::ALPCounts;
    o.ALPLTA = word & StreamSel::ALPLTA;
    o.ALPProx = word & StreamSel::ALPProxStatus;
    return o;
}
