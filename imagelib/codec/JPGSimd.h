// AVX2 forms of the own codec's inner loops. Each gives exactly the output
// of its plain form (JPGIdct.h, jpgConvertYCbCrToRGB, the encoder's block
// preparation); they live in their own file, whose functions alone are
// built for AVX2, and are called only when jpgOwnCodecPath() says so.
#pragma once

#include "imagelib/codec/JPGDecoder.h"

// The inverse transform of jpgIdctFast.
void jpgIdctFastAvx2(const int32_t *pCoef, const int32_t *pMult, u8 *pOut, size_t ulStride);

// jpgConvertYCbCrToRGB: full-resolution luminance with both chroma planes
// sampled alike (1x1 or 2x1 per pixel) in groups of 16 pixels; the rest of
// a line, and every other arrangement, through the plain form.
void jpgConvertYCbCrToRGBAvx2(const JPGMCUPlanes &planes, const JPGPixelLayout &layout, uchar *pDst, size_t ulDstStride,
                              int x0, int x1, int y0, int y1);

// How a block row of 8 colour samples is taken from a line of pixels: two
// halves of four samples, each gathered from two 16-byte loads at the byte
// offsets nStart[half][0..1] (never past the 8 x step bytes the row covers)
// by byte shuffles into the 16-bit pairs (R, G) and (B, 0) of each sample.
struct JPGRowSampler {
    alignas(16) u8 byRG[2][2][16];
    alignas(16) u8 byB[2][2][16];
    int32_t nStart[2][2];
};
// Fills a sampler for pixels of nBytesPerPixel (3 or 4) bytes with R, G, B
// at the offsets given, taking every nStepH-th pixel.
void jpgMakeRowSampler(JPGRowSampler *pSampler, int nBytesPerPixel, int nStepH, int32_t r, int32_t g, int32_t b);

// Quantisation of the encoder in natural order: the low 32 bits of
// ceil(2^32 / divisor), and -1 where the divisor is 1 (whose reciprocal,
// 2^32, the low bits cannot hold).
struct JPGQuantRecip {
    alignas(32) u32 ulLow[64];
    alignas(32) int32_t nUnit[64];
};

// One block of the encoder from its samples: colour (component 0, 1, 2 for
// Y, Cb, Cr through the sampler, nStepV lines apart) or gray (component -1,
// 8 bytes a line), level-shifted, forward-transformed, quantised and
// clamped as the plain path does. Writes the 64 values in zigzag order and
// returns the mask of the non-zero AC positions (bit k for position k).
u64 jpgPrepareBlockAvx2(const uchar *pSrc, size_t ulStride, int nStepV, int nComponent, const JPGRowSampler *pSampler,
                        const JPGQuantRecip *pRecip, int16_t *pZigzag);
