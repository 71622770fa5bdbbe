/*
 * Reshapes a gamma table by looking each entry up at a curved index. GammaChannelValues pulls one
 * byte per entry out of the device table, MakeSpecialGamma maps those values into a second array,
 * and Store puts them back with the stride and offset that Load chose.
 */
#include "driver/models/SpecialGamma.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

void MakeSpecialGamma(const uint8_t *src, uint8_t *dst, double gamma, int offset, int low, int high, int shift)
{
    // 64-bit so that no argument can overflow the curve arithmetic.
    const int64_t d = 255 - 2 * int64_t{low};
    const int64_t e = 255 - (low + (255 - int64_t{high}) * d / 255);
    const int64_t s = low + int64_t{shift} * d / 255;
    const double exponent = gamma > 0 ? 1.0 / gamma : 1.0;
    for (int64_t i = 0; i < kGammaCurveEntries; ++i) {
        int64_t curve;
        // With low 0, high 105 and shift 0, s is 0 and e is 105: entry 52 gets 52 * 255 / 105 =
        // 126, and entries from 105 up get 255.
        if (i < s) {
            curve = 0;
        } else if (i >= e) {
            curve = 255;
        } else {
            curve = (i - s) * 255 / (e - s);  // s <= i < e, so e - s > 0
        }
        if (offset != 0) curve = std::clamp<int64_t>(curve + offset, 0, 255);
        // Adding 0.5 makes the later cast round to nearest; a curve of 255 reaches 255.5 and is
        // clamped back to 255.
        double shaped = std::pow(static_cast<double>(curve) / 255.0, exponent) * 255.0 + 0.5;
        int index = std::isfinite(shaped) ? static_cast<int>(std::clamp(shaped, 0.0, 255.0)) : 0;
        // The index may point behind i, so src and dst must be separate arrays.
        dst[i] = src[index];
    }
}

bool GammaChannelValues::Load(const uint8_t *table, uint32_t size, EntryByte byte)
{
    if (size == kGammaCurveEntries) {
        stride_ = 1;
        first_ = 0;
    } else if (size == 2 * kGammaCurveEntries) {
        stride_ = 2;
        first_ = byte == EntryByte::First ? 0 : 1;
    } else {
        return false;
    }
    for (uint32_t i = 0; i < kGammaCurveEntries; ++i) values[i] = table[first_ + i * stride_];
    return true;
}

void GammaChannelValues::Store(uint8_t *table) const
{
    // In a 512-byte table the other byte of each pair stays as it was.
    for (uint32_t i = 0; i < kGammaCurveEntries; ++i) table[first_ + i * stride_] = values[i];
}
