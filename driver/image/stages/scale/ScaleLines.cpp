/*
 * Validates a scaling record, derives its line sizes and computes how many output lines a page has
 * after a given number of source lines.
 */
#include "driver/image/stages/scale/ScaleLines.h"

#include "driver/image/stages/StageSupport.h"

namespace scale {

bool CheckRecord(const CImageProcess_Parameter_Scale &r, bool oneBitToo, Geometry *g)
{
    if (r.dwSrcWidth == 0 || r.dwDestWidth == 0) return false;
    if (r.blYRateFraction ? r.dwYRateFraction[0] == 0 || r.dwYRateFraction[1] == 0
                          : r.dwSrcLength == 0 || r.dwDestLength == 0)
        return false;
    const uint32_t bpp = r.dwBitsPerPixel;
    if (!(bpp == 8 || bpp == 24 || (oneBitToo && bpp == 1))) return false;
    g->dwBytesPerPixel = bpp / 8;
    // Widened to 64 bits before multiplying and rounded up to whole bytes: 10 pixels at 1 bit take
    // 2.
    const uint64_t src = (uint64_t{r.dwSrcWidth} * bpp + 7) / 8, dst = (uint64_t{r.dwDestWidth} * bpp + 7) / 8;
    if (src > stage::kMaxLineBytes || dst > stage::kMaxLineBytes) return false;
    g->dwSrcLineBytes = static_cast<uint32_t>(src);
    g->dwDestLineBytes = static_cast<uint32_t>(dst);
    return true;
}

uint64_t LinesFor(const CImageProcess_Parameter_Scale &r, uint64_t seen)
{
    using u128 = unsigned __int128;
    // The 128-bit product cannot overflow.
    if (r.blYRateFraction) return static_cast<uint64_t>(u128{seen} * r.dwYRateFraction[0] / r.dwYRateFraction[1]);
    const auto lines = static_cast<uint64_t>(u128{seen} * r.dwDestLength / r.dwSrcLength);
    // Shrinking 100 lines to 30, the first line alone gives 0, raised to 1; the fraction form has
    // no such minimum.
    return seen != 0 && lines == 0 ? 1 : lines;
}

}  // namespace scale
