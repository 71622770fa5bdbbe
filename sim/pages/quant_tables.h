// The two JPEG quantisation tables the device encodes with, and the
// 132-byte block of data type 0x8B that carries them: bytes 0-1 the control
// id (set by the model on a read; not set by the driver on a send), byte 2
// = 1, byte 3 = 132, then the luminance and the chrominance table, 64 bytes
// each in natural (row by row) order.
#pragma once

#include <cstdint>
#include <optional>

namespace kqsim {

inline constexpr uint16_t kQuantTablesType = 0x8B;
inline constexpr uint32_t kQuantBlockSize = 132;

struct QuantTables {
    uint8_t luminance[64];
    uint8_t chrominance[64];
    bool operator==(const QuantTables &) const = default;
};

// The device's own tables until the driver sends others: those of ITU-T
// T.81 Annex K scaled to quality 75 as the common encoders scale them.
QuantTables DefaultQuantTables();

// Writes the whole block into a 132-byte buffer (bytes 0-1 zero).
void WriteQuantBlock(const QuantTables &tables, uint8_t *block);
// The tables of a sent block; none when its length or head is not that of
// the block, or a table entry is 0.
std::optional<QuantTables> ParseQuantBlock(const uint8_t *block, uint32_t length);

}  // namespace kqsim
