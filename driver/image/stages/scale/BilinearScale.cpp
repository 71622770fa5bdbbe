#include "driver/image/stages/scale/BilinearScale.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "driver/image/stages/StageSupport.h"
#include "driver/image/stages/scale/ScaleLines.h"

namespace {

constexpr uint32_t kOne = 1u << 23;  // weight 1.0

// Where a position falls between two samples: sample o with weight w1 and
// sample o + 1 with weight w2 (w2 0: the second is not read). Both weights
// are truncated, so they may sum to one less than 1.0.
struct Taps {
    uint64_t o;
    uint32_t w1, w2;
};

// Position num / den.
Taps TapsAt(uint64_t num, uint64_t den)
{
    const uint64_t rem = num % den;
    return {num / den, static_cast<uint32_t>(((den - rem) << 23) / den), static_cast<uint32_t>((rem << 23) / den)};
}

struct HorizontalTap {
    uint32_t i1, i2;  // source bytes
    uint32_t w1, w2;
};

// A horizontal pass kept for the source line it was made from.
struct Pass {
    uint64_t qwLine;
    bool blValid;
    uint32_t *pAcc;
};

struct BilinearState {
    scale::Geometry g;
    scale::PageCount count;
    HorizontalTap *pTaps;  // per output byte
    Pass pass[2];
    // The two source lines of earlier blocks that the next output may
    // still need, with their page indices.
    uint8_t *pHistory[2];
    uint64_t qwHistoryLine[2];
    bool blHistory[2];
    uint8_t *pSpare[2];  // where the next history is gathered
};

// Output line k of the page lies at k (src - 1) / (dest - 1) source lines,
// or at k x denominator / numerator for a page of unknown length.
Taps VerticalTaps(const CImageProcess_Parameter_Scale &r, uint64_t k)
{
    if (r.blYRateFraction) return TapsAt(k * r.dwYRateFraction[1], r.dwYRateFraction[0]);
    if (r.dwDestLength <= 1) return {0, kOne, 0};
    return TapsAt(k * (uint64_t{r.dwSrcLength} - 1), uint64_t{r.dwDestLength} - 1);
}

void MakeHorizontalTaps(BilinearState &b, const CImageProcess_Parameter_Scale &r)
{
    const uint32_t bpp = b.g.dwBytesPerPixel, U = r.dwSrcWidth;
    for (uint32_t i = 0; i < r.dwDestWidth; ++i) {
        Taps t = TapsAt(uint64_t{i} * U, r.dwDestWidth);
        // Past the last source pixel: that pixel alone.
        if (t.o > U - 1 || (t.o == U - 1 && t.w2 != 0)) t = {U - 1u, kOne, 0};
        const uint32_t second = t.w2 != 0 ? static_cast<uint32_t>(t.o) + 1 : static_cast<uint32_t>(t.o);
        for (uint32_t j = 0; j < bpp; ++j)
            b.pTaps[i * bpp + j] = {static_cast<uint32_t>(t.o) * bpp + j, second * bpp + j, t.w1, t.w2};
    }
}

// The pass of a source line, made into the slot that holds neither `keep`
// (the other line of the same output) nor the newer line.
const uint32_t *HorizontalPass(BilinearState &b, uint64_t line, const uint8_t *src, const Pass *keep)
{
    for (Pass &p : b.pass)
        if (p.blValid && p.qwLine == line) return p.pAcc;
    Pass *slot = &b.pass[0];
    if (keep == slot)
        slot = &b.pass[1];
    else if (keep == nullptr && b.pass[0].blValid && (!b.pass[1].blValid || b.pass[1].qwLine < b.pass[0].qwLine))
        slot = &b.pass[1];
    const uint32_t D = b.g.dwDestLineBytes;
    for (uint32_t x = 0; x < D; ++x) {
        const HorizontalTap &t = b.pTaps[x];
        slot->pAcc[x] = src[t.i1] * t.w1 + (t.w2 != 0 ? src[t.i2] * t.w2 : 0);
    }
    slot->qwLine = line;
    slot->blValid = true;
    return slot->pAcc;
}

const Pass *PassOf(const BilinearState &b, const uint32_t *acc)
{
    return acc == b.pass[0].pAcc ? &b.pass[0] : &b.pass[1];
}

// A source line by its page index, from the block or the history.
const uint8_t *SourceLine(const BilinearState &b, uint64_t line, uint64_t start, const uint8_t *block)
{
    if (line >= start) return block + (line - start) * b.g.dwSrcLineBytes;
    for (int h = 0; h < 2; ++h)
        if (b.blHistory[h] && b.qwHistoryLine[h] == line) return b.pHistory[h];
    return nullptr;
}

// A horizontal pass of a page line is the same whichever block brought it.
bool Available(const BilinearState &b, uint64_t line, uint64_t start, uint64_t seen, const uint8_t *block)
{
    if (line >= seen) return false;
    for (const Pass &p : b.pass)
        if (p.blValid && p.qwLine == line) return true;
    return SourceLine(b, line, start, block) != nullptr;
}

void MakeLine(BilinearState &b, const Taps &v, uint64_t start, const uint8_t *block, uint8_t *out)
{
    const uint32_t D = b.g.dwDestLineBytes;
    const uint32_t *a = HorizontalPass(b, v.o, SourceLine(b, v.o, start, block), nullptr);
    if (v.w2 == 0) {
        for (uint32_t x = 0; x < D; ++x) {
            const uint32_t o = ((a[x] >> 23) * v.w1) >> 23;
            out[x] = static_cast<uint8_t>(o > 255 ? 255 : o);
        }
        return;
    }
    const uint32_t *c = HorizontalPass(b, v.o + 1, SourceLine(b, v.o + 1, start, block), PassOf(b, a));
    for (uint32_t x = 0; x < D; ++x) {
        const uint32_t o = ((a[x] >> 23) * v.w1 + (c[x] >> 23) * v.w2) >> 23;
        out[x] = static_cast<uint8_t>(o > 255 ? 255 : o);
    }
}

// Keeps the lines the next output reads that lie before `seen`.
void KeepHistory(BilinearState &b, const CImageProcess_Parameter_Scale &r, uint64_t start, uint64_t seen,
                 const uint8_t *block)
{
    const Taps next = VerticalTaps(r, b.count.qwMade);
    bool kept[2] = {false, false};
    uint64_t index[2] = {next.o, next.o + 1};
    for (int h = 0; h < 2; ++h) {
        if (index[h] >= seen) continue;
        const uint8_t *from = SourceLine(b, index[h], start, block);
        if (from == nullptr) continue;
        std::memcpy(b.pSpare[h], from, b.g.dwSrcLineBytes);
        kept[h] = true;
    }
    for (int h = 0; h < 2; ++h) {
        std::swap(b.pHistory[h], b.pSpare[h]);
        b.blHistory[h] = kept[h];
        b.qwHistoryLine[h] = index[h];
    }
}

}  // namespace

void BiLinearScale_Init(CImageProcess_StageInformation *s)
{
    const auto &r = stage::RecordOf<CImageProcess_Parameter_Scale>(s);
    scale::Geometry g;
    if (!scale::CheckRecord(r, false, &g)) return stage::Refuse(s);
    if (!stage::MakeState(s, sizeof(BilinearState))) return;
    BilinearState &b = *stage::StateOf<BilinearState>(s);
    b.g = g;
    const size_t D = g.dwDestLineBytes, S = g.dwSrcLineBytes;
    b.pTaps = static_cast<HorizontalTap *>(std::malloc(sizeof(HorizontalTap) * D));
    bool ok = b.pTaps != nullptr;
    for (int h = 0; h < 2; ++h) {
        b.pass[h].pAcc = static_cast<uint32_t *>(std::malloc(sizeof(uint32_t) * D));
        b.pHistory[h] = static_cast<uint8_t *>(std::malloc(S));
        b.pSpare[h] = static_cast<uint8_t *>(std::malloc(S));
        ok = ok && b.pass[h].pAcc != nullptr && b.pHistory[h] != nullptr && b.pSpare[h] != nullptr;
    }
    if (!ok) {
        s->lErrorCode = KQ_ERR_NO_MEMORY;
        return;
    }
    MakeHorizontalTaps(b, r);
}

void BiLinearScale_Reset(CImageProcess_StageInformation *s)
{
    BilinearState &b = *stage::StateOf<BilinearState>(s);
    b.count = {};
    for (int h = 0; h < 2; ++h) b.blHistory[h] = b.pass[h].blValid = false;
}

void BiLinearScale_Do(CImageProcess_StageInformation *s)
{
    const auto &r = stage::RecordOf<CImageProcess_Parameter_Scale>(s);
    BilinearState &b = *stage::StateOf<BilinearState>(s);
    const uint32_t lines = s->dwInputSize / b.g.dwSrcLineBytes;
    const uint64_t start = b.count.qwSeen, seen = start + lines;
    const uint64_t target = scale::LinesFor(r, seen);
    const uint32_t D = b.g.dwDestLineBytes;
    if (!stage::TakeOutput(s, (target - b.count.qwMade) * D)) return;
    uint64_t k = b.count.qwMade;
    for (; k < target; ++k) {
        const Taps v = VerticalTaps(r, k);
        // An output whose lines have not all arrived waits for the next block.
        if (!Available(b, v.o, start, seen, s->pInput) || (v.w2 != 0 && !Available(b, v.o + 1, start, seen, s->pInput)))
            break;
        MakeLine(b, v, start, s->pInput, s->pOutput + (k - b.count.qwMade) * D);
    }
    s->dwOutputSize = static_cast<uint32_t>((k - b.count.qwMade) * D);
    b.count.qwMade = k;
    b.count.qwSeen = seen;
    KeepHistory(b, r, start, seen, s->pInput);
}

void BiLinearScale_Terminate(CImageProcess_StageInformation *s)
{
    BilinearState *b = stage::StateOf<BilinearState>(s);
    if (b == nullptr) return;
    std::free(b->pTaps);
    for (int h = 0; h < 2; ++h) {
        std::free(b->pass[h].pAcc);
        std::free(b->pHistory[h]);
        std::free(b->pSpare[h]);
    }
    std::memset(b, 0, sizeof *b);
}
