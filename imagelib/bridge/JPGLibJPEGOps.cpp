/*
 * Steps an operation on an image id runs before and after its libjpeg-turbo work. Each check
 * writes the pair only when it fails, so the pair's defaults stand for success and the operation
 * can hand it to jpgLibJPEGOut at any exit. Ids are taken with jpgAssign and given back with
 * jpgReset, while the slot's coder type decides whether an id belongs to the operation.
 */
#include "imagelib/bridge/JPGLibJPEGOps.h"

#include "imagelib/base/JPGEngineSwitch.h"
#include "imagelib/base/KVDebugLog.h"
#include "imagelib/base/KVMemory.h"
#include "imagelib/base/KVResult.h"
#include "imagelib/codec/JPGCommon.h"
#include "imagelib/front/JPGJpeg.h"

KVMsg jpgLibJPEGOut(const KVPair &r, long *pStatus)
{
    KVLOG(3, "Out: lOut=%ld, lStatus=%ld\n", r.message, r.status);
    KVSetStatus(pStatus, r.status);
    return r.message;
}

bool jpgLibJPEGLoadedCheck(uchar *pbyId, KVPair *r)
{
    if (jpgKVIsLibJPEGLoaded()) return true;
    KVLOG(1, "Error!!LibJPEG isn't loaded.\n");
    *r = {KVMsg_WrongSequence, KVStatus_IllegalId};
    if (pbyId != nullptr) *pbyId = 0;
    return false;
}

JPGIdCheck jpgLibJPEGCheckOpenId(uchar *pbyId, KVPair *r)
{
    if (pbyId == nullptr) {
        KVLOG(1, "Error!!Illegal image Id address: pbyId=%p\n", static_cast<void *>(pbyId));
        *r = {KVMsg_Failed, KVStatus_IllegalId};
        return JPGIdCheck::Fail;
    }
    // Zero passes, as an opening operation may start without an id; 33 and above fail with the
    // caller's byte left as it was.
    if (*pbyId > JPGLibJPEGMaxId) {
        KVLOG(1, "Error!!Illegal image Id: byId=%d\n", *pbyId);
        *r = {KVMsg_Failed, KVStatus_IllegalId};
        return JPGIdCheck::Fail;
    }
    return JPGIdCheck::Pass;
}

JPGIdCheck jpgLibJPEGCheckHeldId(uchar *pbyId, int nCoderType, bool bFinish, KVPair *r)
{
    if (pbyId == nullptr) return jpgLibJPEGCheckOpenId(pbyId, r);
    const int id = *pbyId;
    if (bFinish && id == 0) return JPGIdCheck::Done;
    // Out of range is told apart only when finishing: id 40 gives KVMsg_Failed here, but
    // KVMsg_WrongSequence on a read or write.
    if (bFinish && id > JPGLibJPEGMaxId) {
        KVLOG(1, "Error!!Illegal image Id: byId=%d\n", id);
        *r = {KVMsg_Failed, KVStatus_IllegalId};
        *pbyId = 0;
        return JPGIdCheck::Fail;
    }
    // An id whose slot holds no codec of this kind is not this operation's:
    // it is refused without being released.
    if (id == 0 || id > JPGLibJPEGMaxId || jpgLibJPEGCoderType(id) != nCoderType) {
        KVLOG(1, "Error!!Wrong calling sequence. byId=%d\n", id);
        *r = {KVMsg_WrongSequence, KVStatus_IllegalId};
        *pbyId = 0;
        return JPGIdCheck::Fail;
    }
    return JPGIdCheck::Pass;
}

bool jpgLibJPEGTakeId(uchar *pbyId, KVPair *r)
{
    // Needs a non-null pbyId, which jpgLibJPEGCheckOpenId establishes.
    if (*pbyId != 0) jpgReset(pbyId, 0);
    long status = 0;
    KVMsg message = jpgAssign(pbyId, &status);
    if (message != KVMsg_Ok) {
        *r = {message, status};
        return false;
    }
    // The own codec gives ids up to 64; the bridge's slots stop at 32.
    if (*pbyId > JPGLibJPEGMaxId) {
        KVLOG(1, "Error!!Illegal image Id: byId=%d\n", *pbyId);
        // Given back at once, or an id such as 40 would stay taken with no bridge operation
        // accepting it.
        jpgReset(pbyId, 0);
        *r = {KVMsg_Failed, KVStatus_IllegalId};
        return false;
    }
    KVLOG(6, "Set variables: Id=%d\n", *pbyId);
    return true;
}

void jpgLibJPEGReleaseId(uchar *pbyId)
{
    if (pbyId != nullptr) jpgReset(pbyId, 0);
}

void jpgLibJPEGFail(uchar *pbyId, KVPair *r, KVMsg message, KVStatus status)
{
    *r = {message, status};
    jpgLibJPEGReleaseId(pbyId);
}

bool jpgLibJPEGLineBuffer(long lChannelSeq, size_t ulLineBytes, uchar **ppLine, KVPair *r)
{
    *ppLine = nullptr;
    // True with a null line means no buffer is needed, so callers must judge failure by the result
    // and not by the pointer.
    if (lChannelSeq < 2) return true;
    // An exact multiple still grows by 32: 96 bytes give 128, and so do 100.
    const size_t size = (ulLineBytes / 32 + 1) * 32;
    *ppLine = AllocateMemoryInternal(nullptr, size, 0);
    if (*ppLine != nullptr) return true;
    KVLOG(1, "Error!!MSGOut: %ld, Allocate size: %zu\n", KVMsg_LowMemory, size);
    *r = {KVMsg_LowMemory, KVStatus_LowMemory};
    return false;
}

JPGChannelOffsets jpgChannelOffsets(long lChannelSeq)
{
    // nBytes has to be set first because the lookup takes it; the zero offsets remain if the
    // lookup refuses the sequence.
    JPGChannelOffsets o{jpgChannelSeqBytesPerPixel(lChannelSeq), 0, 0, 0, 0};
    jpgGetRGBChannelSequence(o.nBytes, static_cast<int>(lChannelSeq), &o.r, &o.g, &o.b, &o.x);
    return o;
}

void jpgLibJPEGDropId(uchar *pbyId, int nCoderType)
{
    if (pbyId == nullptr) return;
    // Ids of 0 or above 32 report JPGCoderFree, so for a compressor or decompressor they take the
    // branch that only clears the byte.
    if (jpgLibJPEGCoderType(*pbyId) == nCoderType)
        jpgReset(pbyId, 0);
    else
        *pbyId = 0;
}
