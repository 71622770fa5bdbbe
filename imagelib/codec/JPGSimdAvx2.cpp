// AVX2 forms of the codec's inner loops (see JPGSimd.h). Only the functions
// defined below the target switch are built for AVX2; everything included
// above it stays plain, so no shared inline function is ever built for AVX2
// and picked by the linker for plain code. Built with -fwrapv like the plain
// loops: the vector lanes wrap as the plain sums do.
#include "imagelib/codec/JPGSimd.h"

#include <immintrin.h>

namespace {

// Byte shuffles that put 64 flags kept in natural order into zigzag
// order: output chunk q takes from source chunk c the bytes mask [q][c]
// names (0x80: none).
struct ZigzagShuffle {
    alignas(16) u8 byMask[4][4][16];
    ZigzagShuffle()
    {
        std::memset(byMask, 0x80, sizeof byMask);
        for (int k = 0; k < 64; ++k) byMask[k / 16][pZz2Org[k] / 16][k % 16] = static_cast<u8>(pZz2Org[k] % 16);
    }
};

const ZigzagShuffle &Zigzag()
{
    static const ZigzagShuffle shuffle;
    return shuffle;
}

}  // namespace

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace {

// ---- Transforms -----------------------------------------------------------

inline __m256i Mul(__m256i v, int32_t c) { return _mm256_srai_epi32(_mm256_mullo_epi32(v, _mm256_set1_epi32(c)), 8); }

// Rows become columns.
inline void Transpose(__m256i *r)
{
    const __m256i t0 = _mm256_unpacklo_epi32(r[0], r[1]), t1 = _mm256_unpackhi_epi32(r[0], r[1]);
    const __m256i t2 = _mm256_unpacklo_epi32(r[2], r[3]), t3 = _mm256_unpackhi_epi32(r[2], r[3]);
    const __m256i t4 = _mm256_unpacklo_epi32(r[4], r[5]), t5 = _mm256_unpackhi_epi32(r[4], r[5]);
    const __m256i t6 = _mm256_unpacklo_epi32(r[6], r[7]), t7 = _mm256_unpackhi_epi32(r[6], r[7]);
    const __m256i u0 = _mm256_unpacklo_epi64(t0, t2), u1 = _mm256_unpackhi_epi64(t0, t2);
    const __m256i u2 = _mm256_unpacklo_epi64(t1, t3), u3 = _mm256_unpackhi_epi64(t1, t3);
    const __m256i u4 = _mm256_unpacklo_epi64(t4, t6), u5 = _mm256_unpackhi_epi64(t4, t6);
    const __m256i u6 = _mm256_unpacklo_epi64(t5, t7), u7 = _mm256_unpackhi_epi64(t5, t7);
    r[0] = _mm256_permute2x128_si256(u0, u4, 0x20);
    r[1] = _mm256_permute2x128_si256(u1, u5, 0x20);
    r[2] = _mm256_permute2x128_si256(u2, u6, 0x20);
    r[3] = _mm256_permute2x128_si256(u3, u7, 0x20);
    r[4] = _mm256_permute2x128_si256(u0, u4, 0x31);
    r[5] = _mm256_permute2x128_si256(u1, u5, 0x31);
    r[6] = _mm256_permute2x128_si256(u2, u6, 0x31);
    r[7] = _mm256_permute2x128_si256(u3, u7, 0x31);
}

// One pass of the inverse transform over eight lanes at once: x[k] holds
// the k-th input of each lane, and receives the k-th output.
inline void Idct8(__m256i *x)
{
    __m256i t10 = _mm256_add_epi32(x[0], x[4]), t11 = _mm256_sub_epi32(x[0], x[4]);
    __m256i t13 = _mm256_add_epi32(x[2], x[6]);
    __m256i t12 = _mm256_sub_epi32(Mul(_mm256_sub_epi32(x[2], x[6]), 362), t13);
    const __m256i t0 = _mm256_add_epi32(t10, t13), t3 = _mm256_sub_epi32(t10, t13);
    const __m256i t1 = _mm256_add_epi32(t11, t12), t2 = _mm256_sub_epi32(t11, t12);
    const __m256i z13 = _mm256_add_epi32(x[5], x[3]), z10 = _mm256_sub_epi32(x[5], x[3]);
    const __m256i z11 = _mm256_add_epi32(x[1], x[7]), z12 = _mm256_sub_epi32(x[1], x[7]);
    const __m256i t7 = _mm256_add_epi32(z11, z13);
    t11 = Mul(_mm256_sub_epi32(z11, z13), 362);
    const __m256i z5 = Mul(_mm256_add_epi32(z10, z12), 473);
    t10 = _mm256_sub_epi32(Mul(z12, 277), z5);
    t12 = _mm256_add_epi32(Mul(z10, -669), z5);
    const __m256i t6 = _mm256_sub_epi32(t12, t7), t5 = _mm256_sub_epi32(t11, t6), t4 = _mm256_add_epi32(t10, t5);
    x[0] = _mm256_add_epi32(t0, t7);
    x[7] = _mm256_sub_epi32(t0, t7);
    x[1] = _mm256_add_epi32(t1, t6);
    x[6] = _mm256_sub_epi32(t1, t6);
    x[2] = _mm256_add_epi32(t2, t5);
    x[5] = _mm256_sub_epi32(t2, t5);
    x[4] = _mm256_add_epi32(t3, t4);
    x[3] = _mm256_sub_epi32(t3, t4);
}

// One pass of the forward transform, arranged as Idct8.
inline void Fdct8(__m256i *d)
{
    const __m256i t0 = _mm256_add_epi32(d[0], d[7]), t7 = _mm256_sub_epi32(d[0], d[7]);
    const __m256i t1 = _mm256_add_epi32(d[1], d[6]), t6 = _mm256_sub_epi32(d[1], d[6]);
    const __m256i t2 = _mm256_add_epi32(d[2], d[5]), t5 = _mm256_sub_epi32(d[2], d[5]);
    const __m256i t3 = _mm256_add_epi32(d[3], d[4]), t4 = _mm256_sub_epi32(d[3], d[4]);
    __m256i t10 = _mm256_add_epi32(t0, t3), t13 = _mm256_sub_epi32(t0, t3);
    __m256i t11 = _mm256_add_epi32(t1, t2), t12 = _mm256_sub_epi32(t1, t2);
    d[0] = _mm256_add_epi32(t10, t11);
    d[4] = _mm256_sub_epi32(t10, t11);
    const __m256i z1 = Mul(_mm256_add_epi32(t12, t13), 181);
    d[2] = _mm256_add_epi32(t13, z1);
    d[6] = _mm256_sub_epi32(t13, z1);
    t10 = _mm256_add_epi32(t4, t5);
    t11 = _mm256_add_epi32(t5, t6);
    t12 = _mm256_add_epi32(t6, t7);
    const __m256i z5 = Mul(_mm256_sub_epi32(t10, t12), 98);
    const __m256i z2 = _mm256_add_epi32(Mul(t10, 139), z5);
    const __m256i z4 = _mm256_add_epi32(Mul(t12, 334), z5);
    const __m256i z3 = Mul(t11, 181);
    const __m256i z11 = _mm256_add_epi32(t7, z3), z13 = _mm256_sub_epi32(t7, z3);
    d[5] = _mm256_add_epi32(z13, z2);
    d[3] = _mm256_sub_epi32(z13, z2);
    d[1] = _mm256_add_epi32(z11, z4);
    d[7] = _mm256_sub_epi32(z11, z4);
}

// ---- Colour conversion of the decoder ---------------------------------------

// Byte shuffles that interleave 16 pixels of R, G, B bytes into the
// layout: output chunk q takes from each channel the bytes its masks name.
struct Interleave {
    __m128i r[4], g[4], b[4];
    int chunks;
};

Interleave MakeInterleave(const JPGPixelLayout &l)
{
    alignas(16) u8 m[3][4][16];
    const int bytes = l.nBytesPerPixel;
    for (int q = 0; q < 4; ++q)
        for (int j = 0; j < 16; ++j) {
            const int at = 16 * q + j, pixel = at / bytes, slot = at % bytes;
            m[0][q][j] = slot == l.r && pixel < 16 ? static_cast<u8>(pixel) : 0x80;
            m[1][q][j] = slot == l.g && pixel < 16 ? static_cast<u8>(pixel) : 0x80;
            m[2][q][j] = slot == l.b && pixel < 16 ? static_cast<u8>(pixel) : 0x80;
        }
    Interleave il;
    il.chunks = bytes;  // 16 pixels of `bytes` bytes are `bytes` chunks of 16
    for (int q = 0; q < 4; ++q) {
        il.r[q] = _mm_load_si128(reinterpret_cast<const __m128i *>(m[0][q]));
        il.g[q] = _mm_load_si128(reinterpret_cast<const __m128i *>(m[1][q]));
        il.b[q] = _mm_load_si128(reinterpret_cast<const __m128i *>(m[2][q]));
    }
    return il;
}

// The chroma terms of 8 samples, (Cb - 128, Cr - 128) paired as 16 bits,
// as 8 16-bit values each: R, G, B.
struct Terms {
    __m128i r, g, b;
};

inline __m128i Narrow(__m256i v) { return _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)); }

// Two 16-bit weights side by side, as madd pairs them: lo with the even
// 16-bit lane, hi with the odd one.
inline int32_t Pair(int lo, int hi)
{
    return static_cast<int32_t>((static_cast<u32>(hi) << 16) | (static_cast<u32>(lo) & 0xFFFF));
}

inline Terms ChromaTerms(const u8 *cb, const u8 *cr)
{
    const __m128i bias = _mm_set1_epi16(128);
    const __m128i b16 = _mm_sub_epi16(_mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(cb))), bias);
    const __m128i r16 = _mm_sub_epi16(_mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(cr))), bias);
    const __m256i pairs = _mm256_set_m128i(_mm_unpackhi_epi16(b16, r16), _mm_unpacklo_epi16(b16, r16));
    // k x (i - 128) with 12 fractional bits, shifted arithmetically.
    const __m256i red = _mm256_srai_epi32(_mm256_madd_epi16(pairs, _mm256_set1_epi32(Pair(0, 5743))), 12);
    const __m256i green = _mm256_srai_epi32(_mm256_madd_epi16(pairs, _mm256_set1_epi32(Pair(-1409, -2924))), 12);
    const __m256i blue = _mm256_srai_epi32(_mm256_madd_epi16(pairs, _mm256_set1_epi32(Pair(7258, 0))), 12);
    return Terms{Narrow(red), Narrow(green), Narrow(blue)};
}

// Luminance plus a term, clamped into bytes.
inline __m128i AddClamp(__m256i luma, __m128i lo, __m128i hi)
{
    const __m256i sum = _mm256_add_epi16(luma, _mm256_set_m128i(hi, lo));
    return _mm_packus_epi16(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
}

inline void Store(uchar *d, const Interleave &il, __m128i r, __m128i g, __m128i b)
{
    for (int q = 0; q < il.chunks; ++q) {
        const __m128i v = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(r, il.r[q]), _mm_shuffle_epi8(g, il.g[q])),
                                       _mm_shuffle_epi8(b, il.b[q]));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 16 * q), v);
    }
}

// 16 pixels from x on; kShift 1: a chroma sample covers two pixels.
template <int kShift>
inline void Convert16(const u8 *luma, const u8 *cbRow, const u8 *crRow, int x, const Interleave &il, uchar *d)
{
    const __m256i y16 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(luma + x)));
    __m128i rLo, rHi, gLo, gHi, bLo, bHi;
    if (kShift == 1) {
        const Terms t = ChromaTerms(cbRow + (x >> 1), crRow + (x >> 1));
        rLo = _mm_unpacklo_epi16(t.r, t.r);
        rHi = _mm_unpackhi_epi16(t.r, t.r);
        gLo = _mm_unpacklo_epi16(t.g, t.g);
        gHi = _mm_unpackhi_epi16(t.g, t.g);
        bLo = _mm_unpacklo_epi16(t.b, t.b);
        bHi = _mm_unpackhi_epi16(t.b, t.b);
    } else {
        const Terms lo = ChromaTerms(cbRow + x, crRow + x), hi = ChromaTerms(cbRow + x + 8, crRow + x + 8);
        rLo = lo.r;
        rHi = hi.r;
        gLo = lo.g;
        gHi = hi.g;
        bLo = lo.b;
        bHi = hi.b;
    }
    Store(d, il, AddClamp(y16, rLo, rHi), AddClamp(y16, gLo, gHi), AddClamp(y16, bLo, bHi));
}

template <int kShift>
void ConvertRows(const JPGMCUPlanes &p, const JPGPixelLayout &l, uchar *dst, size_t stride, int x0, int x1, int y0,
                 int y1)
{
    const Interleave il = MakeInterleave(l);
    const int bytes = l.nBytesPerPixel;
    for (int y = y0; y < y1; ++y, dst += stride) {
        const u8 *luma = p.pPlane[0] + y * p.nStride[0];
        const u8 *cbRow = p.pPlane[1] + (y >> p.nShiftV[1]) * p.nStride[1];
        const u8 *crRow = p.pPlane[2] + (y >> p.nShiftV[2]) * p.nStride[2];
        int x = x0;
        // An odd first pixel shares its chroma sample with the pixel before.
        if (kShift == 1 && (x & 1) != 0 && x < x1) ++x;
        if (x > x0) jpgConvertYCbCrToRGB(p, l, dst, stride, x0, x, y, y + 1);
        for (; x + 16 <= x1; x += 16) Convert16<kShift>(luma, cbRow, crRow, x, il, dst + (x - x0) * bytes);
        if (x < x1) jpgConvertYCbCrToRGB(p, l, dst + (x - x0) * bytes, stride, x, x1, y, y + 1);
    }
}

// ---- Block preparation of the encoder ---------------------------------------

inline __m128i Load16(const uchar *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
inline __m128i Mask(const u8 *m) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(m)); }

// The (R, G) and (B, 0) pairs of a row's 8 samples.
inline void SampleRow(const uchar *line, const JPGRowSampler &s, __m256i *rg, __m256i *b)
{
    __m128i pairs[2], blue[2];
    for (int h = 0; h < 2; ++h) {
        const __m128i a = Load16(line + s.nStart[h][0]), c = Load16(line + s.nStart[h][1]);
        pairs[h] = _mm_or_si128(_mm_shuffle_epi8(a, Mask(s.byRG[h][0])), _mm_shuffle_epi8(c, Mask(s.byRG[h][1])));
        blue[h] = _mm_or_si128(_mm_shuffle_epi8(a, Mask(s.byB[h][0])), _mm_shuffle_epi8(c, Mask(s.byB[h][1])));
    }
    *rg = _mm256_set_m128i(pairs[1], pairs[0]);
    *b = _mm256_set_m128i(blue[1], blue[0]);
}

// Samples minus 128 of one block; colour through the component's weights
// with 12 fractional bits (the chroma ones offset by 128 x 4096).
inline void SampleBlock(const uchar *src, size_t stride, int stepV, int component, const JPGRowSampler *s,
                        __m256i *rows)
{
    const __m256i shift = _mm256_set1_epi32(128);
    if (component < 0) {
        for (int r = 0; r < 8; ++r) {
            const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(src + r * stride));
            rows[r] = _mm256_sub_epi32(_mm256_cvtepu8_epi32(bytes), shift);
        }
        return;
    }
    static constexpr int kWeights[3][3] = {{1225, 2404, 467}, {-690, -1356, 2048}, {2048, -1714, -332}};
    const __m256i wRG = _mm256_set1_epi32(Pair(kWeights[component][0], kWeights[component][1]));
    const __m256i wB = _mm256_set1_epi32(Pair(kWeights[component][2], 0));
    const __m256i offset = _mm256_set1_epi32(component == 0 ? 0 : 524288);
    for (int r = 0; r < 8; ++r) {
        __m256i rg, b;
        SampleRow(src + static_cast<size_t>(r * stepV) * stride, *s, &rg, &b);
        const __m256i sum = _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(rg, wRG), _mm256_madd_epi16(b, wB)),
                                             offset);
        rows[r] = _mm256_sub_epi32(_mm256_srai_epi32(sum, 12), shift);
    }
}

// Truncates |x| / d toward zero through the reciprocal, then lowers a
// negative quotient by one more (see the plain Quantise).
inline __m256i Quantise(__m256i x, __m256i low, __m256i unit)
{
    const __m256i sign = _mm256_srai_epi32(x, 31);
    const __m256i a = _mm256_abs_epi32(x);
    const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(a, low), 32);
    const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(a, 32), _mm256_srli_epi64(low, 32));
    __m256i q = _mm256_blend_epi32(even, odd, 0xAA);
    q = _mm256_blendv_epi8(q, a, unit);
    const __m256i zero = _mm256_cmpeq_epi32(q, _mm256_setzero_si256());
    return _mm256_andnot_si256(zero, _mm256_xor_si256(q, sign));
}

}  // namespace

void jpgIdctFastAvx2(const int32_t *in, const int32_t *q, u8 *out, size_t stride)
{
    __m256i r[8];
    for (int k = 0; k < 8; ++k)
        r[k] = _mm256_mullo_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + 8 * k)),
                                  _mm256_loadu_si256(reinterpret_cast<const __m256i *>(q + 8 * k)));
    Idct8(r);  // over the columns
    Transpose(r);
    Idct8(r);  // over the rows
    Transpose(r);
    // clamp(x + 128) of the output x >> 5 taken as a 10-bit signed value,
    // as the masked range table gives it.
    const __m256i mid = _mm256_set1_epi32(128);
    for (int k = 0; k < 8; ++k)
        r[k] = _mm256_add_epi32(_mm256_srai_epi32(_mm256_slli_epi32(_mm256_srai_epi32(r[k], 5), 22), 22), mid);
    const __m256i b0 = _mm256_packus_epi16(_mm256_packs_epi32(r[0], r[1]), _mm256_packs_epi32(r[2], r[3]));
    const __m256i b1 = _mm256_packus_epi16(_mm256_packs_epi32(r[4], r[5]), _mm256_packs_epi32(r[6], r[7]));
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const __m256i rows03 = _mm256_permutevar8x32_epi32(b0, order), rows47 = _mm256_permutevar8x32_epi32(b1, order);
    alignas(32) u8 bytes[64];
    _mm256_store_si256(reinterpret_cast<__m256i *>(bytes), rows03);
    _mm256_store_si256(reinterpret_cast<__m256i *>(bytes + 32), rows47);
    for (int row = 0; row < 8; ++row) std::memcpy(out + row * stride, bytes + 8 * row, 8);
}

void jpgConvertYCbCrToRGBAvx2(const JPGMCUPlanes &p, const JPGPixelLayout &l, uchar *dst, size_t stride, int x0, int x1,
                              int y0, int y1)
{
    const bool lumaFull = p.nShiftH[0] == 0 && p.nShiftV[0] == 0;
    const bool chromaAlike = p.nShiftH[1] == p.nShiftH[2] && p.nShiftV[1] == p.nShiftV[2];
    if (l.nNoTransform || !lumaFull || !chromaAlike || p.nShiftH[1] > 1)
        jpgConvertYCbCrToRGB(p, l, dst, stride, x0, x1, y0, y1);
    else if (p.nShiftH[1] == 1)
        ConvertRows<1>(p, l, dst, stride, x0, x1, y0, y1);
    else
        ConvertRows<0>(p, l, dst, stride, x0, x1, y0, y1);
}

u64 jpgPrepareBlockAvx2(const uchar *src, size_t stride, int stepV, int component, const JPGRowSampler *sampler,
                        const JPGQuantRecip *recip, int16_t *natural)
{
    __m256i d[8];
    SampleBlock(src, stride, stepV, component, sampler, d);
    Transpose(d);
    Fdct8(d);  // over the rows
    Transpose(d);
    Fdct8(d);  // over the columns
    // Quantised, and clamped: AC terms to +-1023, the DC to -1024..1023.
    const __m256i top = _mm256_set1_epi32(1023), bottom = _mm256_set1_epi32(-1023);
    const __m256i dcBottom = _mm256_setr_epi32(-1024, -1023, -1023, -1023, -1023, -1023, -1023, -1023);
    __m256i zeroWords[4];
    for (int r = 0; r < 8; r += 2) {
        __m256i q[2];
        for (int i = 0; i < 2; ++i) {
            const __m256i lowBits = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(recip->ulLow + 8 * (r + i)));
            const __m256i unit = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(recip->nUnit + 8 * (r + i)));
            q[i] = _mm256_min_epi32(_mm256_max_epi32(Quantise(d[r + i], lowBits, unit), r + i == 0 ? dcBottom : bottom),
                                    top);
        }
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(q[0], q[1]), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(natural + 8 * r), packed);
        zeroWords[r / 2] = _mm256_cmpeq_epi16(packed, _mm256_setzero_si256());
    }
    // The zero flags as bytes in natural order, shuffled into zigzag order.
    const __m256i low = _mm256_permute4x64_epi64(_mm256_packs_epi16(zeroWords[0], zeroWords[1]), 0xD8);
    const __m256i high = _mm256_permute4x64_epi64(_mm256_packs_epi16(zeroWords[2], zeroWords[3]), 0xD8);
    const __m128i chunk[4] = {_mm256_castsi256_si128(low), _mm256_extracti128_si256(low, 1),
                              _mm256_castsi256_si128(high), _mm256_extracti128_si256(high, 1)};
    const ZigzagShuffle &zigzag = Zigzag();
    __m128i ordered[4];
    for (int q = 0; q < 4; ++q) {
        ordered[q] = _mm_setzero_si128();
        for (int c = 0; c < 4; ++c)
            ordered[q] = _mm_or_si128(ordered[q], _mm_shuffle_epi8(chunk[c], Mask(zigzag.byMask[q][c])));
    }
    const u64 zeros =
        static_cast<u32>(_mm256_movemask_epi8(_mm256_set_m128i(ordered[1], ordered[0]))) |
        (static_cast<u64>(static_cast<u32>(_mm256_movemask_epi8(_mm256_set_m128i(ordered[3], ordered[2])))) << 32);
    return ~zeros & ~u64{1};
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

void jpgMakeRowSampler(JPGRowSampler *s, int bytes, int stepH, int32_t r, int32_t g, int32_t b)
{
    const int step = stepH * bytes, total = 8 * step;
    std::memset(s->byRG, 0x80, sizeof s->byRG);
    std::memset(s->byB, 0x80, sizeof s->byB);
    for (int h = 0; h < 2; ++h) {
        const int first = 4 * h * step;
        const int start0 = first + 16 <= total ? first : total - 16;
        const int start1 = start0 + 16 <= total - 16 ? start0 + 16 : total - 16;
        s->nStart[h][0] = start0;
        s->nStart[h][1] = start1;
        for (int j = 0; j < 4; ++j) {
            const int pixel = (4 * h + j) * step;
            const int32_t at[3] = {pixel + r, pixel + g, pixel + b};
            for (int c = 0; c < 3; ++c) {
                // The first load holding the byte takes it; the other leaves it.
                const int chunk = at[c] < start0 + 16 ? 0 : 1;
                const u8 index = static_cast<u8>(at[c] - (chunk == 0 ? start0 : start1));
                if (c == 2)
                    s->byB[h][chunk][4 * j] = index;
                else
                    s->byRG[h][chunk][4 * j + 2 * c] = index;
            }
        }
    }
}
