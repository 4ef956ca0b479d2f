#pragma once
// Types and bit helpers shared by every library of both programs.

#include <array>
#include <cstdint>

// Buffer type for HID reports, command payloads, stream requests, assembled stream
// frames and register images.
constexpr int KvnByteArraySize = 32768;
using TKvnByteArray = std::array<std::uint8_t, KvnByteArraySize>;
using PKvnByteArray = TKvnByteArray *;

// Result of every CT operation: 0 success, 1..3 transport failures, otherwise the CT's
// error code whose high byte is the failing command code.
using TKvnResult = std::uint16_t;
constexpr TKvnResult kvnOK = 0;
constexpr TKvnResult kvnQueueNotFlushed = 1;
constexpr TKvnResult kvnHardwareNotFound = 2;
constexpr TKvnResult kvnTimeout = 3;

// Kind of a line of the programs' message lists: information or error.
enum TKvnItemType : int { aInfo = 0, aError = 1 };

// Bit n (0..7) of a byte.
constexpr bool TestBit(std::uint8_t value, int bit) { return (value >> bit) & 1u; }
constexpr void SetBit(std::uint8_t &value, int bit) { value = std::uint8_t(value | (1u << bit)); }
constexpr void ClearBit(std::uint8_t &value, int bit) { value = std::uint8_t(value & ~(1u << bit)); }
