#pragma once
// The settings image (676 bytes mirroring the controller's registers from
// adr_SystemControl0 on) and the settings value arrays: where each element of each group
// lies in the image, the image into the arrays after a full read, and the current arrays
// back into an image.

#include "FieldCodecs.h"

#include <QVector>

class TRegisterAddressTable;
class TSettingsModel;

namespace SettingsImage {

constexpr int Length = 676;

// Register address of every element of a register array, in element order; empty for the
// host-only arrays (stream word, setup checks).
QVector<quint16> ElementAddresses(TSettingsArray a, const TRegisterAddressTable &adr);

// Arrays filled from the image, in the order the full read fills them.
struct TImageValues
{
    QVector<TSettingsArray> Order;
    QVector<QVector<int>> Values; // one per entry of Order
    int CustomerVer1 = 0;         // customer settings version, major
    int CustomerVer2 = 0;         // minor
};

// The register arrays from an image of at least Length bytes. False (and nothing filled)
// when an element's register lies outside the image.
bool ToArrays(const quint8 *image, int length, const TRegisterAddressTable &adr, TImageValues *out);

// UpdateAllVol's fill: every register array of the model takes the image's values as
// device values (current and previous, no change marked).
bool UpdateAllVol(TSettingsModel &model, const quint8 *image, int length, const TRegisterAddressTable &adr,
                  int *customerVer1 = nullptr, int *customerVer2 = nullptr);

// The low bytes of the model's current register arrays into the image at their registers;
// bytes of no group are left alone. False (image untouched) when a register lies outside.
bool FromModel(const TSettingsModel &model, quint8 *image, int length, const TRegisterAddressTable &adr);

} // namespace SettingsImage
