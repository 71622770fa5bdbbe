// The encoder's quality curve and its standard Huffman tables.
#include <algorithm>

#include "imagelib/codec/JPGEncoder.h"

namespace {

// Divisor of the base values at a quality, in 32-bit floating point and in
// the order the curve is written.
float QualityDivisor(long lQuality)
{
    float q = static_cast<float>(lQuality);
    // A larger divisor gives smaller steps and finer quality. The upper limit of 128 makes the
    // curve flat from quality 127 on.
    float a = std::min(q + 1.0f, 128.0f);
    if (a <= 50.0f) {
        float f = a * 0.021f;
        // Dividing and multiplying by 50 can change the last bit of the float, so the pair does
        // not cancel out exactly. Quality 49 gives 1.05 squared, about 1.10.
        f = f / 50.0f;
        f = f * 50.0f;
        return f * f;
    }
    if (a <= 75.0f) return (q - 49.0f) * 0.045f / 25.0f * 32.0f + 1.0f;
    // Quality 75 gives 3.44 and quality 89 gives 31.44, where the last branch takes over.
    if (a <= 90.0f) return (q - 74.0f) * 1.5f / 15.0f * 20.0f + 1.44f;
    return (a - 90.0f) * 6.0f / 10.0f * 12.0f + 31.44f;
}

void ScaleTable(const u8 *base, float b, JPGQuantTable *table)
{
    // Makes the truncating division round mostly upward: at quality 75, b is 3.44 and c is 2, so a
    // base of 20 gives 22 / 3.44, cut to 6 instead of 5.
    float c = b > 1.0f ? static_cast<float>(static_cast<int>(b)) - 1.0f : 0.0f;
    float r = 1.0f / b;
    for (int i = 0; i < 64; ++i) {
        int v = static_cast<int>((static_cast<float>(base[i]) + c) * r);
        // The low frequencies are quantised a little finer.
        int z = pZz2Org[i];
        if (z <= 6)
            v = static_cast<int>(static_cast<float>(v) * 0.9f + 0.5f);
        else if (z <= 15)
            v = static_cast<int>(static_cast<float>(v) * 0.95f + 0.5f);
        // A step must fit a byte and must not be 0, since it is used as a divisor.
        table->byQuant[i] = static_cast<u8>(v > 255 ? 255 : (v <= 0 ? 1 : v));
    }
}

}  // namespace

JPGMsg jpgInitBaselineDCTQuantTb(JPGQuantTable **pQuant, long lQuality)
{
    if (pQuant == nullptr) return JPGMsg_WrongParameters;
    float b = QualityDivisor(lQuality);
    // A null slot is skipped, so a caller may ask for one table alone.
    if (pQuant[0] != nullptr) ScaleTable(pStdLuminanceQuant, b, pQuant[0]);
    if (pQuant[1] != nullptr) ScaleTable(pStdChrominanceQuant, b, pQuant[1]);
    return JPGMsg_Ok;
}

JPGMsg jpgInitBaselineDCTHuffmanTb(JPGHuffTable **pDC, JPGHuffTable **pAC)
{
    if (pDC == nullptr || pAC == nullptr) return JPGMsg_WrongParameters;
    const JPGStdHuffman *dc[2] = {&pStdDCLuminance, &pStdDCChrominance};
    const JPGStdHuffman *ac[2] = {&pStdACLuminance, &pStdACChrominance};
    // Id 0 gets the luminance pair and id 1 the chrominance pair; the first table that fails to
    // load ends the work.
    for (int id = 0; id < 2; ++id) {
        if (pDC[id] != nullptr && !JPGSucceeded(jpgLoadHuffTb(pDC[id], *dc[id]))) return JPGMsg_WrongParameters;
        if (pAC[id] != nullptr && !JPGSucceeded(jpgLoadHuffTb(pAC[id], *ac[id]))) return JPGMsg_WrongParameters;
    }
    return JPGMsg_Ok;
}
