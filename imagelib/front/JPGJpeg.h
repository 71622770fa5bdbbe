// The JPEG front: the image-id handling that the own codec and the
// libjpeg-turbo bridge share, the front's lock, and the front operations of
// the own codec in the library's calling style (a one-byte id held by the
// caller, output allocated on demand, results as a message and a status).
#pragma once

#include "imagelib/base/KVTypes.h"

// The front's lock; it guards the assignment of crop ids. With nSkip 1
// they do nothing.
void jpgLock(int nSkip);
void jpgUnlock(int nSkip);
void jpgInitialize();
void jpgTerminate();

// Releases the caller's id, then takes a new one (no free id: (-4000, -1007)).
KVMsg jpgAssign(uchar *pbyImageId, long *pStatus);
// Releases one id (both engines' state of it), or every id with lAll.
void jpgReset(uchar *pbyImageId, long lAll);

// Strip-wise decoding with the own codec: lPosY 0 opens the stream under a
// new id; the strip that reaches the bottom, and any failure, releases it.
KVMsg jpgDecoder(uchar *pbyImageId, const uchar *pJFIF, uchar **pImage, u64 ulJFIFSize, long lPosY, long lStripLines,
                 long lRGBChannelSeq, long *plBitsPerPixel, long *plWidth, long *plHeight, long *plBytesPerLine,
                 long *plXResolution, long *plYResolution, long *pStatus);
// One-call encoding of a whole raw image with the own codec.
KVMsg jpgEncoder(const uchar *pImage, uchar **pJFIF, long lCompactMode, long lQuality, long lBitsPerPixel,
                 long lChannelSeq, long lWidth, long lHeight, long lBytesPerLine, long lXResolution, long lYResolution,
                 u64 *pulJFIFSize, long *pStatus);
// Facts of a stream without keeping an id; every output pointer may be null.
KVMsg jpgGetJFIFImageInfo(const uchar *pJFIF, u64 ulJFIFSize, long *plBitsPerPixel, long *plWidth, long *plHeight,
                          long *plXResolution, long *plYResolution, long *plMCUCount, long *plStripCount,
                          long *plStripMCUCount, long *plMCUWidth, long *plMCUHeight, long *pStatus);
// The Exif Software and Artist texts of a stream into pInfo (two 256-byte
// fields), and a copy of a stream that carries them. A destination the
// caller gives holds the source and an Exif block.
KVMsg jpgReadEXIFImageInfo(const uchar *pJFIF, u64 ulJFIFSize, char *pInfo, long *pStatus);
KVMsg jpgWriteEXIFImageInfo(const uchar *pJFIFSrc, u64 ulJFIFSizeSrc, uchar **pJFIFDst, u64 *pulJFIFSizeDst,
                            const char *pInfo, long *pStatus);

// Room the front allocates behind a stream it hands out.
constexpr size_t JPGStreamSlack = 0x400000;
