// The operations of the own baseline codec over image ids. Decoding: open
// with KVJPGWriteJFIF, then decode strips in order from line 0; the strip
// that reaches the last line, and any failing strip, releases the id.
// Encoding: open with KVJPGJpegEncoder, write strips in order; the last one
// assembles the JFIF stream, which KVJPGReadJFIF copies out before it
// releases the id. Every strip but the last is a multiple of 16 lines.
#pragma once

#include "imagelib/codec/JPGImageId.h"

// Parses a stream. With nDoReadInfoOnly only its facts are reported and no
// id is taken; otherwise the image is kept under a new id for decoding.
JPGMsg KVJPGWriteJFIF(int *pnJPGImageId, const uchar *pJFIF, size_t ulJFIFSize, int nDoReadInfoOnly,
                      long *plBitsPerPixel, long *plWidth, long *plHeight, long *plXResolution, long *plYResolution,
                      long *plMCUCount, long *plStripCount, long *plStripMCUCount, long *plMCUWidth, long *plMCUHeight);
// The facts of the image an id holds; the id is kept.
JPGMsg KVJPGGetJFIFInfo(int *pnJPGImageId, long *plBitsPerPixel, long *plWidth, long *plHeight, long *plXResolution,
                        long *plYResolution, long *plMCUCount, long *plStripCount, long *plStripMCUCount,
                        long *plMCUWidth, long *plMCUHeight);
// Decodes lines lPosY to lPosY + lLinesNum - 1 into the buffer, in the
// layout of bits per pixel (8, 24, 32) and channel sequence (0..5).
JPGMsg KVJPGJpegDecoderStrip(int *pnJPGImageId, uchar *pBuffer, long lImgBitsPerPixel, long lImgChannelSeq, long lPosY,
                             long lLinesNum, long lBytesPerLine);
JPGMsg KVJPGJpegDecoder(int *pnJPGImageId, uchar *pBuffer, long lImgBitsPerPixel, long lImgChannelSeq,
                        long lBytesPerLine);

// Opens an encoding id for an image of the given format.
JPGMsg KVJPGJpegEncoder(int *pnJPGImageId, long lCompactMode, long lJpgSampling, long lQuality, long lBitsPerPixel,
                        long lChannelSeq, long lWidth, long lHeight, long lXResolution, long lYResolution);
JPGMsg KVJPGWriteStrip(int *pnJPGImageId, const uchar *pBuffer, long lPosY, long lLinesNum, long lBytesPerLine,
                       u64 *pulJFIFSize);
JPGMsg KVJPGWriteImage(int *pnJPGImageId, const uchar *pBuffer, long lBytesPerLine, u64 *pulJFIFSize);
// Copies the finished stream into pJFIF (capacity ulJFIFSize), then
// releases the id whatever the outcome.
JPGMsg KVJPGReadJFIF(int *pnJPGImageId, uchar *pJFIF, u64 ulJFIFSize);
JPGMsg KVJPGJpegEncoderImage(int *pnJPGImageId, const uchar *pBuffer, long lCompactMode, long lJpgSampling,
                             long lQuality, long lBitsPerPixel, long lChannelSeq, long lWidth, long lHeight,
                             long lBytesPerLine, long lXResolution, long lYResolution, u64 *pulJFIFSize);

// Exif texts of a stream; no id. The writer puts a copy of the source with
// a new Exif segment (none when pEXIFImageInfo is null) into the
// destination, which may be the source buffer and holds ulJFIFCapacityDst
// bytes; a destination too small is refused.
JPGMsg KVJPGWriteEXIFImageInfo(const EXIFImageInfo *pEXIFImageInfo, const uchar *pJFIFSrc, u64 ulJFIFSizeSrc,
                               uchar *pJFIFDst, u64 ulJFIFCapacityDst, u64 *pulJFIFSizeDst);
JPGMsg KVJPGReadEXIFImageInfo(EXIFImageInfo *pEXIFImageInfo, const uchar *pJFIF, u64 ulJFIFSize);
// Most bytes KVJPGWriteEXIFImageInfo adds to a stream.
constexpr size_t JPGExifSegmentMaxSize = 2 + 22 + 24 + 2 * (EXIFTextSize + 1);
