// Conversion of decoded packed samples into the caller's pixel layout.
#include "imagelib/JPGDecoder.h"
#include "imagelib/KVDebugLog.h"

namespace {

// YCbCr to RGB with 12 fractional bits: t[i] = k (i - 128), k the
// coefficient times 4096 plus 0.5, truncated. Built once, read-only after.
struct YccTables {
    // For example 1.402 * 4096 + 0.5 = 5743.09 gives the factor 5743 for red.
    int32_t crR[256], cbG[256], crG[256], cbB[256];
    YccTables()
    {
        for (int i = 0; i < 256; ++i) {
            crR[i] = 5743 * (i - 128);
            cbG[i] = -1409 * (i - 128);
            crG[i] = -2924 * (i - 128);
            cbB[i] = 7258 * (i - 128);
        }
    }
};

const YccTables &Tables()
{
    // A function-local static is built once even when several threads make the first call
    // together.
    static const YccTables tables;
    return tables;
}

// The table index is shifted by 512 so that negative sums can be looked up. With the factors
// above, v stays between -227 and 480, both from the blue term.
inline u8 Clamp(int32_t v) { return pClampRange[static_cast<size_t>(v + 512)]; }

struct Offsets {
    int32_t r, g, b, x;
};

// Converts one line; with 4 bytes per pixel the pixels are written from the
// last one back, so that in place no packed sample is overwritten unread.
template <int kBytes>
void ConvertLine(int noTransform, const uchar *src, uchar *dst, int pixels, const Offsets &o)
{
    // The three samples are read into locals before any byte is stored, because in place a pixel's
    // source and destination can overlap.
    const YccTables &t = Tables();
    auto one = [&](int i) {
        const uchar *s = src + 3 * i;
        uchar *d = dst + kBytes * i;
        u8 r, g, b;
        if (noTransform) {
            r = s[0];
            g = s[1];
            b = s[2];
        } else {
            int y = s[0], cb = s[1], cr = s[2];
            // With y = 100 and cr = 228 the table holds 574300, which shifts down to 140 and gives
            // red 240.
            r = Clamp(y + (t.crR[cr] >> 12));
            // Both products are added before the shift, so the fraction is cut only once.
            g = Clamp(y + ((t.cbG[cb] + t.crG[cr]) >> 12));
            b = Clamp(y + (t.cbB[cb] >> 12));
        }
        if (kBytes == 4) d[o.x] = 0;
        d[o.r] = r;
        d[o.g] = g;
        d[o.b] = b;
    };
    // Three bytes in and three out: in place each pixel overwrites just its own samples, so the
    // forward order is fine.
    if (kBytes == 3) {
        for (int i = 0; i < pixels; ++i) one(i);
    } else {
        for (int i = pixels - 1; i >= 0; --i) one(i);
    }
}

}  // namespace

JPGMsg jpgConvertYCbCrToRGB(int nNoTransform, const uchar *pSrc, uchar *pDst, int nComponents, int nBytesPerPixel,
                            int nChannelSeq, int nPixels, int nLines, size_t ulSrcStride, size_t ulDstStride)
{
    // An empty area is a success, even with null pointers.
    if (nPixels <= 0 || nLines <= 0 || ulSrcStride == 0 || ulDstStride == 0) return JPGMsg_Ok;
    if (pSrc == nullptr || pDst == nullptr) {
        KVLOG(1, "Error (!pSrc || !pDst)!!MSGOut: %d\n", JPGMsg_WrongParameters);
        return JPGMsg_WrongParameters;
    }
    if (nComponents == 1) {
        if (nBytesPerPixel != 1) return JPGMsg_NotSupported;
        // In place there is nothing to move, which takes both strides to be equal.
        if (pSrc != pDst)
            for (int y = 0; y < nLines; ++y)
                std::memmove(pDst + y * ulDstStride, pSrc + y * ulSrcStride, static_cast<size_t>(nPixels));
        return JPGMsg_Ok;
    }
    if (nComponents != 3 || (nBytesPerPixel != 3 && nBytesPerPixel != 4)) return JPGMsg_NotSupported;
    Offsets o{};
    JPGMsg result = jpgGetRGBChannelSequence(nBytesPerPixel, nChannelSeq, &o.r, &o.g, &o.b, &o.x);
    if (!JPGSucceeded(result)) return result;
    // Lines run from the top down, so a conversion in place needs equal strides with room for
    // nBytesPerPixel * nPixels bytes; otherwise a widened line would run over the next line's
    // unread samples.
    for (int y = 0; y < nLines; ++y) {
        const uchar *src = pSrc + y * ulSrcStride;
        uchar *dst = pDst + y * ulDstStride;
        if (nBytesPerPixel == 3)
            ConvertLine<3>(nNoTransform, src, dst, nPixels, o);
        else
            ConvertLine<4>(nNoTransform, src, dst, nPixels, o);
    }
    return JPGMsg_Ok;
}
