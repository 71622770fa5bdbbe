// The strip JFIF writer: joins independently encoded JPEG strips into one
// JFIF stream without decoding them. The first strip's header is kept (or a
// header is built from templates), later strips lose theirs, a restart
// marker stands where each strip's EOI stood, and the finish writes the
// final height, the restart interval and the leading segments into a
// reserve kept in front of the data. The caller owns the state.
#pragma once

#include "imagelib/base/KVTypes.h"

// Bytes kept free in front of the strip data for the final header.
constexpr int32_t JPGJFIFReserve = 1024;

struct JPGJFIFWriterState {
    uchar *pJFIF;           // the stream; after the finish its first byte
    int32_t nLength;        // bytes used from pJFIF
    int32_t nCapacity;      // size of the buffer
    int32_t nBitsPerPixel;  // 8 or 24
    int32_t nWidth;         // 1..65535
    int32_t nHeight;        // lines of the whole output, 0..65535
    int32_t nStripHeight;   // lines of one strip; the first strip's frame sets it
    u32 nResolutionX, nResolutionY;
    int32_t nSampling;         // 0 (1x1), 16 (2x1), 32 (1x2), 48 (2x2)
    int32_t nRestartInterval;  // 0 concatenate, -1 one interval per strip, >0 that interval
    u32 nZigzagTables;         // the caller's tables are in zigzag order already
    const uchar *pQuantLum, *pQuantChr;
    int32_t nAdobe;     // write APP14 instead of APP0
    uchar *pOwnBuffer;  // the writer's own allocation, null with a caller's buffer
    int32_t nHeaderFromStrip;
    int32_t nStripCount;
    int32_t nSOFHeightPos;
    int32_t nDRIPos;
    // Where the kept header ends in the output (its entropy data starts),
    // for the comparison of later strips' tables with it.
    int32_t nHeaderEnd;
    // 1 once a strip was appended that must be the stream's last: one shorter
    // than the strips before it, or a first strip with restart intervals of
    // its own. A later strip is refused.
    int32_t nJoinClosed;
};

// Appends one strip (data may be null and size 0 when only finishing);
// with nFinish set, builds the header afterwards. JPGMsg_Ok,
// JPGMsg_WrongParameters, JPGMsg_BadImageId (wrong calling sequence or a
// caller's buffer that is full), JPGMsg_LowMemory; JPGMsg_DamagedHeader for
// a strip whose segments run outside it; JPGMsg_NotSupported for a strip
// that cannot join this stream (other tables or geometry, taller than the
// first, behind a shorter one, or with restart intervals of its own). A
// refused strip leaves the stream as it was.
JPGMsg jpgJFIFWrite(JPGJFIFWriterState *pState, const uchar *pData, long lSize, int nFinish);
// MCUs of one strip of the given sampling, depth, width and height.
JPGMsg jpgJFIFGetDRI(long lSampling, long lBitsPerPixel, long lWidth, long lStripHeight, long *plMCUs);
// Frees the writer's own buffer and clears the whole state.
void jpgJFIFFree(JPGJFIFWriterState *pState);
