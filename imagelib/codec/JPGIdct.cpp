// Built with -fwrapv (see CMakeLists.txt): damaged streams can carry coefficients whose products
// leave 32 bits; the sums then wrap (as the reference arithmetic does) and
// the masked range table keeps every sample in bounds.
#include "imagelib/codec/JPGIdct.h"

#include "imagelib/codec/JPGTables.h"

namespace {

// The factors in the names times 256, rounded: 1.414213562 * 256 = 362.04 gives 362.
constexpr int32_t kFix1_082392200 = 277;
constexpr int32_t kFix1_414213562 = 362;
constexpr int32_t kFix1_847759065 = 473;
constexpr int32_t kFix2_613125930 = 669;
constexpr int32_t kFix0_382683433 = 98;
constexpr int32_t kFix0_541196100 = 139;
constexpr int32_t kFix0_707106781 = 181;
constexpr int32_t kFix1_306562965 = 334;

// Drops the constant's 8 fractional bits without rounding, so negative products go down: Mul(1,
// 181) is 0 but Mul(-1, 181) is -1. Adding a rounding term would change the output samples.
inline int32_t Mul(int32_t v, int32_t c) { return (v * c) >> 8; }
// Removes 5 fractional bits and keeps 10 bits as the table index. Negative values land in the
// upper half: -32 >> 5 is -1, which masks to 1023.
inline u8 Sample(int32_t x) { return pIdctRange[static_cast<u32>(x >> 5) & 1023]; }

}  // namespace

// Gives the same value as jpgIdctFast for such a block, where both passes only hand the DC on. A
// coefficient of 4 with multiplier 80 is 320 and picks entry 10.
u8 jpgIdctDCOnly(int32_t nCoef, int32_t nMult) { return Sample(nCoef * nMult); }

// Columns go first, from the coefficients into ws, and are dequantised on the way; rows then go
// from ws to samples. stride counts bytes.
void jpgIdctFast(const int32_t *in, const int32_t *q, u8 *out, size_t stride)
{
    int32_t ws[64];
    for (int col = 0; col < 8; ++col) {
        const int32_t *c = in + col;
        const int32_t *m = q + col;
        int32_t *w = ws + col;
        // Without AC terms the butterflies below would yield the DC in all eight places, so this
        // shortcut changes speed and not results.
        if ((c[8] | c[16] | c[24] | c[32] | c[40] | c[48] | c[56]) == 0) {
            int32_t dc = c[0] * m[0];
            for (int r = 0; r < 8; ++r) w[8 * r] = dc;
            continue;
        }
        // Even part, from coefficient rows 0, 2, 4 and 6. Its results must be in t0 to t3 before
        // the odd part reuses t10 to t12.
        int32_t t0 = c[0] * m[0], t1 = c[16] * m[16], t2 = c[32] * m[32], t3 = c[48] * m[48];
        int32_t t10 = t0 + t2, t11 = t0 - t2;
        int32_t t13 = t1 + t3, t12 = Mul(t1 - t3, kFix1_414213562) - t13;
        t0 = t10 + t13;
        t3 = t10 - t13;
        t1 = t11 + t12;
        t2 = t11 - t12;
        int32_t t4 = c[8] * m[8], t5 = c[24] * m[24], t6 = c[40] * m[40], t7 = c[56] * m[56];
        int32_t z13 = t6 + t5, z10 = t6 - t5, z11 = t4 + t7, z12 = t4 - t7;
        t7 = z11 + z13;
        t11 = Mul(z11 - z13, kFix1_414213562);
        int32_t z5 = Mul(z10 + z12, kFix1_847759065);
        t10 = Mul(z12, kFix1_082392200) - z5;
        // The constant is negated, not the product, because the shift rounds down: Mul(1, -669) is
        // -3 while -Mul(1, 669) is -2.
        t12 = Mul(z10, -kFix2_613125930) + z5;
        // t6, t5 and t4 each build on the one before, so their order is fixed.
        t6 = t12 - t7;
        t5 = t11 - t6;
        t4 = t10 + t5;
        w[0] = t0 + t7;
        w[56] = t0 - t7;
        w[8] = t1 + t6;
        w[48] = t1 - t6;
        w[16] = t2 + t5;
        w[40] = t2 - t5;
        // The signs are the other way round from the other pairs: the sum belongs to row 4 and the
        // difference to row 3.
        w[32] = t3 + t4;
        w[24] = t3 - t4;
    }
    for (int row = 0; row < 8; ++row) {
        const int32_t *w = ws + 8 * row;
        u8 *o = out + row * stride;
        if ((w[1] | w[2] | w[3] | w[4] | w[5] | w[6] | w[7]) == 0) {
            u8 v = Sample(w[0]);
            for (int i = 0; i < 8; ++i) o[i] = v;
            continue;
        }
        // The same butterflies as in the column pass, without multipliers since ws is already
        // dequantised.
        int32_t t10 = w[0] + w[4], t11 = w[0] - w[4];
        int32_t t13 = w[2] + w[6], t12 = Mul(w[2] - w[6], kFix1_414213562) - t13;
        int32_t t0 = t10 + t13, t3 = t10 - t13, t1 = t11 + t12, t2 = t11 - t12;
        int32_t z13 = w[5] + w[3], z10 = w[5] - w[3], z11 = w[1] + w[7], z12 = w[1] - w[7];
        int32_t t7 = z11 + z13;
        t11 = Mul(z11 - z13, kFix1_414213562);
        int32_t z5 = Mul(z10 + z12, kFix1_847759065);
        t10 = Mul(z12, kFix1_082392200) - z5;
        t12 = Mul(z10, -kFix2_613125930) + z5;
        int32_t t6 = t12 - t7, t5 = t11 - t6, t4 = t10 + t5;
        o[0] = Sample(t0 + t7);
        o[7] = Sample(t0 - t7);
        o[1] = Sample(t1 + t6);
        o[6] = Sample(t1 - t6);
        o[2] = Sample(t2 + t5);
        o[5] = Sample(t2 - t5);
        o[4] = Sample(t3 + t4);
        o[3] = Sample(t3 - t4);
    }
}

// Works in place because each line's eight inputs are read into t0 to t7 before any output is
// stored. A flat block of 10s gives 80 per row and then 640 as DC, 8 times the plain DCT value of
// 80.
void jpgFdctFast(int32_t *data)
{
    // Pass 1 over the rows, pass 2 over the columns.
    for (int pass = 0; pass < 2; ++pass) {
        // step is the distance between the samples of a line, next the distance between lines.
        const int step = pass == 0 ? 1 : 8;
        const int next = pass == 0 ? 8 : 1;
        for (int line = 0; line < 8; ++line) {
            int32_t *d = data + line * next;
            int32_t t0 = d[0] + d[7 * step], t7 = d[0] - d[7 * step];
            int32_t t1 = d[step] + d[6 * step], t6 = d[step] - d[6 * step];
            int32_t t2 = d[2 * step] + d[5 * step], t5 = d[2 * step] - d[5 * step];
            int32_t t3 = d[3 * step] + d[4 * step], t4 = d[3 * step] - d[4 * step];
            int32_t t10 = t0 + t3, t13 = t0 - t3, t11 = t1 + t2, t12 = t1 - t2;
            d[0] = t10 + t11;
            d[4 * step] = t10 - t11;
            int32_t z1 = Mul(t12 + t13, kFix0_707106781);
            d[2 * step] = t13 + z1;
            d[6 * step] = t13 - z1;
            // Odd part, from the differences t4 to t7 alone; t10 to t12 are free again as the even
            // outputs are stored.
            t10 = t4 + t5;
            t11 = t5 + t6;
            t12 = t6 + t7;
            int32_t z5 = Mul(t10 - t12, kFix0_382683433);
            int32_t z2 = Mul(t10, kFix0_541196100) + z5;
            int32_t z4 = Mul(t12, kFix1_306562965) + z5;
            int32_t z3 = Mul(t11, kFix0_707106781);
            int32_t z11 = t7 + z3, z13 = t7 - z3;
            d[5 * step] = z13 + z2;
            d[3 * step] = z13 - z2;
            d[step] = z11 + z4;
            d[7 * step] = z11 - z4;
        }
    }
}
