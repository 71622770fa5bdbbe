/*
 * Enlarges a page block by block by repeating source pixels and lines. Init turns the width ratio
 * into a table of source offsets, Do has scale::PickBlock pick the source line of each output line
 * and copies pixels through that table, and Reset starts a new page on the same buffers. The page
 * counts and one saved source line carry over between blocks.
 */
#include "driver/image/stages/scale/HighQualityScale.h"

#include <cstdlib>
#include <cstring>

#include "driver/image/stages/StageSupport.h"
#include "driver/image/stages/scale/ScaleLines.h"

namespace {

struct HighQualityState {
    scale::Geometry g;
    scale::PickedLines lines;
    uint32_t *pPixel;  // per output pixel the first byte of its source pixel
};

}  // namespace

// The page length counts, not the block's: the fraction form is not used.
void HighQualityScaleUp_Init(CImageProcess_StageInformation *s)
{
    auto r = stage::RecordOf<CImageProcess_Parameter_Scale>(s);
    // Cleared in a local copy before the check, so that CheckRecord insists on nonzero page
    // lengths; Do divides by dwDestLength.
    r.blYRateFraction = 0;
    scale::Geometry g;
    if (!scale::CheckRecord(r, false, &g)) return stage::Refuse(s);
    if (!stage::MakeState(s, sizeof(HighQualityState))) return;
    HighQualityState &h = *stage::StateOf<HighQualityState>(s);
    h.g = g;
    h.pPixel = static_cast<uint32_t *>(std::malloc(sizeof(uint32_t) * r.dwDestWidth));
    h.lines.pSaved = static_cast<uint8_t *>(std::malloc(g.dwSrcLineBytes));
    if (h.pPixel == nullptr || h.lines.pSaved == nullptr) {
        s->lErrorCode = KQ_ERR_NO_MEMORY;
        return;
    }
    // Truncation keeps the last index below the source width. Going from 2 to 5 pixels takes
    // source pixels 0, 0, 0, 1, 1, stored at 24 bits as byte offsets 0, 0, 0, 3, 3.
    for (uint32_t j = 0; j < r.dwDestWidth; ++j)
        h.pPixel[j] = static_cast<uint32_t>(uint64_t{j} * r.dwSrcWidth / r.dwDestWidth) * g.dwBytesPerPixel;
}

void HighQualityScaleUp_Reset(CImageProcess_StageInformation *s)
{
    HighQualityState &h = *stage::StateOf<HighQualityState>(s);
    h.lines.count = {};
    h.lines.blSaved = false;
}

void HighQualityScaleUp_Do(CImageProcess_StageInformation *s)
{
    auto r = stage::RecordOf<CImageProcess_Parameter_Scale>(s);
    r.blYRateFraction = 0;
    HighQualityState &h = *stage::StateOf<HighQualityState>(s);
    const uint32_t lines = s->dwInputSize / h.g.dwSrcLineBytes;
    // The most lines the page allows after this block. It only sizes the buffer; the reported size
    // comes from what PickBlock returns.
    const uint64_t most = scale::LinesFor(r, h.lines.count.qwSeen + lines) - h.lines.count.qwMade;
    const uint32_t D = h.g.dwDestLineBytes, b = h.g.dwBytesPerPixel;
    if (!stage::TakeOutput(s, most * D)) return;
    const uint64_t made = scale::PickBlock(
        h.lines, r, h.g, s->pInput, lines, [&](uint64_t k) { return k * r.dwSrcLength / r.dwDestLength; },
        [&](uint64_t i, const uint8_t *src) {
            uint8_t *out = s->pOutput + i * D;
            if (b == 1) {
                for (uint32_t j = 0; j < r.dwDestWidth; ++j) out[j] = src[h.pPixel[j]];
                return;
            }
            // CheckRecord admits only 8 and 24 bits here, so b is 3.
            for (uint32_t j = 0; j < r.dwDestWidth; ++j) {
                const uint8_t *p = src + h.pPixel[j];
                out[3 * j] = p[0], out[3 * j + 1] = p[1], out[3 * j + 2] = p[2];
            }
        });
    s->dwOutputSize = static_cast<uint32_t>(made * D);
}

void HighQualityScaleUp_Terminate(CImageProcess_StageInformation *s)
{
    HighQualityState *h = stage::StateOf<HighQualityState>(s);
    if (h == nullptr) return;
    std::free(h->pPixel);
    std::free(h->lines.pSaved);
    h->pPixel = nullptr;
    h->lines.pSaved = nullptr;
}
