/*
 * Holds the codec slots, indexed by image id, and turns libjpeg-turbo's fatal errors into result
 * pairs. The error exit stores the text and pending codes in the slot, then jumps back to the
 * guarded step; the operation collects the codes with jpgLibJPEGPendingResult, which also clears
 * them. The error manager must therefore be installed with the right id before a guarded step
 * runs.
 */
#include "imagelib/bridge/JPGLibJPEGSlot.h"

#include <cstring>

#include "imagelib/base/KVDebugLog.h"
#include "imagelib/base/KVMemory.h"
#include "imagelib/base/KVResult.h"

namespace {

// Static storage starts zeroed, so each slot begins as JPGCoderFree.
JPGLibJPEGSlot ljSlots[JPGLibJPEGSlotCount];

// libjpeg-turbo's fatal-error exit. Control always goes back to the bridge
// step that made the call; returning would let libjpeg-turbo go on with a
// record in a failed state.
[[noreturn]] void jpgLibJPEGError_Exit(j_common_ptr cinfo)
{
    // The library passes a pointer to base; the cast reaches jump and nId only because base is the
    // first member, so it must stay first.
    auto *err = reinterpret_cast<JPGLibJPEGErrorManager *>(cinfo->err);
    JPGLibJPEGSlot &slot = ljSlots[err->nId];
    (*cinfo->err->format_message)(cinfo, slot.strljLastErrorMsg);
    const int code = cinfo->err->msg_code;
    KVLOG(1, "Warning/Error!!libjpeg Code=%d, Msg=%s\n", code, slot.strljLastErrorMsg);
    // A higher code adds no pending pair; if both codes are still zero, the operation ends with
    // KVMsg_Failed and KVStatus_BadValue.
    if (code <= 127) {
        KVPendingPair pair = jpgLibJPEGErrorToKV(code);
        if (pair.setsMessage) slot.lljMsgCode = pair.message;
        if (pair.setsStatus) slot.lljStatusCode = pair.status;
    }
    // The jump buffer is valid only while the jpgLibJPEGGuarded call that filled it is still
    // running.
    std::longjmp(err->jump, 1);
}

// libjpeg-turbo's message output: warnings stay silent.
void jpgLibJPEGError_Message(j_common_ptr, int) {}

void DestroyCodec(int nId, JPGLibJPEGSlot &slot)
{
    if (slot.nljCoderType == JPGCoderCompressor) {
        jpgLibJPEGGuarded(slot.ljJCSErr, [&] { gLibJPEG.LibJPEG_jpeg_destroy_compress(&slot.ljJCS); });
    } else if (slot.nljCoderType == JPGCoderDecompressor) {
        jpgLibJPEGGuarded(slot.ljJDSErr, [&] { gLibJPEG.LibJPEG_jpeg_destroy_decompress(&slot.ljJDS); });
    }
    KVStatus ignored = 0;
    // Called to clear codes left by a failed destroy; the result itself is dropped.
    jpgLibJPEGPendingResult(nId, true, &ignored);
}

}  // namespace

JPGLibJPEGSlot &jpgLibJPEGSlotOf(int nId) { return ljSlots[nId]; }

int jpgLibJPEGCoderType(int nId)
{
    return (nId >= 1 && nId <= JPGLibJPEGMaxId) ? ljSlots[nId].nljCoderType : JPGCoderFree;
}

jpeg_error_mgr *jpgLibJPEGSetErrorManager(JPGLibJPEGErrorManager &err, int nId)
{
    // This fills the whole base record, so the two handlers must be replaced after it.
    gLibJPEG.LibJPEG_jpeg_std_error(&err.base);
    err.base.error_exit = jpgLibJPEGError_Exit;
    err.base.emit_message = jpgLibJPEGError_Message;
    err.nId = nId;
    return &err.base;
}

KVMsg jpgLibJPEGPendingResult(int nId, bool bStatusOnlyGoesOn, KVStatus *pStatus)
{
    JPGLibJPEGSlot &slot = ljSlots[nId];
    const KVMsg message = slot.lljMsgCode;
    const KVStatus status = slot.lljStatusCode;
    // Cleared on every path, so a later step cannot report this error again.
    slot.lljMsgCode = 0;
    slot.lljStatusCode = 0;
    if (message < 0) {
        KVLOG(1, "Error!!Illegal image Id: byId=%d\n", nId);
        *pStatus = status;
        return message;
    }
    if (status < 0) {
        KVLOG(1, "Warning!!Illegal image Id: byId=%d\n", nId);
        *pStatus = status;
        return bStatusOnlyGoesOn ? KVMsg_Ok : KVMsg_Failed;
    }
    // A code without a row of its own: the codec object is not used again.
    *pStatus = KVStatus_BadValue;
    return KVMsg_Failed;
}

void jpgLibJPEGResetSlot(int nId, bool bDestroy)
{
    if (nId < 1 || nId >= JPGLibJPEGSlotCount) return;
    JPGLibJPEGSlot &slot = ljSlots[nId];
    if (bDestroy) {
        // Must precede the memsets below, which wipe the pointers the library needs to free its
        // own memory.
        DestroyCodec(nId, slot);
        FreeMemoryInternal(slot.pbyljBuffer);
        FreeMemoryInternal(slot.pbyljLastLine);
    }
    slot.lljMsgCode = 0;
    slot.lljStatusCode = 0;
    slot.strljLastErrorMsg[0] = '\0';
    std::memset(&slot.ljJCS, 0, sizeof slot.ljJCS);
    std::memset(&slot.ljJDS, 0, sizeof slot.ljJDS);
    // Only base is wiped, which removes the handlers too, so jpgLibJPEGSetErrorManager has to run
    // again before the slot is reused.
    std::memset(&slot.ljJCSErr.base, 0, sizeof slot.ljJCSErr.base);
    std::memset(&slot.ljJDSErr.base, 0, sizeof slot.ljJDSErr.base);
    slot.lljChannelSeq = 0;
    slot.lljImagePosY = 0;
    slot.nljCoderType = JPGCoderFree;
    slot.pbyljBuffer = nullptr;
    slot.pbyljLastLine = nullptr;
    slot.ulljBufferSize = 0;
    slot.ulljBufferCapacity = 0;
}
