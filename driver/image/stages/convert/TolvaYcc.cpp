/*
 * Turns groups of four planes into RGB or grey lines. For RGB, Init works out clamping, gamma and
 * scaled luma beforehand in TolvaState, and Do then looks its sums up without a range test. That
 * rests on Init refusing weights whose sums could leave the tables. The grey path needs no state
 * and copies or gamma-maps the Y planes.
 */
#include "driver/image/stages/convert/TolvaYcc.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "driver/image/stages/StageSupport.h"
#include "driver/image/stages/convert/YccCoefficients.h"

namespace {

// Sums of luma and chroma terms index the clamp tables from -384 to 639.
constexpr int32_t kLow = -384;
// 639 is 255 + 384: the highest luma plus the same chroma reach that kLow allows below zero.
constexpr int32_t kHigh = 639;
constexpr int32_t kSpan = kHigh - kLow + 1;

struct TolvaState {
    YccCoefficients c;
    uint8_t clampR[kSpan], clampG[kSpan], clampB[kSpan];  // index v - kLow
    int32_t y2000[256];
    int32_t cMinus128[256];
};

// The largest distance the chroma terms move a channel from its luma.
int32_t Reach(int32_t a, int32_t b) { return (std::abs(a) + std::abs(b)) * 128 / kYccScale + 1; }

}  // namespace

// Weights whose chroma terms could leave the clamp tables are refused.
void TolvaYCC422ToC24_Init(CImageProcess_StageInformation *s)
{
    const auto &r = stage::RecordOf<CImageProcess_Parameter_YCCToC24>(s);
    YccCoefficients c;
    if (r.Pixel == 0 || uint64_t{r.Pixel} * 6 > stage::kMaxLineBytes ||
        !MakeYccCoefficients(r.fYCCRPart, r.fYCCGPart, r.fYCCBPart, &c))
        return stage::Refuse(s);
    // A chroma value is at most 128 away from zero. A cR of 3000 gives 3000 * 128 / 2000 + 1 =
    // 193, where the 1 covers the fraction lost in the division. Green adds both its terms, so
    // their sizes may total 5999 (reach 384) but not 6000 (reach 385).
    const int32_t reach = std::max({Reach(c.cR, 0), Reach(c.cRG, c.cBG), Reach(c.cB, 0)});
    if (reach > -kLow || 255 + reach > kHigh) return stage::Refuse(s);
    if (!stage::MakeState(s, sizeof(TolvaState), stage::kInitNoMemory)) return;
    TolvaState &t = *stage::StateOf<TolvaState>(s);
    t.c = c;
    for (int32_t v = kLow; v <= kHigh; ++v) {
        const uint8_t clamped = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
        const int32_t i = v - kLow;
        // Gamma is applied to the clamped value, so sums below 0 take table entry 0 and sums above
        // 255 take entry 255.
        t.clampR[i] = r.blApplyGamma ? r.bGammaTable[1][clamped] : clamped;
        t.clampG[i] = r.blApplyGamma ? r.bGammaTable[2][clamped] : clamped;
        t.clampB[i] = r.blApplyGamma ? r.bGammaTable[3][clamped] : clamped;
    }
    for (int32_t b = 0; b < 256; ++b) {
        t.y2000[b] = b * kYccScale;
        t.cMinus128[b] = b - 128;
    }
}

void TolvaYCC422ToC24_Reset(CImageProcess_StageInformation *) {}

void TolvaYCC422ToC24_Do(CImageProcess_StageInformation *s)
{
    const auto &r = stage::RecordOf<CImageProcess_Parameter_YCCToC24>(s);
    const TolvaState &t = *stage::StateOf<TolvaState>(s);
    const uint32_t P = r.Pixel;
    // With Pixel 100 a group is 400 bytes: 1000 bytes give 2 groups and 1200 bytes of RGB, and the
    // last 200 are dropped.
    const uint32_t groups = s->dwInputSize / P < 2 ? 0 : s->dwInputSize / (4 * uint64_t{P});
    if (!stage::TakeOutput(s, 6 * uint64_t{P} * groups)) return;
    // Points at the entry for 0 in each table, so negative sums can be used as an index directly.
    const uint8_t *R = t.clampR - kLow, *G = t.clampG - kLow, *B = t.clampB - kLow;
    for (uint32_t g = 0; g < groups; ++g) {
        const uint8_t *y1 = s->pInput + 4 * uint64_t{P} * g, *y2 = y1 + P, *cb = y2 + P, *cr = cb + P;
        uint8_t *o1 = s->pOutput + 6 * uint64_t{P} * g, *o2 = o1 + 3 * uint64_t{P};
        for (uint32_t j = 0; j < P; ++j) {
            const int32_t crv = t.cMinus128[cr[j]], cbv = t.cMinus128[cb[j]];
            const int32_t dR = t.c.cR * crv, dG = t.c.cRG * crv + t.c.cBG * cbv, dB = t.c.cB * cbv;
            const int32_t a = t.y2000[y1[j]], b = t.y2000[y2[j]];
            o1[3 * j] = R[(a + dR) / kYccScale];
            o1[3 * j + 1] = G[(a + dG) / kYccScale];
            o1[3 * j + 2] = B[(a + dB) / kYccScale];
            o2[3 * j] = R[(b + dR) / kYccScale];
            o2[3 * j + 1] = G[(b + dG) / kYccScale];
            o2[3 * j + 2] = B[(b + dB) / kYccScale];
        }
    }
}

void TolvaYCC422ToTrueGray_Init(CImageProcess_StageInformation *s)
{
    const auto &r = stage::RecordOf<CImageProcess_Parameter_YCCToTrueGray>(s);
    if (r.Pixel == 0 || uint64_t{r.Pixel} * 4 > stage::kMaxLineBytes) stage::Refuse(s);
}

void TolvaYCC422ToTrueGray_Reset(CImageProcess_StageInformation *) {}

// The Y planes of each group; a group cut short after its two Y planes
// still gives them.
void TolvaYCC422ToTrueGray_Do(CImageProcess_StageInformation *s)
{
    const auto &r = stage::RecordOf<CImageProcess_Parameter_YCCToTrueGray>(s);
    const uint64_t P = r.Pixel;
    const uint64_t groups = s->dwInputSize / (4 * P);
    // With Pixel 100, 1000 bytes leave 200 after 2 groups. These are both Y planes of a third, so
    // 600 bytes come out.
    const bool tail = (s->dwInputSize - groups * 4 * P) / P >= 2;
    const uint64_t out = 2 * P * (groups + (tail ? 1 : 0));
    if (!stage::TakeOutput(s, out)) return;
    for (uint64_t g = 0; g < groups + (tail ? 1 : 0); ++g) {
        const uint8_t *in = s->pInput + 4 * P * g;
        uint8_t *to = s->pOutput + 2 * P * g;
        if (r.blApplyGamma)
            for (uint64_t i = 0; i < 2 * P; ++i) to[i] = r.bGammaTable[in[i]];
        else
            std::memcpy(to, in, 2 * P);
    }
}
