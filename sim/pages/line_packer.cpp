#include "sim/pages/line_packer.h"

#include <algorithm>
#include <cstring>

#include "driver/core/KQDrvByteOrder.h"

namespace kqsim {

namespace {

// Ordered-dither thresholds: a 4 x 4 pattern for halftone and an 8 x 8 one,
// finer, in place of error diffusion (the device only has to be
// deterministic and tell the modes apart).
constexpr uint8_t kBayer4[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

uint8_t Bayer8(uint32_t x, uint32_t y)
{
    // The 8 x 8 matrix from the 4 x 4 one: 4 * M4 + offset of the quadrant.
    static constexpr uint8_t kQuadrant[2][2] = {{0, 2}, {3, 1}};
    return static_cast<uint8_t>(4 * kBayer4[y % 4][x % 4] + kQuadrant[(y / 4) % 2][(x / 4) % 2]);
}

}  // namespace

void LinePacker::PackBilevel(const uint8_t *rgb, uint32_t y, uint8_t *out) const
{
    std::memset(out, 0, window_.dwBytesPerLine);
    const uint32_t pixels = std::min<uint32_t>(window_.dwPixels, window_.dwBytesPerLine * 8);
    for (uint32_t x = 0; x < pixels; ++x) {
        unsigned gray = GrayOf(rgb + 3 * size_t{x});
        unsigned threshold = window_.bThreshold;
        if (window_.binarisation == Binarisation::Halftone)
            threshold = 8 + 16 * kBayer4[y % 4][x % 4];
        else if (window_.binarisation == Binarisation::Diffusion)
            threshold = 2 + 4 * Bayer8(x, y);
        bool black = gray < threshold;
        if (black != window_.blInvert) out[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
}

void LinePacker::Pack(const uint8_t *rgb, uint32_t y, uint8_t *out) const
{
    const uint32_t n = window_.dwPixels;
    const uint8_t flip = window_.blInvert ? 0xFF : 0x00;
    switch (window_.format) {
    case PixelFormat::Bilevel: PackBilevel(rgb, y, out); return;
    case PixelFormat::Gray8:
        for (uint32_t x = 0; x < n; ++x) out[x] = static_cast<uint8_t>(GrayOf(rgb + 3 * size_t{x}) ^ flip);
        return;
    case PixelFormat::Gray16:
        for (uint32_t x = 0; x < n; ++x) {
            auto g = static_cast<uint8_t>(GrayOf(rgb + 3 * size_t{x}) ^ flip);
            out[2 * size_t{x}] = out[2 * size_t{x} + 1] = g;  // g x 257, big-endian
        }
        return;
    case PixelFormat::Rgb24:
        for (size_t i = 0; i < 3 * size_t{n}; ++i) out[i] = static_cast<uint8_t>(rgb[i] ^ flip);
        return;
    case PixelFormat::Rgb48:
        for (size_t i = 0; i < 3 * size_t{n}; ++i) out[2 * i] = out[2 * i + 1] = static_cast<uint8_t>(rgb[i] ^ flip);
        return;
    }
}

}  // namespace kqsim
