// The padding colour that fills a page once its image data have ended.
#include <cstring>

#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/models/CScanner.h"
#include "driver/scan/read/ReadSide.h"

namespace {

// Samples of 16 bits carry the padding byte in their low byte.
void FillSamples16(uint8_t *buffer, uint32_t length, const uint8_t *samples, uint32_t count)
{
    const uint32_t pixel = 2 * count;
    for (uint32_t at = 0; at + pixel <= length; at += pixel)
        for (uint32_t s = 0; s < count; ++s) {
            buffer[at + 2 * s] = samples[s];
            buffer[at + 2 * s + 1] = 0;
        }
}

}  // namespace

void EOPPadding(const CScannerManagerScannerItem *item, uint8_t *buffer, uint32_t length, uint8_t p0, uint8_t p1,
                uint8_t p2)
{
    SCANPARAMETER_UNION ap;
    item->pScanner->GetAPScanParameter(&ap);
    const uint8_t triple[3] = {p0, p1, p2};
    if (ap.ScanMode == 2 && ap.BitsPerPixel == 16) return FillSamples16(buffer, length, triple, 1);
    if (ap.ScanMode == 4 && ap.BitsPerPixel == 48) return FillSamples16(buffer, length, triple, 3);
    if (ap.ScanMode == 4 && ap.BitsPerPixel == 24) {
        for (uint32_t at = 0; at + 3 <= length; at += 3) std::memcpy(buffer + at, triple, 3);
        return;
    }
    std::memset(buffer, p0, length);
}
