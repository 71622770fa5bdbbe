/*
 * Builds one RGB row of plate colour, packs it once per background line into the window's raw
 * format, and works out which side or sides a plate read covers.
 */
#include "sim/pages/backing_plate.h"

#include <algorithm>
#include <cstring>

#include "sim/pages/line_packer.h"

namespace kqsim {

namespace {

constexpr uint8_t kEdgeShade = 48;

PixelFormat RawFormatOf(const ScanWindow &window)
{
    if (window.jpeg == JpegForm::None) return window.format;
    return window.jpeg == JpegForm::Gray ? PixelFormat::Gray8 : PixelFormat::Rgb24;
}

}  // namespace

void RenderBackingPlate(const ScanWindow &window, const uint8_t colour[3], uint8_t *out, uint32_t length)
{
    std::memset(out, 0, length);
    uint32_t lines = std::max<uint32_t>(1, window.bBackgroundLines);
    // Lines must divide the read evenly: 1000 bytes over 3 lines do not, so they become one line
    // of 1000.
    if (length % lines != 0) lines = 1;
    ScanWindow plate = window;
    plate.format = RawFormatOf(window);
    plate.dwBytesPerLine = length / lines;
    // The width follows from the byte count, not from the window: a 300-byte RGB line has 100
    // pixels, of which 12 at each end are shaded.
    plate.dwPixels = static_cast<uint32_t>(uint64_t{plate.dwBytesPerLine} * 8 / BitsPerPixel(plate.format));
    if (plate.dwPixels == 0) return;

    const uint32_t edge = plate.dwPixels / 8;
    std::vector<uint8_t> rgb(3 * size_t{plate.dwPixels});
    for (uint32_t x = 0; x < plate.dwPixels; ++x) {
        bool shaded = x < edge || x >= plate.dwPixels - edge;
        // The floor of 0 keeps a dark colour from wrapping round to a bright one.
        for (int c = 0; c < 3; ++c)
            rgb[3 * size_t{x} + c] = shaded ? static_cast<uint8_t>(std::max(0, colour[c] - kEdgeShade)) : colour[c];
    }
    LinePacker packer(plate);
    for (uint32_t y = 0; y < lines; ++y) packer.Pack(rgb.data(), y, out + size_t{plate.dwBytesPerLine} * y);
}

std::vector<PlatePart> PlateReadParts(const ScanWindow &window, uint8_t duplexMode, uint32_t readIndex, uint32_t length)
{
    if (window.wScanMethod == 5) return {{SheetSide::Rear, 0, length}};
    if (window.wScanMethod != 4) return {{SheetSide::Front, 0, length}};
    switch (duplexMode) {
    case 1: return {};
    case 2:
    case 3:
    // The rear half takes an odd byte: 101 splits into 50 and 51.
    case 5: return {{SheetSide::Front, 0, length / 2}, {SheetSide::Rear, length / 2, length - length / 2}};
    default: return {{readIndex % 2 == 0 ? SheetSide::Front : SheetSide::Rear, 0, length}};
    }
}

}  // namespace kqsim
