/*
 * Scales a page by taking one source pixel for each output pixel and one source line for each
 * output line. Init builds the horizontal table once from the record; for each block Do passes
 * SourceLine to scale::PickBlock as the vertical rule and fills the chosen lines through MakeLine.
 * The page counts and the saved line live in the state between blocks, and Reset clears them for a
 * new page while keeping the table.
 */
#include "driver/image/stages/scale/NearestScale.h"

#include <cstdlib>
#include <cstring>

#include "driver/image/stages/StageSupport.h"
#include "driver/image/stages/scale/ScaleLines.h"

namespace {

struct NearestState {
    scale::Geometry g;
    scale::PickedLines lines;
    uint32_t *pIndex;  // per output pixel (per output byte at 24 bits) its source
};

// The source line of output line k on the page: rounded to the nearest
// when the page shrinks, the one at or before it when it grows.
uint64_t SourceLine(const CImageProcess_Parameter_Scale &r, uint64_t k)
{
    // Shrinking 10 lines to 4, k = 1 lies at 2.5 and gives (20 + 4) / 8 = 3, so halves round up;
    // the last line, k = 3, gives 8 and stays on the page. Growing 4 to 10, k = 9 gives 36 / 10 =
    // 3, where rounding would give 4, past the end.
    uint64_t src = r.dwSrcLength, dst = r.dwDestLength;
    if (r.blYRateFraction) src = r.dwYRateFraction[1], dst = r.dwYRateFraction[0];
    if (dst > src) return k * src / dst;
    return (2 * k * src + dst) / (2 * dst);
}

void MakeLine(const NearestState &n, const CImageProcess_Parameter_Scale &r, const uint8_t *src, uint8_t *out)
{
    if (n.g.dwBytesPerPixel == 0) {
        // The loop only sets bits, so the line must start at zero; this also leaves the padding
        // bits of the last byte 0.
        std::memset(out, 0, n.g.dwDestLineBytes);
        for (uint32_t j = 0; j < r.dwDestWidth; ++j) {
            // The leftmost pixel is the high bit: source pixel 10 is byte 1, mask 0x20.
            const uint32_t b = n.pIndex[j];
            if ((src[b >> 3] & (0x80u >> (b & 7))) != 0)
                out[j >> 3] = static_cast<uint8_t>(out[j >> 3] | 0x80u >> (j & 7));
        }
        return;
    }
    for (uint32_t k = 0; k < n.g.dwDestLineBytes; ++k) out[k] = src[n.pIndex[k]];
}

}  // namespace

void NearestScale_Init(CImageProcess_StageInformation *s)
{
    const auto &r = stage::RecordOf<CImageProcess_Parameter_Scale>(s);
    scale::Geometry g;
    if (!scale::CheckRecord(r, true, &g)) return stage::Refuse(s);
    if (!stage::MakeState(s, sizeof(NearestState))) return;
    NearestState &n = *stage::StateOf<NearestState>(s);
    n.g = g;
    // At 24 bits the table has an entry for each output byte, so MakeLine can use one loop for 8
    // and 24 bits.
    const uint32_t entries = g.dwBytesPerPixel == 3 ? 3 * r.dwDestWidth : r.dwDestWidth;
    n.pIndex = static_cast<uint32_t *>(std::malloc(sizeof(uint32_t) * entries));
    n.lines.pSaved = static_cast<uint8_t *>(std::malloc(g.dwSrcLineBytes));
    if (n.pIndex == nullptr || n.lines.pSaved == nullptr) {
        s->lErrorCode = KQ_ERR_NO_MEMORY;
        return;
    }
    // The ratio as single precision, as the table has always been built;
    // a position rounded past the last source pixel takes that pixel.
    const auto q = static_cast<float>(static_cast<double>(r.dwSrcWidth) / r.dwDestWidth);
    // Unlike lines, pixels are rounded to the nearest when growing too. From 10 to 4 pixels the
    // table reads 0, 3, 5, 8; from 4 to 10 the last position, 3.6, rounds to 4 and is held at 3.
    for (uint32_t i = 0; i < r.dwDestWidth; ++i) {
        auto p = static_cast<uint32_t>(i * static_cast<double>(q) + 0.5);
        if (p >= r.dwSrcWidth) p = r.dwSrcWidth - 1;
        if (g.dwBytesPerPixel == 3)
            for (uint32_t c = 0; c < 3; ++c) n.pIndex[3 * i + c] = 3 * p + c;
        else
            n.pIndex[i] = p;
    }
}

void NearestScale_Reset(CImageProcess_StageInformation *s)
{
    NearestState &n = *stage::StateOf<NearestState>(s);
    n.lines.count = {};
    n.lines.blSaved = false;
}

void NearestScale_Do(CImageProcess_StageInformation *s)
{
    const auto &r = stage::RecordOf<CImageProcess_Parameter_Scale>(s);
    NearestState &n = *stage::StateOf<NearestState>(s);
    const uint32_t lines = s->dwInputSize / n.g.dwSrcLineBytes;
    const uint64_t most = scale::LinesFor(r, n.lines.count.qwSeen + lines) - n.lines.count.qwMade;
    if (!stage::TakeOutput(s, most * n.g.dwDestLineBytes)) return;
    const uint8_t *previous = nullptr;
    const uint32_t D = n.g.dwDestLineBytes;
    const uint64_t made = scale::PickBlock(
        n.lines, r, n.g, s->pInput, lines, [&](uint64_t k) { return SourceLine(r, k); },
        [&](uint64_t i, const uint8_t *src) {
            uint8_t *out = s->pOutput + i * D;
            // The same pointer as last time means the same source line, so the finished output
            // line above is copied. This needs the lines to be made in consecutive order; previous
            // starts null in every block, so the first line never reads before the buffer.
            if (src == previous)
                std::memcpy(out, out - D, D);
            else
                MakeLine(n, r, src, out);
            previous = src;
        });
    s->dwOutputSize = static_cast<uint32_t>(made * D);
}

void NearestScale_Terminate(CImageProcess_StageInformation *s)
{
    NearestState *n = stage::StateOf<NearestState>(s);
    if (n == nullptr) return;
    std::free(n->pIndex);
    std::free(n->lines.pSaved);
    n->pIndex = nullptr;
    n->lines.pSaved = nullptr;
}
