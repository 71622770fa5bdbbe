/*
 * Copies the kept part of each line and holds back as many lines as the top cut says, over a page
 * that may come in several blocks. dwSeen carries the line count from block to block, and the
 * delayed form also carries a ring of kept lines. Init sets up both, Reset must come before each
 * new page, and Terminate frees the ring.
 */
#include "driver/image/stages/cut/CutImage.h"

#include <cstdlib>
#include <cstring>

#include "driver/image/stages/StageSupport.h"

namespace {

// The delay ring of the delayed form holds at most this much.
constexpr uint64_t kMaxRingBytes = 256u * 1024 * 1024;

struct CutState {
    uint32_t dwSeen;                  // lines of the page so far
    uint32_t dwLeft, dwKept, dwLine;  // bytes
    uint8_t *pRing;                   // delayed form: dwCutTop kept lines
    uint64_t qwRingSize, qwWrite, qwRead;
};

}  // namespace

// A cut wider than the line is refused.
void CutImage_Init(CImageProcess_StageInformation *s)
{
    const auto &r = stage::RecordOf<CImageProcess_Parameter_CutImage>(s);
    const uint64_t unit = r.blColor ? 3 : 1;
    if (r.Pixel == 0 || uint64_t{r.dwCutLeft} + r.dwCutRight >= r.Pixel || unit * r.Pixel > stage::kMaxLineBytes)
        return stage::Refuse(s);
    const uint64_t kept = unit * (r.Pixel - r.dwCutLeft - r.dwCutRight);
    const bool delayed = r.blDelayCutTop && r.dwCutTop != 0;
    if (delayed && kept * r.dwCutTop > kMaxRingBytes) return stage::Refuse(s);
    if (!stage::MakeState(s, sizeof(CutState))) return;
    CutState &c = *stage::StateOf<CutState>(s);
    c.dwLeft = static_cast<uint32_t>(unit * r.dwCutLeft);
    c.dwKept = static_cast<uint32_t>(kept);
    c.dwLine = static_cast<uint32_t>(unit * r.Pixel);
    // pRing must be null here, since that is how Do tells the plain form from the delayed one.
    if (!delayed) return;
    c.qwRingSize = kept * r.dwCutTop;
    c.pRing = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(c.qwRingSize)));
    if (c.pRing == nullptr) s->lErrorCode = KQ_ERR_NO_MEMORY;
}

void CutImage_Reset(CImageProcess_StageInformation *s)
{
    CutState &c = *stage::StateOf<CutState>(s);
    c.dwSeen = 0;
    // The ring's bytes need no clearing: Do reads none before dwCutTop lines of the page have been
    // written.
    c.qwWrite = c.qwRead = 0;
}

void CutImage_Do(CImageProcess_StageInformation *s)
{
    const auto &r = stage::RecordOf<CImageProcess_Parameter_CutImage>(s);
    CutState &c = *stage::StateOf<CutState>(s);
    const uint32_t lines = s->dwInputSize / c.dwLine;
    const uint32_t top = r.dwCutTop;
    const uint32_t before = c.dwSeen < top ? top - c.dwSeen : 0;  // lines of this block still within the top
    // A top of 5 with 3 lines seen leaves 2 to hold back, so a block of 4 lines puts out 2.
    const uint32_t out = lines > before ? lines - before : 0;
    if (!stage::TakeOutput(s, uint64_t{out} * c.dwKept)) return;
    uint8_t *to = s->pOutput;
    for (uint32_t k = 0; k < lines; ++k) {
        const uint8_t *kept = s->pInput + uint64_t{k} * c.dwLine + c.dwLeft;
        const bool pastTop = c.dwSeen + k >= top;
        if (c.pRing == nullptr) {
            if (pastTop) std::memcpy(to, kept, c.dwKept), to += c.dwKept;
            continue;
        }
        if (pastTop) {
            std::memcpy(to, c.pRing + c.qwRead, c.dwKept), to += c.dwKept;
            c.qwRead = (c.qwRead + c.dwKept) % c.qwRingSize;
        }
        std::memcpy(c.pRing + c.qwWrite, kept, c.dwKept);
        c.qwWrite = (c.qwWrite + c.dwKept) % c.qwRingSize;
    }
    c.dwSeen += lines;
}

void CutImage_Terminate(CImageProcess_StageInformation *s)
{
    CutState *c = stage::StateOf<CutState>(s);
    if (c == nullptr) return;
    std::free(c->pRing);
    // Cleared so that a second call does not free the ring again.
    c->pRing = nullptr;
}
