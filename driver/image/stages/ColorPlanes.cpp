/*
 * Turns whole colour lines between interleaved pixels and three consecutive planes of Pixel bytes,
 * both directions through one template; Init has to accept the record before a Do runs, because
 * three times Pixel is a divisor there.
 */
#include "driver/image/stages/ColorPlanes.h"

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
        const uint8_t *in = s->pInput + k * line;
        uint8_t *out = s->pOutput + k * line;
        for (uint32_t x = 0; x < P; ++x)
            for (uint32_t c = 0; c < 3; ++c) {
                // With Pixel 4, sample c = 1 of pixel x = 2 is byte 7 when interleaved and byte 4
                // + 2 = 6 when planar.
                if (ToPlanar) out[c * uint64_t{P} + x] = in[3 * x + c];
                else out[3 * x + c] = in[c * uint64_t{P} + x];
            }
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
