// Gamma reshaping for models that drop a colour channel or scan gray through
// a colour filter: the table sent to the device is run through an index curve
// that stretches the range below `high` and lifts it by `offset`.
#pragma once

#include <cstdint>

inline constexpr uint32_t kGammaCurveEntries = 256;

// Builds the 256-entry curve and writes dst[i] = src[curve[i]]. Every curve
// value is clamped to 0..255 before it indexes `src`; a gamma that is not
// positive is taken as 1.
void MakeSpecialGamma(const uint8_t *src, uint8_t *dst, double gamma, int offset, int low, int high, int shift);

// The 256 values of one channel's gamma table as the device holds it: the
// bytes of a 256-byte table, or one byte of each two-byte entry of a 512-byte
// table. Tables of any other size are not reshaped.
class GammaChannelValues {
public:
    enum class EntryByte { First, Second };

    // False when `size` is neither 256 nor 512.
    bool Load(const uint8_t *table, uint32_t size, EntryByte byte);
    // Writes the values back where Load found them.
    void Store(uint8_t *table) const;

    uint8_t values[kGammaCurveEntries] = {};

private:
    uint32_t stride_ = 1;
    uint32_t first_ = 0;
};
