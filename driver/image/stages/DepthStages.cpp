#include "driver/image/stages/DepthStages.h"

#include "driver/image/stages/StageSupport.h"

void WidenTo16_Init(CImageProcess_StageInformation *) {}

void WidenTo16_Reset(CImageProcess_StageInformation *) {}

// Each byte twice: the 16-bit sample is the byte times 257.
void WidenTo16_Do(CImageProcess_StageInformation *s)
{
    const uint32_t n = s->dwInputSize;
    if (!stage::TakeOutput(s, 2 * uint64_t{n})) return;
    const uint8_t *in = s->pInput;
    uint8_t *out = s->pOutput;
    for (uint32_t i = 0; i < n; ++i) out[2 * i] = out[2 * i + 1] = in[i];
}
