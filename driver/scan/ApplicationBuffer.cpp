/*
 * Makes sure the application buffer can take the coming page's read size, replacing it only when
 * it is too small.
 */
#include "driver/scan/ApplicationBuffer.h"

#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/core/dbg.h"
#include "driver/scan/job_buffer.h"

bool FitApplicationBuffer(CScannerManagerScannerItem *item, uint32_t previousReadSize)
{
    if (item->pAPBuffer == nullptr || item->dwAPReadSize <= item->dwAPBufferSize) return true;
    // Allocated before the old buffer is freed, so a failure leaves the job with a usable one.
    uint8_t *larger = JobAllocate(item->dwAPReadSize);
    if (larger == nullptr) {
        DbgPrintf(1, "Allocate AP buffer fail!! , keep AP read size = %d", static_cast<int>(previousReadSize));
        // Puts back the earlier size, so that reads do not outgrow the kept buffer.
        item->dwAPReadSize = previousReadSize;
        return false;
    }
    DbgPrintf(1, "AP buffer size=%d", static_cast<int>(item->dwAPReadSize));
    JobFree(item->pAPBuffer);
    item->pAPBuffer = larger;
    item->dwAPBufferSize = item->dwAPReadSize;
    return true;
}
