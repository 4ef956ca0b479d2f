/*
 * Turns a model and its reported firmware into a verdict, display texts and colours. Judge leads:
 * it formats the reported numbers, compares them with the updater's minimum and then with the
 * shipped triple, and takes the status text from Style. Versions travel as packed triples wherever
 * two firmwares are compared or printed as a whole. Nothing here keeps state between calls apart
 * from the constant style table.
 */
#include "CtSetupVerdict.h"

namespace CtSetupVerdict {

namespace {
// The version sits highest, so comparing two triples as integers compares version, then build,
// then release. Build and release must stay below 256 or they spill into the field above. 0x0106,
// 19 and 0x0C give 0x0106130C.
constexpr quint32 Triple(quint32 version, quint32 build, quint32 release)
{
    return version << 16 | build << 8 | release;
}

// The stable firmware named by the updater's table: a triple when the table has one,
// otherwise the plain minimum version.
struct TStable
{
    // Zero means the table has no triple, and Version is shown instead.
    quint32 Triple;
    quint32 Version;
};

TStable StableOf(TCtModel model, const TMinVer &m)
{
    switch (model) {
    case cmLK250: return {m.LK250N, m.LK250};
    case cmLK250A: return {m.LK250A, m.LK250A};
    case cmDX400: return {m.DX400N, m.DX400};
    default: return {0, 0};
    }
}

// Gives a bare version that can be compared with TCtFirmware::Version. Zero disables the outdated
// verdict, since no unsigned version is below it.
quint32 MinimumOf(TCtModel model, const TMinVer &m)
{
    switch (model) {
    case cmLK250: return m.LK250;
    // This entry is a full triple, so the version is in its upper 16 bits; the other two are used
    // as they are.
    case cmLK250A: return m.LK250A >> 16;
    case cmDX400: return m.DX400;
    default: return 0;
    }
}
} // namespace

QString ModelName(TCtModel model)
{
    switch (model) {
    case cmDX400: return QStringLiteral("DX400");
    case cmLK250A: return QStringLiteral("LK250A");
    case cmLK250: return QStringLiteral("LK250");
    default: return {};
    }
}

quint32 PreferredTriple(TCtModel model)
{
    switch (model) {
    case cmLK250: return Triple(0x0106, 19, 0x0C);
    case cmLK250A: return Triple(0x0100, 1, 0x0B);
    case cmDX400: return Triple(0x0127, 1, 0x0A);
    default: return 0;
    }
}

QString VersionText(quint32 version)
{
    const QString hex = QStringLiteral("%1").arg(version & 0xFFFF, 4, 16, QLatin1Char('0')).toUpper();
    return hex.left(2) + QLatin1Char('.') + hex.mid(2);
}

QString TripleText(quint32 triple)
{
    // Build is printed in decimal but release in hex: 0x0100010B becomes "V01.00 Build 1 Release
    // 0B".
    return QStringLiteral("V") + VersionText(triple >> 16) + QStringLiteral(" Build ")
           + QString::number((triple >> 8) & 0xFF) + QStringLiteral(" Release ")
           + QStringLiteral("%1").arg(triple & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
}

QString ReleaseName(quint8 release)
{
    switch (release) {
    case 10: return QStringLiteral("Alpha");
    case 11: return QStringLiteral("Beta");
    case 12: return QStringLiteral("Customer");
    default: return QStringLiteral("Custom");
    }
}

bool UpdateRecommended(TCtModel model, const TCtFirmware &fw)
{
    const quint32 preferred = PreferredTriple(model);
    if (preferred == 0)
        return false;
    // The triple is unpacked and compared field by field, a lower field counting only when those
    // above are equal. For an LK250 with 01.06 build 19 shipped, 01.06 build 18 is older, but
    // 01.07 build 0 is not.
    const quint32 v = preferred >> 16, b = (preferred >> 8) & 0xFF, r = preferred & 0xFF;
    return fw.Version < v || (fw.Version == v && fw.Build < b) || (fw.Version == v && fw.Build == b && fw.Release < r);
}

TCtDetails Judge(TCtModel model, const TCtFirmware &fw, const TMinVer &minVer)
{
    TCtDetails d;
    d.Judged = true;
    d.VersionText = VersionText(fw.Version);
    d.BuildText = QString::number(fw.Build);
    d.ReleaseText = ReleaseName(fw.Release);

    const quint32 preferred = PreferredTriple(model);
    if (preferred == 0) {
        // LK300 and every other model: nothing to compare with, nothing to update to.
        d.Verdict = svUnsupported;
        d.Status = Style(svUnsupported).Status;
        return d;
    }

    const TStable stable = StableOf(model, minVer);
    const bool hasTriple = stable.Triple >= 1;
    // On a tie the shipped file wins. For an LK250, a stable triple of 0x01061200 is below
    // 0x0106130C, so the shipped firmware is named; 0x01070000 would name the updater's.
    d.LocalPref = hasTriple && stable.Triple <= preferred;
    if (d.LocalPref)
        d.PreferredText = TripleText(preferred);
    else
        d.PreferredText = hasTriple ? TripleText(stable.Triple) : VersionText(stable.Version);

    // An outdated CT must still be able to reach the update.
    d.UpdateEnabled = true;
    // The minimum is tested first, so firmware that is both below it and older than the shipped
    // one counts as outdated, and UpdatePref stays false.
    if (fw.Version < MinimumOf(model, minVer))
        d.Verdict = svOutdated;
    else if (UpdateRecommended(model, fw))
        d.Verdict = svRecommended;
    else
        d.Verdict = svUpToDate;
    d.UpdatePref = d.Verdict == svRecommended;
    d.Status = Style(d.Verdict).Status;
    return d;
}

const TCtVerdictStyle &Style(TCtSetupVerdict verdict)
{
    static const QColor Green(0, 128, 0), Orange(255, 128, 0), Red(255, 0, 0);
    // Indexed by the enum value: the rows must keep the order of TCtSetupVerdict. The table is
    // static, so the returned reference stays valid.
    static const TCtVerdictStyle styles[] = {
        {QStringLiteral("Firmware is up to date"), Green, QColor(240, 255, 240), Green, QColor(240, 240, 240), {}, false},
        {QStringLiteral("Firmware update is recommended"), Orange, QColor(255, 233, 210), Orange, QColor(255, 233, 210),
         QStringLiteral("firmware update recommended"), false},
        {QStringLiteral("Firmware is outdated!"), Red, QColor(255, 240, 240), Red, QColor(255, 206, 206),
         QStringLiteral("Firmware update required"), false},
        {QStringLiteral("Unsupported device"), Red, QColor(255, 240, 240), Red, QColor(255, 206, 206),
         QStringLiteral("Unsupported device"), true},
    };
    return styles[verdict];
}

} // namespace CtSetupVerdict
