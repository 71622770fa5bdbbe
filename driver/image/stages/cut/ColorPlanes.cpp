/*
 * Turns colour lines between planar and interleaved layout, with one template for both ways. The
 * two Do functions differ only in its argument and share one Init. Turn needs that check for an
 * empty line, because it divides by the line length and stores the last pixel outside the loop.
 */
#include "driver/image/stages/cut/ColorPlanes.h"

#include <cstring>

#include "driver/image/stages/StageSupport.h"

namespace {

// Whole lines only; `planar` says which way the line is turned.
template <bool ToPlanar>
void Turn(CImageProcess_StageInformation *s)
{
    const uint32_t P = stage::RecordOf<CImageProcess_Parameter_Pixel>(s).Pixel;
    const uint64_t line = 3 * uint64_t{P};
    const uint64_t lines = s->dwInputSize / line;
    if (!stage::TakeOutput(s, lines * line)) return;
    for (uint64_t k = 0; k < lines; ++k) {
        const uint8_t *__restrict in = s->pInput + k * line;
        uint8_t *__restrict out = s->pOutput + k * line;
        if (ToPlanar) {
            uint8_t *__restrict r = out, *__restrict g = out + P, *__restrict b = out + 2 * uint64_t{P};
            for (uint32_t x = 0; x < P; ++x) r[x] = in[3 * x], g[x] = in[3 * x + 1], b[x] = in[3 * x + 2];
            continue;
        }
        const uint8_t *__restrict r = in, *__restrict g = in + P, *__restrict b = in + 2 * uint64_t{P};
        uint32_t x = 0;
        // A pixel as one four-byte store; the fourth byte is the next pixel's.
        for (; x + 1 < P; ++x) {
            // Red lands first because the low byte is stored first on a little-endian machine: 1,
            // 2, 3 make 0x030201, stored as 1, 2, 3, 0.
            const uint32_t v = uint32_t{r[x]} | uint32_t{g[x]} << 8 | uint32_t{b[x]} << 16;
            std::memcpy(out + 3 * x, &v, 4);
        }
        // Single bytes here, as a fourth would land in the next line, or past the output after the
        // last one.
        out[3 * x] = r[x], out[3 * x + 1] = g[x], out[3 * x + 2] = b[x];
    }
}

}  // namespace

void ColorPlanes_Init(CImageProcess_StageInformation *s)
{
    const uint32_t P = stage::RecordOf<CImageProcess_Parameter_Pixel>(s).Pixel;
    if (P == 0 || 3 * uint64_t{P} > stage::kMaxLineBytes) stage::Refuse(s);
}

void ColorPlanes_Reset(CImageProcess_StageInformation *) {}

void SorvoColorPack_Do(CImageProcess_StageInformation *s) { Turn<false>(s); }

void BackgroundColorUnpack_Do(CImageProcess_StageInformation *s) { Turn<true>(s); }
