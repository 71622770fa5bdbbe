// Per-id slots of the libjpeg-turbo bridge: one decompressor or compressor
// per image id, its error manager with the jump buffer that brings every
// libjpeg-turbo error back into the bridge, the private input copy or output
// buffer, and the result codes the error exit left.
//
// A slot is used only by the thread that holds its id (ids are assigned
// under the own codec's lock), so no lock is taken here.
#pragma once

#include <csetjmp>
#include <type_traits>

#include "imagelib/base/KVTypes.h"
#include "imagelib/bridge/JPGLibJPEGApi.h"

// The bridge accepts ids 1 to 32; the tables have room for the own codec's 64.
constexpr int JPGLibJPEGMaxId = 32;
constexpr int JPGLibJPEGSlotCount = 65;

enum JPGCoderType : int { JPGCoderFree = 0, JPGCoderCompressor = 1, JPGCoderDecompressor = 2 };

// libjpeg-turbo sees only `base`; the error exit finds the rest from it.
struct JPGLibJPEGErrorManager {
    jpeg_error_mgr base;
    jmp_buf jump;
    int nId;
};

struct JPGLibJPEGSlot {
    jpeg_decompress_struct ljJDS;
    jpeg_compress_struct ljJCS;
    JPGLibJPEGErrorManager ljJDSErr;
    JPGLibJPEGErrorManager ljJCSErr;
    char strljLastErrorMsg[JMSG_LENGTH_MAX];
    KVMsg lljMsgCode;        // pending message left by the error exit
    KVStatus lljStatusCode;  // pending status
    int nljCoderType;
    long lljChannelSeq;
    long lljImagePosY;             // lines read or written so far
    uchar *pbyljBuffer;            // decompressor: private input copy; compressor: output stream
    unsigned long ulljBufferSize;  // its length (compressor: bytes written once finished)
    size_t ulljBufferCapacity;     // compressor: bytes the output buffer holds
    uchar *pbyljLastLine;          // compressor: the last line handed over, to pad a short image
};

// The slot of an id 1..64; the bridge itself only uses 1..32.
JPGLibJPEGSlot &jpgLibJPEGSlotOf(int nId);
// The coder type of an id's slot; free for ids outside 1..32.
int jpgLibJPEGCoderType(int nId);

// Installs libjpeg-turbo's standard error manager with the bridge's exit
// and a silent message output, and returns it for the record's err field.
jpeg_error_mgr *jpgLibJPEGSetErrorManager(JPGLibJPEGErrorManager &err, int nId);

// Runs one step of libjpeg-turbo calls. The error exit never returns: it
// leaves the pending codes in the slot and jumps back here, and the step
// yields false. Nothing with a destructor may live inside the step.
template <typename Step>
__attribute__((noinline)) bool jpgLibJPEGGuarded(JPGLibJPEGErrorManager &err, Step step)
{
    static_assert(std::is_trivially_destructible_v<Step>, "no destructor may be skipped by the jump");
    if (setjmp(err.jump) != 0) return false;
    step();
    return true;
}

// The pair a step that jumped back ends its operation with, taken from the
// slot's pending codes and cleared. A pending status without message is a
// warning when bStatusOnlyGoesOn (the finish operations): the result is 0
// with that status. Any other jump ends the operation: with the pending
// message, or (-4000, pending status or -1007) when the code had no message.
KVMsg jpgLibJPEGPendingResult(int nId, bool bStatusOnlyGoesOn, KVStatus *pStatus);

// Empties an id's slot; with bDestroy its codec object is destroyed and its
// buffers freed first.
void jpgLibJPEGResetSlot(int nId, bool bDestroy);
