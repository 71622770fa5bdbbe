// The crop workers: a whole image, or the page of a crop slot one strip per
// call, its window (the whole image, or the content the automatic crop
// finds) placed on a fixed canvas when one is asked for, raw lines or JPEG
// out. The input is read 128 lines at a time and JPEG output encoded in
// 128-line pieces joined by the strip JFIF writer.
#pragma once

#include "imagelib/base/KVTypes.h"
#include "imagelib/crop/JPGKVJpegCrop.h"

KVMsg JPGKQJpegCrop(long lNumThreads, long lDoCrop, long lDoFixedSizeCrop, long lDoInputJpeg, uchar *pSrc,
                    u64 ulJpegSizeSrc, long lBitsPerPixel, long lChannelSeq, long lSrcWidth, long lSrcHeight,
                    long lSrcBytesPerLine, long lXResolution, long lYResolution, long lDoOutputJpeg, long lQuality,
                    uchar **pDes, u64 *pulJpegSizeDes, long lDesRGBChannelSeq, const long *plDesImagePadVal,
                    long *plDesWidth, long *plDesHeight, long *plDesBytesPerLine, long *pStatus);

KVMsg JPGKQJpegCropStrip(long lNumThreads, long lDoCrop, long lDoFixedSizeCrop, long lDoInputJpeg,
                         JPGCropSlot *pJPGCrop, long lDoOutputJpeg, long lDesStripHeight, long lQuality, uchar **pDes,
                         u64 *pulJpegSizeDes, long lDesRGBChannelSeq, const long *plDesImagePadVal,
                         long *plDesStripHeight, long *plDesWidth, long *plDesHeight, long *plDesBytesPerLine,
                         long *pStatus);
