/*
 * Translates between a byte image of the controller's registers and the settings model's value
 * arrays. ElementAddresses lists a group's registers in element order, and indexes turns them into
 * image offsets, refusing the list if one falls outside. ToArrays collects the bytes, UpdateAllVol
 * hands them to the model as device values, and FromModel takes the opposite path. Both directions
 * resolve their addresses before changing the caller's data, so a failure leaves it as it was.
 */
#include "SettingsImage.h"

#include "RegisterAddresses.h"
#include "SettingsModel.h"

#include <algorithm>

using A = TSettingsArray;

namespace {

void run(QVector<quint16> &out, quint16 start, int count)
{
    for (int i = 0; i < count; ++i)
        out << quint16(start + i);
}

// Setup and SetupChecks are absent because they have no registers. FromModel walks this list twice
// and pairs the passes by position.
const A FillOrder[] = {A::Control, A::Thr, A::ATI,  A::Tim,    A::Filter, A::XY,   A::HW,
                       A::Gesture, A::Ch,  A::AcCh, A::SnapCh, A::AtiC,   A::Comp, A::TThr};

// Image index of every address, or false when one lies outside the image.
bool indexes(const QVector<quint16> &addresses, const TRegisterAddressTable &adr, int length, QVector<int> *out)
{
    // A shorter buffer narrows the range: with 671 bytes, index 670 passes and 671 is refused. A
    // longer one still ends at index 675.
    const int imageLength = std::min(length, SettingsImage::Length);
    out->clear();
    for (quint16 a : addresses) {
        // Subtracting as int keeps an address below the base negative instead of wrapping to a
        // large index.
        const int i = int(a) - int(adr.adr_SystemControl0);
        if (a == TRegisterAddressTable::InvalidAddress || i < 0 || i >= imageLength)
            return false;
        *out << i;
    }
    return true;
}

} // namespace

QVector<quint16> SettingsImage::ElementAddresses(TSettingsArray a, const TRegisterAddressTable &adr)
{
    QVector<quint16> out;
    switch (a) {
    case A::Setup:
    case A::SetupChecks:
        break;
    case A::Control:
        // The position in the result is the element number, so the order of the runs matters:
        // system control gives elements 0 and 1, configuration 2 and 3.
        run(out, adr.adr_SystemControl0, 2);
        run(out, adr.adr_ConfigSettings0, 2);
        break;
    case A::Thr:
        run(out, adr.adr_SnapThreshold, 6);
        run(out, adr.adr_ProxDebounce, 2);
        break;
    case A::ATI:
        run(out, adr.adr_LPATIC, 12);
        run(out, adr.adr_SuspectDecrThreshold, 1);
        break;
    case A::Tim:
        run(out, adr.adr_ActiveModeReportRate, 17);
        break;
    case A::Filter:
        run(out, adr.adr_FilterSettings0, 9);
        break;
    case A::XY:
        run(out, adr.adr_XYConfig0, 13);
        break;
    case A::HW:
        run(out, adr.adr_HardwareSettings0, 7);
        break;
    case A::Gesture:
        run(out, adr.adr_GestureParameterStart, 25);
        break;
    case A::Ch:
        run(out, adr.adr_TotalRxs, 34);
        break;
    case A::AcCh:
        run(out, adr.adr_ActiveChannelStart, 30);
        break;
    case A::SnapCh:
        run(out, adr.adr_SnapEnabledChannelStart, 30);
        break;
    case A::AtiC:
        run(out, adr.adr_ATICAdjustStart, 150);
        // Element 150, a single register appended after the table's 0 to 149.
        run(out, adr.adr_ATIC, 1);
        break;
    case A::Comp:
        run(out, adr.adr_ATICompensationStart, 150);
        break;
    case A::TThr:
        run(out, adr.adr_TTAdjustStart, 150);
        break;
    }
    return out;
}

bool SettingsImage::ToArrays(const quint8 *image, int length, const TRegisterAddressTable &adr, TImageValues *out)
{
    TImageValues values;
    QVector<int> idx;
    for (A a : FillOrder) {
        if (!indexes(ElementAddresses(a, adr), adr, length, &idx))
            return false;
        QVector<int> v;
        v.reserve(idx.size());
        // Bytes arrive as 0 to 255; sign conversion for TThr and AtiC is left to the model's
        // normalise.
        for (int i : idx)
            v << image[i];
        values.Order << a;
        values.Values << v;
    }
    QVector<quint16> version;
    run(version, adr.adr_CustomerSettingsVersion, 2);
    if (!indexes(version, adr, length, &idx))
        return false;
    values.CustomerVer1 = image[idx[0]];
    values.CustomerVer2 = image[idx[1]];
    *out = values;
    return true;
}

bool SettingsImage::UpdateAllVol(TSettingsModel &model, const quint8 *image, int length,
                                 const TRegisterAddressTable &adr, int *customerVer1, int *customerVer2)
{
    TImageValues values;
    if (!ToArrays(image, length, adr, &values))
        return false;
    for (int i = 0; i < values.Order.size(); ++i)
        model.SetFromDevice(values.Order[i], values.Values[i]);
    if (customerVer1)
        *customerVer1 = values.CustomerVer1;
    if (customerVer2)
        *customerVer2 = values.CustomerVer2;
    return true;
}

bool SettingsImage::FromModel(const TSettingsModel &model, quint8 *image, int length, const TRegisterAddressTable &adr)
{
    QVector<QVector<int>> all;
    for (A a : FillOrder) {
        QVector<int> idx;
        if (!indexes(ElementAddresses(a, adr), adr, length, &idx))
            return false;
        all << idx;
    }
    // The model's arrays are indexed unchecked here, so their lengths must cover the counts from
    // ElementAddresses. The mask stores -2 as 254.
    for (int k = 0; k < all.size(); ++k) {
        const QVector<int> &v = model.Current(FillOrder[k]);
        for (int e = 0; e < all[k].size(); ++e)
            image[all[k][e]] = quint8(v[e] & 0xFF);
    }
    return true;
}
