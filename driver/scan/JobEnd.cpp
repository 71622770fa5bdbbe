#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/core/dbg.h"
#include "driver/io/IoObject.h"
#include "driver/models/CScanner.h"
#include "driver/scan/JobResources.h"
#include "driver/scan/PageFlow.h"

namespace {

// A two-pipe duplex job that stopped on a multi-feed with stop-and-eject
// keeps the unit reserved for the device's eject.
bool KeepsUnitForEject(const CScannerManagerScannerItem *item, const SCANPARAMETER_UNION &dev, bool cancelled)
{
    return (dev.ExtParam0 & 0x30) == 0x10 && item->blDuplex && !item->blInterleavedDuplex && !cancelled &&
           item->lLastStatus == KQ_ERR_MULTIFEED;
}

}  // namespace

bool EndJob(CScannerManagerScannerItem *item)
{
    DbgPrintf(1, "=>EndJob()");
    SCANPARAMETER_UNION dev;
    item->pScanner->GetNewScanParameter(&dev);
    const bool cancelled = item->blCancel.load() != 0;
    ReleaseJobResources(item);
    // Nothing of the pipeline is left: the next KQStartScan starts afresh.
    item->blJobAlive = 0;
    IoObject &io = *item->pIoObject;
    if (!KeepsUnitForEject(item, dev, cancelled)) {
        io.ReleaseUnit(2);
        io.IoLockEnd();
    }
    io.FinishReadImage();
    DbgPrintf(1, "<=EndJob() ret=%d", 1);
    return true;
}
