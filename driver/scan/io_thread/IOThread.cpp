/*
 * Builds one job from the per-device record, prepares the device and drives the pages. A failed
 * step throws its stage and code, and FailIOJob turns that into closing packets. PageEventEnded
 * follows on success and failure alike.
 */
#include "driver/scan/io_thread/IOThread.h"

#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/core/KQDrvThreadType.h"
#include "driver/core/log/dbg.h"
#include "driver/io/IoObject.h"
#include "driver/scan/io_thread/IOThreadJob.h"
#include "driver/scan/io_thread/IOThreadSteps.h"
#include "driver/scan/job/PageEvent.h"

void ThrowIOStage(IOThreadJob &job, long fallback)
{
    // The IO object's own error outranks the fallback, and KQ_ERR_SYSTEM replaces a zero, so the
    // failure thrown here never carries code 0.
    const long code = job.io.lErrorCode != 0 ? job.io.lErrorCode : fallback;
    throw IOThreadFailure{job.stage, code != 0 ? code : long{KQ_ERR_SYSTEM}};
}

void *IOThread(void *record)
{
    auto *item = static_cast<CScannerManagerScannerItem *>(record);
    const uint64_t self = GetCurrentKqThreadId();
    DbgNewThread(self);
    DbgPrintf(1, "IOThread: start");
    IOThreadJob job(item);
    try {
        PrepareIOJob(job);
        RunIOPages(job);
    } catch (const IOThreadFailure &failure) {
        FailIOJob(job, failure);
    } catch (...) {
        // Nothing leaves a thread: anything else closes the job as a failure.
        FailIOJob(job, IOThreadFailure{job.stage, KQ_ERR_SYSTEM});
    }
    PageEventEnded(item);
    DbgPrintf(1, "IOThread: end");
    DbgDelThread(self);
    return nullptr;
}
