// Internal steps of the own baseline decoder.
#pragma once

#include "imagelib/codec/JPGImageRecord.h"

// Parses a JFIF stream into a freshly reset record: header facts, tables,
// and the entropy-coded data cut at its restart markers into one node per
// interval. A facts-only parse while libjpeg-turbo is in use (bLenient)
// accepts the other sequential frames and needs no entropy data.
JPGMsg jpgReadJFIFInfo(JPGImageRecord *pRecord, const uchar *pData, size_t ulSize, int nDoReadInfoOnly, bool bLenient);

// Pixel layout of the caller's lines: bytes per pixel (1, 3 or 4) and the
// byte offsets of R, G, B and the fourth byte, written as 0.
struct JPGPixelLayout {
    int nBytesPerPixel;
    int32_t r, g, b, x;
    int nNoTransform;  // the three components are R, G, B as they stand
};

// Decodes the MCUs that lines y0 to y1 - 1 need straight into the caller's
// lines, in the layout given. Every byte of the pixels of those lines is
// written: an interval whose data is damaged or missing leaves mid-gray
// MCUs, and the result is then JPGMsg_DamagedData.
JPGMsg jpgDecodeStripMCUs(JPGImageRecord *pRecord, const JPGPixelLayout &layout, uchar *pBuffer, int y0, int y1,
                          size_t ulBytesPerLine, int nId);

// One MCU's three planar components (samples at their own resolution,
// plane c with stride nStride[c] and its sample at (x >> nShiftH[c],
// y >> nShiftV[c]) for pixel x, y) into pixels of the layout: the MCU's
// pixels x0..x1 - 1 of rows y0..y1 - 1, the first at pDst.
struct JPGMCUPlanes {
    const u8 *pPlane[3];
    int nStride[3];
    int nShiftH[3], nShiftV[3];
};
void jpgConvertYCbCrToRGB(const JPGMCUPlanes &planes, const JPGPixelLayout &layout, uchar *pDst, size_t ulDstStride,
                          int x0, int x1, int y0, int y1);
