/*
 * Hands out and releases the one-byte image ids that two JPEG engines share, and offers a lock
 * around a process-wide mutex. Taking an id first releases the one the caller holds. A release
 * resets the libjpeg slot, then the own codec's state, and sets the caller's byte to 0.
 */
#include "imagelib/front/JPGJpeg.h"

#include <atomic>
#include <mutex>

#include "imagelib/base/JPGEngineSwitch.h"
#include "imagelib/base/KVDebugLog.h"
#include "imagelib/base/KVResult.h"
#include "imagelib/bridge/JPGLibJPEGSlot.h"
#include "imagelib/codec/JPGImageId.h"

namespace {

// Lives for the process: created before any caller can take it.
std::mutex mJPGLibLock;
// Turns true at the end of the first jpgReset and stays so.
std::atomic<bool> nljLibraryHasReset{false};

}  // namespace

// Lock and unlock need the same nSkip, and the mutex is not recursive.
void jpgLock(int nSkip)
{
    if (nSkip == 0) mJPGLibLock.lock();
}

void jpgUnlock(int nSkip)
{
    if (nSkip == 0) mJPGLibLock.unlock();
}

void jpgInitialize() { KVJPGInitialize(); }

void jpgTerminate() { KVJPGTerminate(); }

KVMsg jpgAssign(uchar *pbyImageId, long *pStatus)
{
    if (pbyImageId == nullptr) {
        KVLOG(1, "Error!!MSGOut: %d\n", JPGMsg_WrongParameters);
        return KVMsg_Ok;
    }
    // Done first, so a failed assignment leaves the caller with 0 instead of a released id.
    jpgReset(pbyImageId, 0);
    int id = 0;
    JPGMsg result = jpgAssignImageId(&id);
    if (!JPGSucceeded(result)) return jpgGetKVMessage(result, pStatus);
    *pbyImageId = static_cast<uchar>(id);
    KVSetStatus(pStatus, KVStatus_Ok);
    return KVMsg_Ok;
}

void jpgReset(uchar *pbyImageId, long lAll)
{
    KVLOG(6, "In: pbyImageId[0]=%d\n", pbyImageId != nullptr ? *pbyImageId : 0);
    if (pbyImageId == nullptr && lAll == 0) return;
    // The very first reset of the process only clears the tables.
    const bool destroy = nljLibraryHasReset.load() && jpgKVIsLibJPEGLoaded();
    int id = 0;
    if (lAll != 0) {
        KVLOG(1, "LIBJPEG_VERSION=%d\n", KVLibJPEGVersion);
        // Slot 0 is passed over, as 0 stands for no id.
        for (int i = 1; i < JPGLibJPEGSlotCount; ++i) jpgLibJPEGResetSlot(i, destroy);
        id = JPGAllImageIds;
    } else {
        id = *pbyImageId;
        jpgLibJPEGResetSlot(id, destroy);
    }
    nljLibraryHasReset.store(true);
    KVJPGResetJpeg(&id);
    if (pbyImageId != nullptr) *pbyImageId = 0;
    KVLOG(6, "Out: pbyImageId[0]=%d\n", 0);
}
