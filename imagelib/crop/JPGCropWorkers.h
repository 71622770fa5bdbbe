// The crop workers: a whole image, or the page of a crop slot one strip per
// call, cropped or placed on a canvas in the JPEG domain. Their arguments
// are checked here; the crop and placement passes come with the crop
// functions, and until then every request that passes the checks is refused
// as unsupported (-4002, -1014): nothing is pretended.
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
