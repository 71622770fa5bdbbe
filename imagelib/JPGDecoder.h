// Internal steps of the own baseline decoder.
#pragma once

#include "imagelib/JPGImageRecord.h"

// Parses a JFIF stream into a freshly reset record: header facts, tables,
// and the entropy-coded data cut at its restart markers into one node per
// interval. A facts-only parse while libjpeg-turbo is in use (bLenient)
// accepts the other sequential frames and needs no entropy data.
JPGMsg jpgReadJFIFInfo(JPGImageRecord *pRecord, const uchar *pData, size_t ulSize, int nDoReadInfoOnly,
                       bool bLenient);

// Decodes the MCUs that lines y0 to y1 - 1 need into the caller's buffer as
// packed samples (nComponents bytes per pixel at the start of each line).
// Every byte of those lines' packed samples is written: an interval whose
// data is damaged or missing leaves mid-gray MCUs, and the result is then
// JPGMsg_DamagedData.
JPGMsg jpgDecodeStripMCUs(JPGImageRecord *pRecord, uchar *pBuffer, int y0, int y1, size_t ulBytesPerLine);

// Rewrites packed Y, Cb, Cr (or R, G, B when nNoTransform is 1) samples
// into nBytesPerPixel bytes per pixel in the order of the channel sequence.
// Source and destination may be the same buffer.
JPGMsg jpgConvertYCbCrToRGB(int nNoTransform, const uchar *pSrc, uchar *pDst, int nComponents, int nBytesPerPixel,
                            int nChannelSeq, int nPixels, int nLines, size_t ulSrcStride, size_t ulDstStride);
