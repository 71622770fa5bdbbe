/*
 * Starts and joins the worker threads of a scan job. JobThreadsToCreate turns the record's flags
 * into an ordered list of slots, and CreateJobThreads walks it, taking each entry point from the
 * table that CurrentJobThreadBodies returns. The flags and the front chain must be final before
 * that, since they are read only once here. The handles live in the record's Threads array, where
 * an emptied slot means that there is no thread to wait for.
 */
#include "driver/scan/job/JobThreads.h"

#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/core/log/dbg.h"
#include "driver/models/CScanner.h"
#include "driver/scan/de_duplex/DeDuplexThread.h"
#include "driver/scan/image_process/ImageProcessThread.h"
#include "driver/scan/io_thread/IOThread.h"
#include "driver/scan/jpeg_decode/JpegDecodeThread.h"
#include "driver/scan/jpeg_encode/JpegEncodeThread.h"
#include "driver/scan/read/APReadThread.h"

namespace kq::seams {
// CurrentJobThreadBodies hands out a reference to this table, so it must outlive its use.
std::atomic<const JobThreadBodies *> jobThreadBodies{nullptr};
}  // namespace kq::seams

namespace {

// The driver's thread bodies, by slot; a slot without one cannot start.
constexpr JobThreadBodies kDriverBodies = {{
    /* IO */ IOThread,
    /* DeDuplex */ DeDuplexThread,
    /* JpegDecode */ JpegDecodeThread,
    /* JpegEncode */ JpegEncodeThread,
    /* ImageProcess */ ImageProcesingThread,
    /* APRead */ APReadThread,
}};

}  // namespace

// The pointer is loaded anew on each call. The acquire order pairs with a release store, so the
// table's entries are visible once the pointer is.
const JobThreadBodies &CurrentJobThreadBodies()
{
    const JobThreadBodies *bodies = kq::seams::jobThreadBodies.load(std::memory_order_acquire);
    return bodies != nullptr ? *bodies : kDriverBodies;
}

const char *JobThreadName(JobThreadSlot slot)
{
    static const char *const kNames[kJobThreadSlots] = {"IO",         "DeDuplex",     "JpegDecode",
                                                        "JpegEncode", "ImageProcess", "APRead"};
    return slot < kJobThreadSlots ? kNames[slot] : "?";
}

// IO comes last, so the device thread does not start if an earlier one fails. With
// blJpegDecodeForProcess, a front chain and de-duplexing in mode 1, the list is JpegEncode,
// ImageProcess, JpegDecode, DeDuplex, IO and the count is 5. APRead is not part of this list.
uint32_t JobThreadsToCreate(const CScannerManagerScannerItem *item, JobThreadSlot (&order)[kJobThreadSlots])
{
    uint32_t n = 0;
    const bool jpegChain = item->blJpegReEncode || item->blJpegDecodeForProcess;
    if (jpegChain && !item->blJpegDecodeOnly) order[n++] = JobThread_JpegEncode;
    if (item->pImageProcess[JobSide_Front] != nullptr) order[n++] = JobThread_ImageProcess;
    if (jpegChain || item->blJpegDecodeOnly) order[n++] = JobThread_JpegDecode;
    if (item->blDeDuplex) {
        // The flag alone is not enough: in a mode outside 1 to 3 the job runs without this thread.
        const uint32_t mode = item->pScanner->GetDuplexMode();
        if (mode >= 1 && mode <= 3) order[n++] = JobThread_DeDuplex;
    }
    order[n++] = JobThread_IO;
    return n;
}

bool CreateJobThread(CScannerManagerScannerItem *item, JobThreadSlot slot)
{
    JobThreadBody body = CurrentJobThreadBodies().body[slot];
    JobThread &thread = item->Threads[slot];
    if (body == nullptr) {
        DbgPrintf(1, "No %s thread in this driver", JobThreadName(slot));
        return false;
    }
    if (!CreateKqThread(&thread.hThread, body, item, &thread.dwThreadId)) {
        DbgPrintf(1, "Create %s thread failed", JobThreadName(slot));
        // Clears whatever the failed call left behind, so that JobThreadStarted and JoinJobThread
        // treat the slot as empty.
        thread = {};
        return false;
    }
    return true;
}

bool CreateJobThreads(CScannerManagerScannerItem *item)
{
    JobThreadSlot order[kJobThreadSlots];
    const uint32_t count = JobThreadsToCreate(item, order);
    for (uint32_t i = 0; i < count; ++i) {
        if (order[i] == JobThread_DeDuplex) DbgPrintf(1, "Create DeMux thread");
        if (order[i] == JobThread_IO) DbgPrintf(1, "Create IO thread");
        if (!CreateJobThread(item, order[i])) {
            item->lLastStatus = KQ_ERR_SYSTEM;
            return false;
        }
    }
    return true;
}

bool JobThreadStarted(const CScannerManagerScannerItem *item, JobThreadSlot slot)
{
    return IsValidKqThread(&item->Threads[slot].hThread);
}

void JoinJobThread(CScannerManagerScannerItem *item, JobThreadSlot slot)
{
    JobThread &thread = item->Threads[slot];
    if (!IsValidKqThread(&thread.hThread)) return;
    WaitKqThread(&thread.hThread);
    DestroyKqThread(&thread.hThread);
    // Emptying the slot makes a second join return at once instead of waiting on a destroyed
    // handle.
    thread = {};
}
