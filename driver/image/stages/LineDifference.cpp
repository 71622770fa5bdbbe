/*
 * Shifts the three channels of interleaved colour lines against one another by whole lines. Init
 * sizes one delay ring per channel inside a single block, Reset loads the skip counts for a page,
 * and Do drops or stores lines until all counts are zero, then emits. Rings, positions and counts
 * live in the private state, so they carry over from one Do call to the next. Reset has to come
 * between Init and the first Do, as nothing else loads the counts.
 */
#include "driver/image/stages/LineDifference.h"

#include <algorithm>
#include <cstdlib>

#include "driver/image/stages/StageSupport.h"

namespace {

constexpr uint64_t kMaxRingBytes = 256u * 1024 * 1024;

struct ChannelRing {
    uint8_t *pLines;  // (largest skip - this skip) lines of Pixel samples
    uint64_t qwSize;  // bytes; 0: the channel passes straight through
    uint64_t qwPosition;
    uint32_t dwSkip;  // lines still to drop
};

struct DifferenceState {
    bool blStarted;
    ChannelRing ring[3];
    uint8_t *pBlock;  // one allocation for the three rings
};

}  // namespace

void LineDifference_Init(CImageProcess_StageInformation *s)
{
    const auto &r = stage::RecordOf<CImageProcess_Parameter_LineDifference>(s);
    const uint32_t most = std::max({r.dwSkipLines[0], r.dwSkipLines[1], r.dwSkipLines[2]});
    // Skips 0, 4 and 8 need 24 - 12 = 12 ring lines: 8, 4 and 0.
    const uint64_t ringLines = 3 * uint64_t{most} - r.dwSkipLines[0] - r.dwSkipLines[1] - r.dwSkipLines[2];
    if (r.Pixel == 0 || 3 * uint64_t{r.Pixel} > stage::kMaxLineBytes || ringLines * r.Pixel > kMaxRingBytes)
        return stage::Refuse(s);
    if (!stage::MakeState(s, sizeof(DifferenceState))) return;
    DifferenceState &d = *stage::StateOf<DifferenceState>(s);
    // The extra byte keeps the request above zero when all skips are equal, so null can only mean
    // failure.
    d.pBlock = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(ringLines * r.Pixel + 1)));
    if (d.pBlock == nullptr) {
        s->lErrorCode = KQ_ERR_NO_MEMORY;
        return;
    }
    uint8_t *next = d.pBlock;
    for (int c = 0; c < 3; ++c) {
        d.ring[c].pLines = next;
        d.ring[c].qwSize = uint64_t{most - r.dwSkipLines[c]} * r.Pixel;
        next += d.ring[c].qwSize;
    }
}

void LineDifference_Reset(CImageProcess_StageInformation *s)
{
    const auto &r = stage::RecordOf<CImageProcess_Parameter_LineDifference>(s);
    DifferenceState &d = *stage::StateOf<DifferenceState>(s);
    // Old ring contents may stay: each ring is refilled completely before its first read.
    d.blStarted = false;
    for (int c = 0; c < 3; ++c) {
        d.ring[c].dwSkip = r.dwSkipLines[c];
        d.ring[c].qwPosition = 0;
    }
}

// Output line k takes channel c from input line k + skip c: a page of N
// lines gives N minus the largest skip.
void LineDifference_Do(CImageProcess_StageInformation *s)
{
    const uint32_t P = stage::RecordOf<CImageProcess_Parameter_LineDifference>(s).Pixel;
    DifferenceState &d = *stage::StateOf<DifferenceState>(s);
    const uint32_t lines = s->dwInputSize / (3 * P);
    // At most every line comes out; the count is known once the lines ran.
    if (!stage::TakeOutput(s, uint64_t{lines} * 3 * P)) return;
    uint8_t *out = s->pOutput;
    for (uint32_t k = 0; k < lines; ++k) {
        const uint8_t *in = s->pInput + uint64_t{k} * 3 * P;
        if (!d.blStarted)
            d.blStarted = d.ring[0].dwSkip == 0 && d.ring[1].dwSkip == 0 && d.ring[2].dwSkip == 0;
        for (int c = 0; c < 3; ++c) {
            ChannelRing &ring = d.ring[c];
            if (!d.blStarted) {
                if (ring.dwSkip > 0) {
                    --ring.dwSkip;
                    continue;
                }
                // The ring of the largest skip has size 0 but never gets here: once its count is
                // zero, output starts with the next line.
                uint8_t *at = ring.pLines + ring.qwPosition;
                for (uint32_t x = 0; x < P; ++x) at[x] = in[3 * x + c];
                ring.qwPosition = (ring.qwPosition + P) % ring.qwSize;
                continue;
            }
            if (ring.qwSize == 0) {
                for (uint32_t x = 0; x < P; ++x) out[3 * x + c] = in[3 * x + c];
                continue;
            }
            uint8_t *at = ring.pLines + ring.qwPosition;
            for (uint32_t x = 0; x < P; ++x) {
                // Read before overwriting: the slot holds the sample from qwSize / Pixel lines
                // ago.
                out[3 * x + c] = at[x];
                at[x] = in[3 * x + c];
            }
            ring.qwPosition = (ring.qwPosition + P) % ring.qwSize;
        }
        if (d.blStarted) out += 3 * uint64_t{P};
    }
    s->dwOutputSize = static_cast<uint32_t>(out - s->pOutput);
}

void LineDifference_Terminate(CImageProcess_StageInformation *s)
{
    DifferenceState *d = stage::StateOf<DifferenceState>(s);
    if (d == nullptr) return;
    std::free(d->pBlock);
    d->pBlock = nullptr;
}
