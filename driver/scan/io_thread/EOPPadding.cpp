// The padding colour that fills a page once its image data have ended.
#include <cstring>

#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/models/CScanner.h"
#include "driver/scan/read/ReadSide.h"

namespace {

// One pixel of the padding colour as the page holds it; its size in bytes.
uint32_t PaddingPixel(const SCANPARAMETER_UNION &ap, uint8_t p0, uint8_t p1, uint8_t p2, uint8_t (&pixel)[6])
{
    const uint8_t colour[3] = {p0, p1, p2};
    // Samples of 16 bits carry the padding byte in their low byte, first.
    if (ap.ScanMode == 2 && ap.BitsPerPixel == 16) {
        pixel[0] = p0;
        pixel[1] = 0;
        return 2;
    }
    if (ap.ScanMode == 4 && ap.BitsPerPixel == 48) {
        for (int s = 0; s < 3; ++s) {
            pixel[2 * s] = colour[s];
            pixel[2 * s + 1] = 0;
        }
        return 6;
    }
    if (ap.ScanMode == 4 && ap.BitsPerPixel == 24) {
        std::memcpy(pixel, colour, 3);
        return 3;
    }
    pixel[0] = p0;
    return 1;
}

}  // namespace

void EOPPadding(const CScannerManagerScannerItem *item, uint8_t *buffer, uint32_t length, uint8_t p0, uint8_t p1,
                uint8_t p2, uint64_t pageOffset)
{
    SCANPARAMETER_UNION ap;
    item->pScanner->GetAPScanParameter(&ap);
    uint8_t pixel[6];
    const uint32_t size = PaddingPixel(ap, p0, p1, p2, pixel);
    if (size == 1) {
        std::memset(buffer, p0, length);
        return;
    }
    // The page's pixels begin at its first byte: a buffer that begins
    // inside a pixel begins with that pixel's rest, and a pixel cut by the
    // buffer's end is filled as far as it goes.
    uint32_t phase = static_cast<uint32_t>(pageOffset % size);
    for (uint32_t at = 0; at < length; ++at) {
        buffer[at] = pixel[phase];
        if (++phase == size) phase = 0;
    }
}
