// The per-image record of the own codec and the Exif text record.
#pragma once

#include "imagelib/codec/JPGCommon.h"

struct JPGImageRecord {
    uchar *pJFIF;          // encoder: the finished stream
    size_t ulJFIFSize;     // its length (its capacity while it is assembled)
    int32_t nCompactMode;  // encoder: the whole image is one restart interval
    JPGEcsNode *pEcsHead;
    JPGEcsNode *pEcsTail;
    int32_t lStripCount;     // number of nodes
    int32_t nNextStrip;      // decoder without restart interval: node to continue in
    int32_t lStripMCUCount;  // restart interval in MCUs, 0 none
    int32_t nBytesPerPixel;
    int32_t nChannelSeq;
    int32_t nComponents;
    int32_t nPrecision;
    int32_t nWidth, nHeight;
    int32_t nResolutionX, nResolutionY;
    int32_t nNoTransform;  // components are R, G, B as they stand
    int32_t nSOFMarker;
    u8 byH[4], byV[4];
    u8 byRepH[4], byRepV[4];
    int32_t lMCUWidth, lMCUHeight;
    u8 byQuantIdx[4];
    JPGQuantTable *pQuant[4];
    u8 byDCIdx[4];
    JPGHuffTable *pDCHuff[4];
    u8 byACIdx[4];
    JPGHuffTable *pACHuff[4];
    u8 *pLeadingOnes;  // decoder: leading one bits of each byte value
    // Decoder: the nodes by index, so a strip reaches its first interval at
    // once; and the MCU index at which the no-restart stream stands.
    JPGEcsNode **ppEcsIndex;
    int32_t nNextMCU;
    // Encoder: lines of one restart interval, settled by the first strip,
    // and the first line of the next strip.
    int32_t nIntervalLines;
    int32_t nNextLine;
};

// Exif texts of a stream: each NUL-terminated unless it fills its field.
constexpr size_t EXIFTextSize = 256;
struct EXIFImageInfo {
    char szSoftware[EXIFTextSize];
    char szArtist[EXIFTextSize];
};

// Frees everything the record owns and restores its defaults.
void jpgResetJpeg(JPGImageRecord *pRecord);
// A zero-filled record with its defaults, or null.
JPGImageRecord *jpgNewRecord();
// Resets and frees a record; null is accepted.
void jpgFreeRecord(JPGImageRecord *pRecord);
// The line behind a strip of lLinesNum lines from lPosY in an image of
// lHeight lines, or -1 when the strip breaks the strip rules: it starts
// inside the image, holds at most the image's lines, and is a multiple of
// 16 lines unless it reaches the last line.
long jpgStripEnd(long lHeight, long lPosY, long lLinesNum);
// MCU size (8 times the largest sampling factors) and the replication
// factors of each component, from the components' sampling factors (1..2).
void jpgSetMCUGeometry(JPGImageRecord *pRecord);
