/*
 * Builds the device's default JPEG quantisation tables and converts a pair of tables to and from
 * its 132-byte block; the writer and the parser share the same offsets, so they must change
 * together.
 */
#include "sim/pages/quant_tables.h"

#include <algorithm>
#include <cstring>

#include "driver/core/jpeg_tables.h"

namespace kqsim {

namespace {

// Quality 75 scales the annex tables by 50 %.
constexpr int kScalePercent = 50;

void Scale(const uint8_t *annex, uint8_t *out)
{
    // Adding 50 before the division rounds to the nearest whole: an entry of 11 gives 600 / 100 =
    // 6. The lower bound of 1 keeps out zero, which ParseQuantBlock refuses.
    for (int i = 0; i < 64; ++i)
        out[i] = static_cast<uint8_t>(std::clamp((annex[i] * kScalePercent + 50) / 100, 1, 255));
}

}  // namespace

QuantTables DefaultQuantTables()
{
    QuantTables t;
    Scale(kAnnexKLumaQuant, t.luminance);
    Scale(kAnnexKChromaQuant, t.chrominance);
    return t;
}

void WriteQuantBlock(const QuantTables &tables, uint8_t *block)
{
    block[0] = block[1] = 0;
    block[2] = 1;
    block[3] = kQuantBlockSize;
    std::memcpy(block + 4, tables.luminance, 64);
    std::memcpy(block + 68, tables.chrominance, 64);
}

std::optional<QuantTables> ParseQuantBlock(const uint8_t *block, uint32_t length)
{
    // The length is tested first, so the head bytes are read only from a full block.
    if (length != kQuantBlockSize || block[2] != 1 || block[3] != kQuantBlockSize) return std::nullopt;
    QuantTables t;
    std::memcpy(t.luminance, block + 4, 64);
    std::memcpy(t.chrominance, block + 68, 64);
    auto zero = [](const uint8_t *table) { return std::find(table, table + 64, 0) != table + 64; };
    if (zero(t.luminance) || zero(t.chrominance)) return std::nullopt;
    return t;
}

}  // namespace kqsim
