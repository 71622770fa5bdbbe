/*
 * Bounds how many 8x8 blocks a frame must code and compares that with the entropy data present, so
 * that dimensions too large for their data can be recognised.
 */
#include <algorithm>

#include "imagelib/codec/JPGCommon.h"

namespace {

u64 CeilDiv(u64 a, u64 b) { return (a + b - 1) / b; }

}  // namespace

u64 jpgFrameBlocks(long lWidth, long lHeight, int nComponents, const u8 *pbyH, const u8 *pbyV)
{
    // Unusable dimensions or component counts yield 0 blocks, which jpgFrameFitsEntropyData
    // accepts.
    if (lWidth <= 0 || lHeight <= 0 || nComponents < 1 || nComponents > 4) return 0;
    u8 hMax = 1, vMax = 1;
    for (int c = 0; c < nComponents; ++c) {
        hMax = std::max<u8>(hMax, pbyH[c]);
        vMax = std::max<u8>(vMax, pbyV[c]);
    }
    // Each component's own plane, block by block: the fewest blocks any
    // scan layout (interleaved or one component at a time) codes.
    u64 blocks = 0;
    for (int c = 0; c < nComponents; ++c) {
        const u64 h = std::max<u8>(pbyH[c], 1), v = std::max<u8>(pbyV[c], 1);
        // For width 17 and hMax 2, a component with h = 2 has 17 samples and 3 columns; one with h
        // = 1 has 9 samples and 2.
        const u64 columns = CeilDiv(CeilDiv(static_cast<u64>(lWidth) * h, hMax), 8);
        const u64 rows = CeilDiv(CeilDiv(static_cast<u64>(lHeight) * v, vMax), 8);
        blocks += columns * rows;
    }
    return blocks;
}

bool jpgFrameFitsEntropyData(long lWidth, long lHeight, int nComponents, const u8 *pbyH, const u8 *pbyV,
                             u64 ulEntropyBytes)
{
    // Times 8 gives bits: the test asks for at least one bit per block.
    return jpgFrameBlocks(lWidth, lHeight, nComponents, pbyH, pbyV) <= ulEntropyBytes * 8;
}
