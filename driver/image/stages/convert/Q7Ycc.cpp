/*
 * Converts between interleaved RGB lines and six-byte YCC blocks, both ways. The Init functions
 * check the width and weights, on which the divisions in the Do functions rest. The encoder works
 * in floating point straight from the weights and keeps no state. The decoder's Init stores scaled
 * integer coefficients for its Do, so it must have succeeded first.
 */
#include "driver/image/stages/convert/Q7Ycc.h"

#include <cstring>

#include "driver/image/stages/StageSupport.h"
#include "driver/image/stages/convert/YccCoefficients.h"

// Inverts y = kR*R + kG*G + kB*B for weights that sum to 1, with Cr as (R - y) / (2 - 2*kR) and Cb
// as (B - y) / (2 - 2*kB). Weights of 0.25, 0.5 and 0.25 give cR = cB = 3000 and cRG = cBG =
// -1500. NaN weights fail the range test.
bool MakeYccCoefficients(double kR, double kG, double kB, YccCoefficients *out)
{
    const auto inRange = [](double k) { return k >= 0.0 && k <= 1.0; };
    if (!inRange(kR) || !inRange(kG) || !inRange(kB) || kR == 1.0 || kB == 1.0 || kG == 0.0) return false;
    out->cR = static_cast<int32_t>((2 - 2 * kR) * kYccScale);
    out->cRG = static_cast<int32_t>((kR - kR * kR) * -2 / kG * kYccScale);
    out->cBG = static_cast<int32_t>((kB - kB * kB) * -2 / kG * kYccScale);
    out->cB = static_cast<int32_t>((2 - 2 * kB) * kYccScale);
    return true;
}

namespace {

uint8_t Clamp255(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

struct Chroma {
    int32_t cr, cb;
};

// One pixel's luma byte and its two chroma terms, as the coder takes them.
uint8_t Luma(const uint8_t *p, double kR, double kG, double kB, Chroma *c)
{
    const double y = kR * p[0] + kG * p[1] + kB * p[2];
    // The offset is subtracted, not added: a grey pixel gives -128, which the encoder's cast to a
    // byte turns into 128, and the decoder takes 128 off again.
    c->cr = static_cast<int32_t>((p[0] - y) / (2 - 2 * kR) - 128);
    c->cb = static_cast<int32_t>((p[2] - y) / (2 - 2 * kB) - 128);
    // The weights are checked one by one, so their sum may exceed 1 and y may pass 255.
    return y > 255 ? 255 : y < 0 ? 0 : static_cast<uint8_t>(y);
}

}  // namespace

void C24ToQ7YCC_Init(CImageProcess_StageInformation *s)
{
    const auto &r = stage::RecordOf<CImageProcess_Parameter_C24ToQ7YCC>(s);
    // The coefficients are not kept. The call is made for its verdict: a kR or kB of 1 would make
    // Luma divide by zero.
    YccCoefficients unused;
    if (r.Pixel == 0 || uint64_t{r.Pixel} * 3 > stage::kMaxLineBytes ||
        !MakeYccCoefficients(r.fYCCRPart, r.fYCCGPart, r.fYCCBPart, &unused))
        stage::Refuse(s);
}

void C24ToQ7YCC_Reset(CImageProcess_StageInformation *) {}

// A line pair of P pixels becomes 3P bytes; with an odd P the last pixel's
// three bytes are zero, so the coded pair keeps its size.
void C24ToQ7YCC_Do(CImageProcess_StageInformation *s)
{
    const auto &r = stage::RecordOf<CImageProcess_Parameter_C24ToQ7YCC>(s);
    const uint32_t line = 3 * r.Pixel;
    // With Pixel 5 a line is 15 bytes, so 100 input bytes hold 3 pairs and give 45 bytes.
    const uint32_t pairs = s->dwInputSize / line / 2;
    if (!stage::TakeOutput(s, uint64_t{pairs} * line)) return;
    const double kR = r.fYCCRPart, kG = r.fYCCGPart, kB = r.fYCCBPart;
    for (uint32_t pair = 0; pair < pairs; ++pair) {
        const uint8_t *top = s->pInput + uint64_t{2 * pair} * line;
        const uint8_t *bottom = top + line;
        uint8_t *out = s->pOutput + uint64_t{pair} * line;
        for (uint32_t x = 0; x + 1 < r.Pixel; x += 2, out += 6) {
            Chroma c[4];
            out[0] = Luma(top + 3 * x, kR, kG, kB, &c[0]);
            out[1] = Luma(bottom + 3 * x, kR, kG, kB, &c[1]);
            out[2] = Luma(top + 3 * x + 3, kR, kG, kB, &c[2]);
            out[3] = Luma(bottom + 3 * x + 3, kR, kG, kB, &c[3]);
            out[4] = static_cast<uint8_t>((c[0].cr + c[1].cr + c[2].cr + c[3].cr) / 4);
            out[5] = static_cast<uint8_t>((c[0].cb + c[1].cb + c[2].cb + c[3].cb) / 4);
        }
        if ((r.Pixel & 1) != 0) std::memset(out, 0, 3);
    }
}

void Q7YCCToC24_Init(CImageProcess_StageInformation *s)
{
    const auto &r = stage::RecordOf<CImageProcess_Parameter_YCCToC24>(s);
    YccCoefficients c;
    if (r.Pixel == 0 || uint64_t{r.Pixel} * 3 > stage::kMaxLineBytes ||
        !MakeYccCoefficients(r.fYCCRPart, r.fYCCGPart, r.fYCCBPart, &c))
        return stage::Refuse(s);
    if (!stage::MakeState(s, sizeof c, stage::kInitNoMemory)) return;
    *stage::StateOf<YccCoefficients>(s) = c;
}

void Q7YCCToC24_Reset(CImageProcess_StageInformation *) {}

// Each 6-byte block gives pixels x and x+1 of both lines of its pair; with
// an odd pixel count the last pixel of each line is zero.
void Q7YCCToC24_Do(CImageProcess_StageInformation *s)
{
    const auto &r = stage::RecordOf<CImageProcess_Parameter_YCCToC24>(s);
    const YccCoefficients &c = *stage::StateOf<YccCoefficients>(s);
    const uint32_t line = 3 * r.Pixel;
    // A coded pair is as long as one RGB line, so the same length measures both and the output is
    // twice the input.
    const uint32_t pairs = s->dwInputSize / line;
    if (!stage::TakeOutput(s, 2 * uint64_t{pairs} * line)) return;
    const uint8_t *gR = r.bGammaTable[1], *gG = r.bGammaTable[2], *gB = r.bGammaTable[3];
    for (uint32_t pair = 0; pair < pairs; ++pair) {
        const uint8_t *in = s->pInput + uint64_t{pair} * line;
        uint8_t *upper = s->pOutput + 2 * uint64_t{pair} * line;
        uint8_t *lower = upper + line;
        uint32_t x = 0;
        for (; x + 1 < r.Pixel; x += 2, in += 6) {
            const int32_t cr = in[4] - 128, cb = in[5] - 128;
            const int32_t dR = c.cR * cr, dG = c.cBG * cb + c.cRG * cr, dB = c.cB * cb;
            uint8_t *const px[4] = {upper + 3 * x, lower + 3 * x, upper + 3 * x + 3, lower + 3 * x + 3};
            for (int k = 0; k < 4; ++k) {
                const int32_t y = kYccScale * in[k];
                // With cR 3000, a Y of 100 and a Cr byte of 148, R is (200000 + 3000 * 20) / 2000
                // = 130. Clamping must come before the gamma lookup, because the sum can lie
                // outside 0..255.
                uint8_t R = Clamp255((y + dR) / kYccScale), G = Clamp255((y + dG) / kYccScale),
                        B = Clamp255((y + dB) / kYccScale);
                if (r.blApplyGamma) R = gR[R], G = gG[G], B = gB[B];
                px[k][0] = R, px[k][1] = G, px[k][2] = B;
            }
        }
        if (x < r.Pixel) {
            std::memset(upper + 3 * x, 0, 3);
            std::memset(lower + 3 * x, 0, 3);
        }
    }
}
