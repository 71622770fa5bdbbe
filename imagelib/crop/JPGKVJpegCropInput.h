// Pieces of the crop engine's input shared by its source files: the result
// pair of one step and the tail's encoding.
#pragma once

#include "imagelib/crop/JPGKVJpegCrop.h"

struct KVPair {
    KVMsg message = KVMsg_Ok;
    KVStatus status = KVStatus_Ok;
    bool Failed() const { return message != KVMsg_Ok; }
};

inline KVPair KVFail(KVMsg message, KVStatus status) { return KVPair{message, status}; }

// What a strip is stored with, as jpgKVSetInput was called.
struct KVInputCall {
    uchar *pbyId;
    long lIsRearSide;
    long lIsCompactMode;
    long lIsJpegOut;
    uchar byJpegQuality;
};

// Raw lines in the tail's layout: the slot's width and the tail's bits per
// pixel and channel sequence.
struct KVRawLines {
    const uchar *pData;
    long lStride;
    long lLines;
};

// Frees a list of chunks with their buffers.
void jpgKVFreeChunks(JPGImageChunk *pChunk);
// Sets up the slot's tail for raw input of the given layout (description
// too, when the slot holds no chunk).
KVPair jpgKVSetUpTail(JPGCropSlot *pSlot, const KVInputCall &call, long lBitsPerPixel, long lChannelSeq, long lWidth,
                      long lResolutionX, long lResolutionY);
// Takes raw lines into the tail, encoding it whenever it fills.
KVPair jpgKVIntoTail(const KVInputCall &call, const KVRawLines &lines);
// Turns the raw chunks of the slot into JPEG strips (the page's crop id may
// change); their last lines stay in a new tail.
KVPair jpgKVConvertRawChunks(const KVInputCall &call);
