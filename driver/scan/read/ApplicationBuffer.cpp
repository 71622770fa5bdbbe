/*
 * Grows the record's application buffer when the current page's reads need more than it holds; it
 * never shrinks it. The need is worked out from the scanner's current parameters and the record's
 * read size, and the read thread later sizes its blocks from the results.
 */
#include "driver/scan/read/ApplicationBuffer.h"

#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/core/log/dbg.h"
#include "driver/models/CScanner.h"
#include "driver/scan/job/JobSizing.h"
#include "driver/scan/job/job_buffer.h"
#include "driver/scan/read/ReadSide.h"

namespace {

// The reads of this page, by the rule of the job start.
ApplicationReads PageReads(const CScannerManagerScannerItem *item)
{
    JobSizingInput in{};
    item->pScanner->GetAPScanParameter(&in.ap);
    item->pScanner->GetNewScanParameter(&in.dev);
    in.blUnknownLength = item->blUnknownLength;
    in.blContinuousScan = item->blContinuousScan;
    return ApplicationReadsOf(in.ap, ApplicationPageBytes(in), item->dwAPReadSize);
}

}  // namespace

// False only when the allocation fails: previousReadSize is then put back to suit the buffer that
// stays. A record without a buffer returns true untouched.
bool FitApplicationBuffer(CScannerManagerScannerItem *item, uint32_t previousReadSize)
{
    // A read size the job start chose is held by the buffer it made.
    if (item->pAPBuffer == nullptr || item->blAPReadSizeAdjusted) return true;
    const ApplicationReads reads = PageReads(item);
    if (reads.blOverLimit) {
        DbgPrintf(1, "AP buffer size more than 50MB , need adjust.");
        DbgPrintf(1, "Reallocate AP buffer size=%lld", static_cast<long long>(reads.dwReadSize));
    }
    if (reads.dwReadSize > item->dwAPBufferSize) {
        // Allocated before the old buffer is freed, so a failure leaves pointer and size matching;
        // old contents are not copied.
        uint8_t *larger = JobAllocate(reads.dwReadSize);
        if (larger == nullptr) {
            DbgPrintf(1, "Allocate AP buffer fail!! , keep AP read size = %d", static_cast<int>(previousReadSize));
            item->dwAPReadSize = previousReadSize;
            return false;
        }
        DbgPrintf(1, "AP buffer size=%d", static_cast<int>(reads.dwReadSize));
        JobFree(item->pAPBuffer);
        item->pAPBuffer = larger;
        item->dwAPBufferSize = reads.dwReadSize;
        TrackZeroedBuffer(item, larger);
    }
    // Unadjusted, a read size of 0 stays 0, which ReadPage takes as whole-page reading.
    if (reads.blAdjusted) item->dwAPReadSize = reads.dwReadSize;
    return true;
}
