/*
 * Walks the device's big-endian pairs once and keeps the first one that can serve the request,
 * unless a pair with the same x turns up. It relies on ascending order.
 */
#include "driver/models/lines/ResolutionPairSearch.h"

#include "driver/core/KQDrvByteOrder.h"

bool SearchResolutionPairs(const InquiryList &pairs, uint16_t lowest, uint16_t highest, uint16_t x, uint16_t y,
                           ResolutionChoice *choice)
{
    bool selected = false;
    ResolutionChoice pick{0, 0, false};
    for (uint32_t i = 0; i < pairs.count; ++i) {
        // Widened to 64 bits before the multiplication, so a large index cannot wrap.
        const uint8_t *item = pairs.items + uint64_t{i} * inquiry::kResolutionPairSize;
        uint16_t px = ReadBE16(item);
        uint16_t py = ReadBE16(item + 2);
        if (px < lowest || py < lowest) continue;
        if (px > highest || py > highest) {
            if (!selected) {
                pick = {highest, highest, true};
                selected = true;
            }
            break;
        }
        if (x < px) {
            // With pairs 200 x 200, 300 x 300 and 600 x 600, a request of 250 x 250 takes 300 x
            // 300.
            if (!selected && y <= py) {
                pick = {px, py, true};
                selected = true;
            }
        } else if (x > px) {
            // A request beyond the whole list takes its last pair.
            if (!selected && i + 1 == pairs.count) {
                pick = {px, py, true};
                selected = true;
            }
        } else {
            // A later pair with the same x may match y exactly.
            pick = {px, py, y != py};
            selected = true;
            if (y == py) break;
        }
    }
    // Without a pick the caller's choice stays as it was.
    if (selected) *choice = pick;
    return selected;
}
