// Upsampling and colour conversion of decoded MCUs into the caller's pixel
// layout. Chroma is replicated (a sample covers its whole group of pixels).
#include <algorithm>

#include "imagelib/codec/JPGDecoder.h"

namespace {

// YCbCr to RGB with 12 fractional bits: t[i] = k (i - 128), k the
// coefficient times 4096 plus 0.5, truncated; R and B are kept shifted.
// Built once, read-only after.
struct YccTables {
    int32_t crR[256], cbG[256], crG[256], cbB[256];
    YccTables()
    {
        for (int i = 0; i < 256; ++i) {
            crR[i] = (5743 * (i - 128)) >> 12;
            cbG[i] = -1409 * (i - 128);
            crG[i] = -2924 * (i - 128);
            cbB[i] = (7258 * (i - 128)) >> 12;
        }
    }
};

const YccTables &Tables()
{
    static const YccTables tables;
    return tables;
}

inline u8 Clamp(int32_t v) { return pClampRange[v + 512]; }

// Channel offsets held in locals: stores through a byte pointer may alias
// anything in memory, so offsets read from a record would be read again
// after every byte written.
struct Offsets {
    int r, g, b, x;
    explicit Offsets(const JPGPixelLayout &l) : r(l.r), g(l.g), b(l.b), x(l.x) {}
};

template <int kBytes>
inline void Put(uchar *d, const Offsets &o, int r, int g, int b)
{
    d[o.r] = static_cast<uchar>(r);
    d[o.g] = static_cast<uchar>(g);
    d[o.b] = static_cast<uchar>(b);
    if (kBytes == 4) d[o.x] = 0;
}

// Any sampling: each pixel looks up its three samples.
template <int kBytes, bool kNoTransform>
void ConvertAny(const JPGMCUPlanes &p, const JPGPixelLayout &l, uchar *dst, size_t stride, int x0, int x1, int y0,
                int y1)
{
    const YccTables &t = Tables();
    const Offsets o(l);
    for (int y = y0; y < y1; ++y, dst += stride) {
        const u8 *c0 = p.pPlane[0] + (y >> p.nShiftV[0]) * p.nStride[0];
        const u8 *c1 = p.pPlane[1] + (y >> p.nShiftV[1]) * p.nStride[1];
        const u8 *c2 = p.pPlane[2] + (y >> p.nShiftV[2]) * p.nStride[2];
        uchar *d = dst;
        for (int x = x0; x < x1; ++x, d += kBytes) {
            int a = c0[x >> p.nShiftH[0]], b = c1[x >> p.nShiftH[1]], c = c2[x >> p.nShiftH[2]];
            if (kNoTransform)
                Put<kBytes>(d, o, a, b, c);
            else
                Put<kBytes>(d, o, Clamp(a + t.crR[c]), Clamp(a + ((t.cbG[b] + t.crG[c]) >> 12)), Clamp(a + t.cbB[b]));
        }
    }
}

// Full-resolution luminance and both chroma planes sampled alike, kShift
// being their horizontal shift: the chroma terms of a sample are worked out
// once for the pixels it covers.
template <int kBytes, int kShift>
void ConvertYcc(const JPGMCUPlanes &p, const JPGPixelLayout &l, uchar *dst, size_t stride, int x0, int x1, int y0,
                int y1)
{
    const YccTables &t = Tables();
    const Offsets o(l);
    for (int y = y0; y < y1; ++y, dst += stride) {
        const u8 *luma = p.pPlane[0] + y * p.nStride[0];
        const u8 *cbRow = p.pPlane[1] + (y >> p.nShiftV[1]) * p.nStride[1];
        const u8 *crRow = p.pPlane[2] + (y >> p.nShiftV[2]) * p.nStride[2];
        uchar *d = dst;
        auto pixel = [&](int x, int red, int green, int blue) {
            const int a = luma[x];
            Put<kBytes>(d, o, Clamp(a + red), Clamp(a + green), Clamp(a + blue));
            d += kBytes;
        };
        auto chroma = [&](int x, int *red, int *green, int *blue) {
            const int cb = cbRow[x >> kShift], cr = crRow[x >> kShift];
            *red = t.crR[cr];
            *green = (t.cbG[cb] + t.crG[cr]) >> 12;
            *blue = t.cbB[cb];
        };
        int x = x0, red, green, blue;
        if (kShift == 1 && (x & 1) != 0 && x < x1) {
            chroma(x, &red, &green, &blue);
            pixel(x++, red, green, blue);
        }
        for (; x + (1 << kShift) <= x1; x += 1 << kShift) {
            chroma(x, &red, &green, &blue);
            pixel(x, red, green, blue);
            if (kShift == 1) pixel(x + 1, red, green, blue);
        }
        if (x < x1) {
            chroma(x, &red, &green, &blue);
            pixel(x, red, green, blue);
        }
    }
}

template <int kBytes>
void Convert(const JPGMCUPlanes &p, const JPGPixelLayout &l, uchar *dst, size_t stride, int x0, int x1, int y0, int y1)
{
    const bool lumaFull = p.nShiftH[0] == 0 && p.nShiftV[0] == 0;
    const bool chromaAlike = p.nShiftH[1] == p.nShiftH[2] && p.nShiftV[1] == p.nShiftV[2];
    if (l.nNoTransform)
        ConvertAny<kBytes, true>(p, l, dst, stride, x0, x1, y0, y1);
    else if (lumaFull && chromaAlike && p.nShiftH[1] == 0)
        ConvertYcc<kBytes, 0>(p, l, dst, stride, x0, x1, y0, y1);
    else if (lumaFull && chromaAlike && p.nShiftH[1] == 1)
        ConvertYcc<kBytes, 1>(p, l, dst, stride, x0, x1, y0, y1);
    else
        ConvertAny<kBytes, false>(p, l, dst, stride, x0, x1, y0, y1);
}

}  // namespace

void jpgConvertYCbCrToRGB(const JPGMCUPlanes &planes, const JPGPixelLayout &layout, uchar *pDst, size_t ulDstStride,
                          int x0, int x1, int y0, int y1)
{
    if (layout.nBytesPerPixel == 4)
        Convert<4>(planes, layout, pDst, ulDstStride, x0, x1, y0, y1);
    else
        Convert<3>(planes, layout, pDst, ulDstStride, x0, x1, y0, y1);
}
