#pragma once
// The CT error table: result codes of CT operations and their texts for the message list.

#include <QString>

#include <array>

#include "KvnTypes.h"

struct TErrorRecord
{
    quint16 ErrorCode = 0;
    QString Text;
};

constexpr int ErrorTableSize = 151;
constexpr int ErrorTableEntries = 103;

// The table, filled once on first use; records after the known entries are empty.
const std::array<TErrorRecord, ErrorTableSize> &ErrorTable();

// Text of a result: codes whose low byte is 0xFD..0xFF are looked up by that byte alone;
// unknown codes (and 0) read "Unknown error code".
QString ErrorCodeToText(TKvnResult code);
