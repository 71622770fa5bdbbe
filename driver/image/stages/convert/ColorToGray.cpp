/*
 * Reduces three-byte pixels to one gray value each, written once or twice. Init checks the record
 * and turns it into a GrayState, either a channel index or three integer weights; both Do entries
 * run the same template on that state and do not read the record again. Nothing carries over
 * between calls, so Reset has no work.
 */
#include "driver/image/stages/convert/ColorToGray.h"

#include "driver/image/stages/StageSupport.h"

namespace {

constexpr uint32_t kWeightScale = 10000;

struct GrayState {
    bool blSingleChannel;
    uint32_t dwChannel;  // 0 R, 1 G, 2 B
    uint32_t wR, wG, wB;
};

// A weight of the record as the stage uses it: truncated, scaled by 10000.
bool ScaledWeight(double w, uint32_t *out)
{
    // Written as a negated comparison so that a NaN weight is refused too.
    if (!(w >= 0.0) || w > 1.0) return false;
    *out = static_cast<uint32_t>(w * kWeightScale);
    return true;
}

template <int BytesPerGray>
void ToGray(CImageProcess_StageInformation *s)
{
    const GrayState &g = *stage::StateOf<GrayState>(s);
    const uint32_t pixels = s->dwInputSize / 3;
    if (!stage::TakeOutput(s, uint64_t{pixels} * BytesPerGray)) return;
    const uint8_t *in = s->pInput;
    uint8_t *out = s->pOutput;
    if (g.blSingleChannel) {
        for (uint32_t i = 0; i < pixels; ++i) {
            const uint8_t v = in[3 * i + g.dwChannel];
            for (int b = 0; b < BytesPerGray; ++b) out[BytesPerGray * i + b] = v;
        }
        return;
    }
    const uint32_t wR = g.wR, wG = g.wG, wB = g.wB;
    for (uint32_t i = 0; i < pixels; ++i) {
        const uint8_t *p = in + 3 * i;
        // The weights sum to at most 10000, so the quotient stays within 255. Thirds truncate to
        // 3333 each, and white then gives 255 * 9999 / 10000 = 254.
        const auto v = static_cast<uint8_t>((wG * p[1] + wR * p[0] + wB * p[2]) / kWeightScale);
        for (int b = 0; b < BytesPerGray; ++b) out[BytesPerGray * i + b] = v;
    }
}

}  // namespace

// A filter above 3, or weights that could give more than 255, are refused:
// the weights must stay within 0..1 and sum to at most 1.
void ColorToGray_Init(CImageProcess_StageInformation *s)
{
    const auto &r = stage::RecordOf<CImageProcess_Parameter_ColorToGray>(s);
    GrayState g{};
    if (r.ColorFilter > 3) return stage::Refuse(s);
    if (r.ColorFilter != 0) {
        g.blSingleChannel = true;
        // Filter 2 becomes channel 1, green.
        g.dwChannel = r.ColorFilter - 1u;
    } else if (!ScaledWeight(r.CofficientR, &g.wR) || !ScaledWeight(r.CofficientG, &g.wG) ||
               !ScaledWeight(r.CofficientB, &g.wB) || g.wR + g.wG + g.wB > kWeightScale) {
        return stage::Refuse(s);
    }
    if (!stage::MakeState(s, sizeof g)) return;
    *stage::StateOf<GrayState>(s) = g;
}

void ColorToGray_Reset(CImageProcess_StageInformation *) {}

void C24ToG8_Do(CImageProcess_StageInformation *s) { ToGray<1>(s); }

void C24ToG16_Do(CImageProcess_StageInformation *s) { ToGray<2>(s); }
