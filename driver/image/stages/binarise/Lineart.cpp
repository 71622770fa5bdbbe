#include "driver/image/stages/binarise/Lineart.h"

#include "driver/image/stages/StageSupport.h"

void G8ToLineart_Init(CImageProcess_StageInformation *) {}

void G8ToLineart_Reset(CImageProcess_StageInformation *) {}

// A pixel above the threshold is light (bit 0); pixels after the last whole
// byte of the block are dropped.
void G8ToLineart_Do(CImageProcess_StageInformation *s)
{
    const auto &r = stage::RecordOf<CImageProcess_Parameter_G8ToLineart>(s);
    const uint32_t bytes = s->dwInputSize / 8;
    if (!stage::TakeOutput(s, bytes)) return;
    const uint8_t t = r.bThreshold;
    const uint8_t *in = s->pInput;
    for (uint32_t i = 0; i < bytes; ++i, in += 8) {
        uint32_t b = 0;
        for (int j = 0; j < 8; ++j) b = b << 1 | (in[j] <= t ? 1u : 0u);
        s->pOutput[i] = static_cast<uint8_t>(b);
    }
}
