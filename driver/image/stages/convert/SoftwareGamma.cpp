/*
 * Maps each sample through the gamma table of its channel, one table for single-channel lines and
 * three for interleaved ones. Init checks the line length that Do divides by, and nothing is kept
 * between calls.
 */
#include "driver/image/stages/convert/SoftwareGamma.h"

#include "driver/image/stages/StageSupport.h"

void SWGamma_Init(CImageProcess_StageInformation *s)
{
    const auto &r = stage::RecordOf<CImageProcess_Parameter_SWGamma>(s);
    // Multiplied in 64 bits, so a large product cannot wrap round below the limit.
    const uint64_t line = uint64_t{r.dwChannels} * r.dwPixelCount;
    if ((r.dwChannels != 1 && r.dwChannels != 3) || line == 0 || line > stage::kMaxLineBytes) stage::Refuse(s);
}

void SWGamma_Reset(CImageProcess_StageInformation *) {}

// Only whole lines come out: bytes after the last one are not passed on.
void SWGamma_Do(CImageProcess_StageInformation *s)
{
    const auto &r = stage::RecordOf<CImageProcess_Parameter_SWGamma>(s);
    const uint32_t line = r.dwChannels * r.dwPixelCount;
    // With 3 channels and 100 pixels, 1000 bytes give 900. The result is a multiple of 3, so the
    // three-channel loop never splits a pixel.
    const uint32_t bytes = s->dwInputSize / line * line;
    if (!stage::TakeOutput(s, bytes)) return;
    const uint8_t *in = s->pInput;
    uint8_t *out = s->pOutput;
    if (r.dwChannels == 1) {
        const uint8_t *t = r.bGammaTable[0];
        for (uint32_t i = 0; i < bytes; ++i) out[i] = t[in[i]];
        return;
    }
    const uint8_t *t0 = r.bGammaTable[0], *t1 = r.bGammaTable[1], *t2 = r.bGammaTable[2];
    for (uint32_t i = 0; i < bytes; i += 3) {
        out[i] = t0[in[i]];
        out[i + 1] = t1[in[i + 1]];
        out[i + 2] = t2[in[i + 2]];
    }
}
