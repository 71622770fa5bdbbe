/*
 * Lends out numbered slots, each with an atomic record pointer and an atomic in-use flag. An
 * assignment claims a slot, a record is then stored in it and belongs to it, and a reset frees
 * both. The mutex only keeps assignments apart from each other.
 */
#include "imagelib/codec/JPGImageId.h"

#include <atomic>
#include <mutex>

#include "imagelib/base/KVDebugLog.h"

namespace {

// Slot 0 is never given out. A release clears the record pointer and then
// the in-use flag; an assignment reads the flag first and frees any record
// still left in a free slot.
std::atomic<JPGImageRecord *> jpegId[JPGMaxImageId + 1];
std::atomic<int> pnJpegId[JPGMaxImageId + 1];
std::mutex mKVJPGLock;

bool IsId(int nId) { return nId >= 1 && nId <= JPGMaxImageId; }

void ReleaseSlot(int i)
{
    // The exchange hands the pointer to just one of several concurrent releases, so a record is
    // not freed twice.
    jpgFreeRecord(jpegId[i].exchange(nullptr));
    pnJpegId[i].store(0, std::memory_order_release);
}

}  // namespace

void KVJPGInitialize() {}

void KVJPGTerminate() {}

JPGMsg KVJPGResetJpeg(int *pnJPGImageId)
{
    if (pnJPGImageId == nullptr) {
        KVLOG(6, "Message: null image Id pointer.\n");
        return JPGMsg_Ok;
    }
    int id = *pnJPGImageId;
    KVLOG(6, "In: Id=%d\n", id);
    if (id == JPGAllImageIds) {
        for (int i = 1; i <= JPGMaxImageId; ++i) ReleaseSlot(i);
    } else if (IsId(id)) {
        ReleaseSlot(id);
    }
    *pnJPGImageId = 0;
    return JPGMsg_Ok;
}

JPGMsg jpgAssignImageId(int *pnJPGImageId)
{
    if (pnJPGImageId == nullptr) return JPGMsg_WrongParameters;
    // The incoming value must be 0 or an id the caller holds: a stale one would release another
    // image's slot, and -1 all of them.
    KVJPGResetJpeg(pnJPGImageId);
    JPGImageRecord *leftover = nullptr;
    int taken = 0;
    {
        std::lock_guard<std::mutex> lock(mKVJPGLock);
        // Releases need no lock, so a slot can become free between passes.
        for (int pass = 0; pass < JPGAssignPasses && taken == 0; ++pass) {
            for (int i = 1; i <= JPGMaxImageId; ++i) {
                if (pnJpegId[i].load(std::memory_order_acquire) != 0) continue;
                pnJpegId[i].store(1, std::memory_order_relaxed);
                leftover = jpegId[i].exchange(nullptr);
                taken = i;
                break;
            }
        }
    }
    jpgFreeRecord(leftover);
    if (taken == 0) {
        KVLOG(1, "Error!!Busy...MSGOut: %d\n", JPGMsg_Busy);
        return JPGMsg_Busy;
    }
    *pnJPGImageId = taken;
    KVLOG(6, "Assign: Id=%d\n", taken);
    return JPGMsg_Ok;
}

// The slot keeps ownership; the pointer is valid until the id is released or given another record.
JPGImageRecord *jpgRecordOfId(int nId) { return IsId(nId) ? jpegId[nId].load() : nullptr; }

void jpgSetRecordOfId(int nId, JPGImageRecord *pRecord)
{
    // Frees the record stored before. For an id out of range nothing is stored and pRecord stays
    // with the caller.
    if (IsId(nId)) jpgFreeRecord(jpegId[nId].exchange(pRecord));
}
