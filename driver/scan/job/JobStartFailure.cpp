/*
 * Lets a job start step end in one return statement: the helpers write the record's lLastStatus,
 * log at level 1 and return false, which the step hands on as its own result.
 */
#include "driver/scan/job/JobStartFailure.h"

#include <cstring>

#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/core/log/dbg.h"
#include "driver/io/IoObject.h"

bool JobStartIoFailed(CScannerManagerScannerItem *item)
{
    const int32_t code = item->pIoObject->lErrorCode;
    // A failed exchange never reads as success.
    item->lLastStatus = code != 0 ? code : KQ_ERR_SYSTEM;
    DbgPrintf(1, "IO error!");
    return false;
}

bool JobStartFailed(CScannerManagerScannerItem *item, long code)
{
    item->lLastStatus = static_cast<int32_t>(code);
    DbgPrintf(1, "Get error code=%d", static_cast<int>(code));
    return false;
}

bool JobStartFailedWithLastStatus(CScannerManagerScannerItem *item)
{
    // A zero last status would read as success, so it becomes KQ_ERR_UNKNOWN; a nonzero one is
    // written back unchanged.
    return JobStartFailed(item, item->lLastStatus != 0 ? item->lLastStatus : KQ_ERR_UNKNOWN);
}

bool JobStartOutOfMemory(CScannerManagerScannerItem *item, const char *what)
{
    item->lLastStatus = KQ_ERR_NO_MEMORY;
    DbgPrintf(1, "memory allocation failed : %s", what);
    if (std::strncmp(what, "DISK_FULL", 9) == 0) DbgPrintf(1, "Maybe Disk full for allocation");
    return false;
}
