#include "driver/image/stages/binarise/ErrorDiffusion.h"

#include <cstdlib>
#include <cstring>

#include "driver/image/stages/StageSupport.h"

namespace {

// A window whose activity passes this is an edge: no error goes into it.
constexpr int32_t kEdgeActivity = 70;

struct DiffusionState {
    uint32_t dwLines;    // lines of the page so far
    int16_t *pErrors;    // 2 x Pixel + 45 entries; row A at 0, row B at Pixel
    uint8_t *pPrevious;  // the page's line before, Pixel bytes
};

int32_t Abs(int32_t v) { return v < 0 ? -v : v; }

// One line of the page. The window pairs the line with the line before it
// (the first line of a page with itself), so a line's bits never wait for
// a line of a later block.
void DiffuseLine(DiffusionState &d, uint32_t P, const uint8_t *line, const uint8_t *before, uint8_t *out,
                 uint64_t firstBit)
{
    const bool odd = (d.dwLines & 1) != 0;
    int16_t *W = odd ? d.pErrors : d.pErrors + P;
    const int16_t *R = odd ? d.pErrors + P : d.pErrors;
    for (uint32_t x = 0; x < P; ++x) {
        const bool last = x + 1 == P;
        const int32_t m = 255 - line[x], l = 255 - before[x];
        const int32_t o = last ? m : 255 - line[x + 1], t = last ? l : 255 - before[x + 1];
        const int32_t activity = Abs(m - l) + Abs(t - o) + Abs(t - l) + Abs(m - o);
        int32_t v = 0;
        if (activity <= kEdgeActivity) {
            const int32_t r1 = last ? R[x] : R[x + 1], r2 = last ? R[x] : R[x + 2];
            v = (7 * W[x] + R[x] + 3 * r2 + 5 * r1) / 16;
        }
        const int32_t w = m + v;
        int32_t error;
        bool dark;
        if (w >= 256)
            dark = true, error = 0;
        else if (w < 0)
            dark = false, error = 0;
        else if (w >= 128)
            dark = true, error = w - 255;
        else
            dark = false, error = w;
        W[x + 1] = static_cast<int16_t>(error);
        if (!dark) {
            const uint64_t bit = firstBit + x;
            out[bit >> 3] = static_cast<uint8_t>(out[bit >> 3] & ~(0x80u >> (bit & 7)));
        }
    }
}

}  // namespace

void G8ToErrorDiffusion_Init(CImageProcess_StageInformation *s)
{
    const auto &r = stage::RecordOf<CImageProcess_Parameter_Pixel>(s);
    if (r.Pixel == 0 || r.Pixel > stage::kMaxLineBytes) return stage::Refuse(s);
    if (!stage::MakeState(s, sizeof(DiffusionState))) return;
    DiffusionState &d = *stage::StateOf<DiffusionState>(s);
    d.pErrors = static_cast<int16_t *>(std::calloc(2 * size_t{r.Pixel} + 45, sizeof(int16_t)));
    d.pPrevious = static_cast<uint8_t *>(std::malloc(r.Pixel));
    if (d.pErrors == nullptr || d.pPrevious == nullptr) s->lErrorCode = KQ_ERR_NO_MEMORY;
}

void G8ToErrorDiffusion_Reset(CImageProcess_StageInformation *s) { stage::StateOf<DiffusionState>(s)->dwLines = 0; }

void G8ToErrorDiffusion_Do(CImageProcess_StageInformation *s)
{
    const uint32_t P = stage::RecordOf<CImageProcess_Parameter_Pixel>(s).Pixel;
    DiffusionState &d = *stage::StateOf<DiffusionState>(s);
    const uint32_t lines = s->dwInputSize / P;
    const uint64_t bytes = uint64_t{lines} * P / 8;
    if (!stage::TakeOutput(s, bytes)) return;
    if (bytes == 0) {
        d.dwLines += lines;
        return;
    }
    // The bits of a last partial byte fall away with it.
    std::memset(s->pOutput, 0xFF, static_cast<size_t>(bytes) + 1);
    if (d.dwLines == 0)
        for (uint32_t i = 0; i < 2 * P; ++i) d.pErrors[i] = -1;
    for (uint32_t k = 0; k < lines; ++k) {
        const uint8_t *line = s->pInput + uint64_t{k} * P;
        const uint8_t *before = d.dwLines == 0 ? line : k == 0 ? d.pPrevious : line - P;
        DiffuseLine(d, P, line, before, s->pOutput, uint64_t{k} * P);
        ++d.dwLines;
    }
    std::memcpy(d.pPrevious, s->pInput + uint64_t{lines - 1} * P, P);
}

void G8ToErrorDiffusion_Terminate(CImageProcess_StageInformation *s)
{
    DiffusionState *d = stage::StateOf<DiffusionState>(s);
    if (d == nullptr) return;
    std::free(d->pErrors);
    std::free(d->pPrevious);
    d->pErrors = nullptr;
    d->pPrevious = nullptr;
}
