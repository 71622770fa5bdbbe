/*
 * Doubles each input byte, sixteen at a time where SSE2 is available and singly for the rest; no
 * state is kept between calls.
 */
#include "driver/image/stages/convert/DepthStages.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "driver/image/stages/StageSupport.h"

void WidenTo16_Init(CImageProcess_StageInformation *) {}

void WidenTo16_Reset(CImageProcess_StageInformation *) {}

// Each byte twice: the 16-bit sample is the byte times 257.
void WidenTo16_Do(CImageProcess_StageInformation *s)
{
    const uint32_t n = s->dwInputSize;
    if (!stage::TakeOutput(s, 2 * uint64_t{n})) return;
    const uint8_t *__restrict in = s->pInput;
    uint8_t *__restrict out = s->pOutput;
    uint32_t i = 0;
#if defined(__SSE2__)
    // TakeOutput has bounded n below 2^31, so i + 16 and 2 * i fit 32 bits. Of 20 bytes, 16 go
    // here and 4 below.
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 2 * i), _mm_unpacklo_epi8(v, v));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 2 * i + 16), _mm_unpackhi_epi8(v, v));
    }
#endif
    for (; i < n; ++i) out[2 * i] = out[2 * i + 1] = in[i];
}
