#include "driver/image/stages/cut/LineDifference.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "driver/image/stages/StageSupport.h"

namespace {

constexpr uint64_t kMaxRingBytes = 256u * 1024 * 1024;

// The last (largest skip + 1) lines of the page, whole: output line k takes
// channel c from line k + skip c, the newest line being k + the largest.
struct DifferenceState {
    uint32_t dwMost;  // the largest skip
    uint64_t qwSeen;  // lines of the page so far
    uint8_t *pRing;   // (dwMost + 1) lines of 3 x Pixel bytes
};

}  // namespace

void LineDifference_Init(CImageProcess_StageInformation *s)
{
    const auto &r = stage::RecordOf<CImageProcess_Parameter_LineDifference>(s);
    const uint32_t most = std::max({r.dwSkipLines[0], r.dwSkipLines[1], r.dwSkipLines[2]});
    const uint64_t line = 3 * uint64_t{r.Pixel};
    if (r.Pixel == 0 || line > stage::kMaxLineBytes || (uint64_t{most} + 1) * line > kMaxRingBytes)
        return stage::Refuse(s);
    if (!stage::MakeState(s, sizeof(DifferenceState))) return;
    DifferenceState &d = *stage::StateOf<DifferenceState>(s);
    d.dwMost = most;
    d.pRing = static_cast<uint8_t *>(std::malloc(static_cast<size_t>((uint64_t{most} + 1) * line)));
    if (d.pRing == nullptr) s->lErrorCode = KQ_ERR_NO_MEMORY;
}

void LineDifference_Reset(CImageProcess_StageInformation *s) { stage::StateOf<DifferenceState>(s)->qwSeen = 0; }

// A page of N lines gives N minus the largest skip.
void LineDifference_Do(CImageProcess_StageInformation *s)
{
    const auto &r = stage::RecordOf<CImageProcess_Parameter_LineDifference>(s);
    DifferenceState &d = *stage::StateOf<DifferenceState>(s);
    const uint32_t P = r.Pixel;
    const uint64_t line = 3 * uint64_t{P}, slots = uint64_t{d.dwMost} + 1;
    const uint32_t lines = static_cast<uint32_t>(s->dwInputSize / line);
    const uint64_t before = d.qwSeen < d.dwMost ? d.dwMost - d.qwSeen : 0;  // lines of this block still filling
    const uint64_t out = lines > before ? lines - before : 0;
    if (!stage::TakeOutput(s, out * line)) return;
    uint8_t *to = s->pOutput;
    for (uint32_t i = 0; i < lines; ++i) {
        const uint64_t n = d.qwSeen++;
        std::memcpy(d.pRing + n % slots * line, s->pInput + uint64_t{i} * line, line);
        if (n < d.dwMost) continue;
        const uint64_t k = n - d.dwMost;
        const uint8_t *R = d.pRing + (k + r.dwSkipLines[0]) % slots * line;
        const uint8_t *G = d.pRing + (k + r.dwSkipLines[1]) % slots * line + 1;
        const uint8_t *B = d.pRing + (k + r.dwSkipLines[2]) % slots * line + 2;
        uint32_t x = 0;
        // A pixel as one four-byte store; the fourth byte is the next pixel's.
        for (; x + 1 < P; ++x) {
            const uint32_t v = uint32_t{R[3 * x]} | uint32_t{G[3 * x]} << 8 | uint32_t{B[3 * x]} << 16;
            std::memcpy(to + 3 * x, &v, 4);
        }
        to[3 * x] = R[3 * x], to[3 * x + 1] = G[3 * x], to[3 * x + 2] = B[3 * x];
        to += line;
    }
}

void LineDifference_Terminate(CImageProcess_StageInformation *s)
{
    DifferenceState *d = stage::StateOf<DifferenceState>(s);
    if (d == nullptr) return;
    std::free(d->pRing);
    d->pRing = nullptr;
}
