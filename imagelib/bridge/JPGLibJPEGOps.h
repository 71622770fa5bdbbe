// Steps shared by the operations of the libjpeg-turbo bridge.
#pragma once

#include "imagelib/base/KVTypes.h"
#include "imagelib/bridge/JPGLibJPEGSlot.h"

struct KVPair {
    KVMsg message = KVMsg_Ok;
    KVStatus status = KVStatus_Ok;
};

// Ends an operation: logs its outcome and writes the status.
KVMsg jpgLibJPEGOut(const KVPair &r, long *pStatus);

// libjpeg-turbo must be loaded; otherwise (-4005, -1015) and the id set to 0.
bool jpgLibJPEGLoadedCheck(uchar *pbyId, KVPair *r);

enum class JPGIdCheck { Pass, Fail, Done };
// The checks of the id pointer and the id. Initialise: a held id of 1..32
// or 0. Read and write: an id 1..32 whose slot holds the coder type.
// Finish: 0 is done at once; else as read and write.
JPGIdCheck jpgLibJPEGCheckOpenId(uchar *pbyId, KVPair *r);
JPGIdCheck jpgLibJPEGCheckHeldId(uchar *pbyId, int nCoderType, bool bFinish, KVPair *r);

// Releases the held id and takes a new one of 1..32 for an operation that
// opens a codec; false with the pair set when none is free.
bool jpgLibJPEGTakeId(uchar *pbyId, KVPair *r);
// Releases a failing operation's id (destroying its codec object) and sets
// the caller's byte to 0.
void jpgLibJPEGReleaseId(uchar *pbyId);
// Fails the operation with a pair and releases the id.
void jpgLibJPEGFail(uchar *pbyId, KVPair *r, KVMsg message, KVStatus status);

// The line buffer of channel sequences 2 to 5: the components of a line,
// rounded up to the next multiple of 32 above it. Null for 0 and 1, or
// when it cannot be allocated (then the pair is set).
bool jpgLibJPEGLineBuffer(long lChannelSeq, size_t ulLineBytes, uchar **ppLine, KVPair *r);

// Bytes per pixel of a channel sequence 0..5 and the byte offsets of R, G,
// B and the fourth byte (meaningful with 4 bytes).
struct JPGChannelOffsets {
    int nBytes;
    int32_t r, g, b, x;
};
JPGChannelOffsets jpgChannelOffsets(long lChannelSeq);

// Releases the caller's id when its slot holds a codec of this kind (the
// operation failed on it), else only sets the byte to 0: an id that is not
// this operation's is never released here.
void jpgLibJPEGDropId(uchar *pbyId, int nCoderType);
