/*
 * Raises a job's cancel flag under its job lock, then wakes an IO thread that waits between pages
 * in page mode, since it would not see the flag while it waits.
 */
#include "driver/scan/job/JobCancel.h"

#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/core/log/dbg.h"
#include "driver/models/CScanner.h"
#include "driver/scan/job/PageEvent.h"

bool PageModeWaits(const CScannerManagerScannerItem *item)
{
    SCANPARAMETER_UNION p;
    item->pScanner->GetAPScanParameter(&p);
    return (p.CtrlMode & 0x1) != 0 && item->pScanner->GetFeature(kFeature60_PageModeWait);
}

void DoCancel(CScannerManagerScannerItem *item)
{
    DbgPrintf(1, "=> DoCancel");
    {
        KqCriticalSectionLock lock(&item->csJob);
        // ReleaseJobResources clears both fields under this lock, so a late cancel finds no page
        // started and cannot mark the next job.
        if (item->dwPagesStarted != 0) item->blCancel.store(1);
    }
    if (PageModeWaits(item) && item->blPageEventEnabled.load() != 0) {
        DbgPrintf(1, " Page mode set event to let IOThread continue scan.");
        PageEventWakeIfWaiting(item);
    }
    DbgPrintf(1, "<= DoCancel ");
}
