// The crop engine's store: the strips of a page collected under a crop id
// (1 to 32) in its slot until the page is fetched. A slot holds the page as
// a list of chunks, raw lines or JPEG strips joined into one JFIF stream per
// chunk (each strip one restart interval). Raw strips of long pages, and all
// raw strips in compact mode, wait in a tail buffer and are encoded as JPEG
// strips of whole MCU rows. The output side hands the page out chunk by
// chunk, or gives it to a crop worker.
#pragma once

#include "imagelib/base/KVTypes.h"
#include "kelvane.h"

#pragma pack(push, 1)
struct JPGImageChunk {
    int32_t nStripCount;  // JPEG strips joined here (0 for raw lines)
    int32_t nIsClosed;    // nothing more may be appended
    uchar *pMemory;       // nMemorySize + JPGChunkReserve bytes
    int32_t nMemorySize;
    int32_t nImageSize;  // bytes used
    int32_t nHeight;     // lines held
    int32_t nFirstStripHeight;
    int32_t nSOFHeightPos;  // the SOF0 line count in pMemory (JPEG chunks)
    JPGImageChunk *pNext;
};
#pragma pack(pop)

struct JPGCropSlot {
    JPGImageChunk *pFirst;
    int32_t nIsJpeg;           // the chunks hold JPEG strips
    int32_t nDoDirectJpegOut;  // the joined chunks may go out as they are
    int32_t nChannels;         // 1, 3 or 4
    int32_t nDepth;            // bits per channel: 8
    int32_t nChannelSeq;
    int32_t nResolutionX, nResolutionY;
    int32_t nImageWidth;
    int32_t nImageHeight;  // lines stored in chunks (not those in the tail)
    int32_t nImageWidthStep;
    int32_t nImageStripNum;  // chunks
    int32_t nSrcTop, nSrcLeft, nSrcRight, nSrcBottom;
    int32_t nDesTop, nDesLeft, nDesRight, nDesBottom;
    int32_t nDesWidth, nDesHeight, nDesWidthStep;
    int32_t nNowPosOfImage;  // stored lines used by the output
    int32_t nNowPosOfPage;   // output lines emitted by the strip-wise worker
    uchar *pTail;
    int32_t nTailHeight;       // lines waiting in the tail
    int32_t nTailStripHeight;  // lines at which the tail is encoded; 0 no tail
    // The tail keeps the raw input's pixel layout for its whole life: its
    // bits per pixel, channel sequence and (packed) bytes per line.
    int32_t nTailBitsPerPixel;
    int32_t nTailChannelSeq;
    int32_t nTailWidthStep;
};

constexpr int JPGCropSlotCount = 33;  // slot 0 exists but is never assigned
constexpr int JPGMaxCropId = 32;
constexpr int32_t JPGChunkReserve = 1024;
// Most lines one chunk holds: a JFIF line count, a multiple of 16.
constexpr int32_t JPGChunkMaxLines = 0xFF80;
// Passes over the ids before an assignment gives up.
constexpr int JPGCropAssignPasses = 1000;

// The slot of a crop id 0..32; null for other values.
JPGCropSlot *jpgKVCropSlot(int nId);
// The chunk that holds stored line lLine, and its first line; null when
// no chunk does.
JPGImageChunk *jpgKVChunkAt(const JPGCropSlot &slot, long lLine, long *plFirst);
// Whether a crop id is held.
bool jpgKVCropIdHeld(int nId);

KVMsg jpgKVAssignedImageId(uchar *pbyJPGImageId, long *pStatus);
void jpgKVReset(uchar *pbyJPGImageId, long lAll);
JPGImageChunk *jpgKVCreateImage(uchar byJPGImageId, int32_t nImageSize, JPGImageChunk *pImage);
int jpgKVDoJpegResize(JPGImageChunk *pImage, int32_t nAddSize);

KVMsg jpgKVSetInput(uchar *pbyId, long lIsRearSide, long lIsJpeg, long lDoDirectJpegOut, long lIsCompactMode,
                    long lIsJpegOut, uchar byJpegQuality, const uchar *pSrc, u64 ulSrcJFIFSize, long lBitsPerPixel,
                    long lChannelSeq, long lWidth, long lHeight, long lWidthStep, long lResolutionX, long lResolutionY,
                    long *pStatus);
KVMsg jpgKVFinishInput(uchar *pbyId, long lIsRearSide, long lIsJpegOut, uchar byJpegQuality, long *pStatus);

// Lines of one tail strip for a width and the quality byte its strips are
// encoded with: at most 65535 MCUs of 8 x 8 pixels, a whole number of MCU
// rows (16 lines when the quality byte halves the chroma vertically).
int32_t jpgKVTailStripHeight(long lWidth, long lBitsPerPixel, uchar byQuality);

// Output of a whole image in memory, and of the page accumulated under the
// record's crop id, one strip per call (status -1036 while more follow).
KVMsg jpgKVJpegCrop(long lDoSetLongPage, long lIsContScan, long lDoDirectJpegOutput, uchar *pSrc, u64 ulSrcJFIFSize,
                    uchar *pSrcRequest, u64 ulSrcRequestJFIFSize, long lSrcRequestLines, uchar **pDes,
                    u64 *pulDesJFIFSize, NIDATA *pNi, char *pInfo, long *pStatus);
KVMsg jpgKVJpegCropStrip(long lDoSetLongPage, long lIsContScan, uchar *pSrcRequest, u64 ulSrcRequestJFIFSize,
                         long lSrcRequestLines, uchar **pDes, u64 *pulDesJFIFSize, long *plDesStripHeight, NIDATA *pNi,
                         char *pInfo, long *pStatus);
