// Turns a rendered line of 8-bit RGB into the window's raw format: one-bit
// (black is 1, the most significant bit first, by threshold or an ordered
// pattern), gray of 8 or 16 bits, colour of 24 or 48 bits (16-bit samples
// big-endian, as every number the device sends), inverted when the window
// asks for it. A line fills exactly the window's bytes per line.
#pragma once

#include <cstdint>

#include "sim/pages/scan_window.h"

namespace kqsim {

class LinePacker {
public:
    explicit LinePacker(const ScanWindow &window) : window_(window) {}

    // rgb holds dwPixels pixels; out gets dwBytesPerLine bytes. y picks the
    // row of an ordered pattern.
    void Pack(const uint8_t *rgb, uint32_t y, uint8_t *out) const;

private:
    void PackBilevel(const uint8_t *rgb, uint32_t y, uint8_t *out) const;

    ScanWindow window_;
};

// The gray of an RGB pixel (Rec. 601 weights, in 256ths).
inline uint8_t GrayOf(const uint8_t *rgb)
{
    return static_cast<uint8_t>((77 * rgb[0] + 150 * rgb[1] + 29 * rgb[2]) >> 8);
}

}  // namespace kqsim
