// Job and scan control: preparing a job, starting it and its pages, and
// ending a page (and the job when it is over).
#include <climits>

#include "kqdriver.h"

#include "driver/api/api_frame.h"
#include "driver/core/device/io_lock_bracket.h"
#include "driver/io/DataTypeCode.h"
#include "driver/models/CScanner.h"
#include "driver/models/ScanMethod.h"
#include "driver/models/ScanMode.h"
#include "driver/scan/job/JobCancel.h"
#include "driver/scan/job/JobThreads.h"
#include "driver/scan/job/PageEvent.h"
#include "driver/scan/job/ScanInitial.h"
#include "driver/scan/page/PageFlow.h"
#include "driver/scan/read/ApplicationBuffer.h"
#include "driver/scan/setup/DeviceImageProcessBlock.h"

namespace {

long StartJobFunction(KqCall &c)
{
    CScannerManagerScannerItem *item = c.item;
    CScanner &scanner = *item->pScanner;
    // A job that runs is its own: its IO thread may wait on the page event
    // (cleared, the next page would never come) and owns the device (a
    // command sent from here would cross its exchanges).
    if (item->blJobRunning) {
        DbgPrintf(1, "KQStartJob: a job is running, it is left as it is");
        return 0;
    }
    PageEventClear(item);
    item->blSendRead = item->blSendNoCallback = 0;
    if (scanner.GetFeature(kFeature68_NoPaperAfterStop)) item->blAlwaysNoPaper = 0;
    if (!item->blDeviceImageProcess) return 0;

    // The device's own image processing stays off until the application
    // asks for it again.
    const HWIMAGEPROCPARAMETER_UNION none{};
    scanner.SetAPHWImageProcParm(&none, 0);
    scanner.SetHWProcessGiven(false);
    scanner.SetHWProcessMayDeform(false);
    IoLockBracket bracket(item->pIoObject);
    uint8_t block[kDeviceImageProcessBlockSize];
    BuildDeviceImageProcessBlock(nullptr, 0, block);
    if (!bracket.Start() || !item->pIoObject->Send(block, sizeof block, kDataImageProcessBlock))
        c.FailWith(*item->pIoObject);
    return 0;
}

// Whether a page's size is known before it is read.
uint8_t PageSizeUnknown(const CScanner &scanner, const SCANPARAMETER_UNION &ap)
{
    const uint32_t t = scanmode::TransferByte(ap.ScanMode);
    const bool fixedRaw = (ap.CtrlMode & 0x2) != 0 && (t == 0 || t > 7);
    return !fixedRaw || scanner.GetHWProcessMayDeform() ? 1 : 0;
}

// In page mode the IO thread waits for each further sheet.
void WakePageModeIOThread(CScannerManagerScannerItem *item, const SCANPARAMETER_UNION &ap)
{
    if (!PageModeWaits(item) || item->blPageEventEnabled.load() == 0 || item->blCarryPending) return;
    const bool eof = item->blEOFCounting || item->blEOFDuplexMode;
    uint32_t page;
    {
        KqCriticalSectionLock lock(&item->csJob);
        page = eof ? item->dwEOFPageCount : item->dwPagesStarted;
    }
    // One sheet gives two pages; the IO thread waits once per sheet.
    if (ap.ScanMethod == scanmethod::kFeederDuplex && (page & 1) != 0) return;
    DbgPrintf(1, eof ? " (EOF)Page mode set event to let IOThread continue scan."
                     : " Page mode set event to let IOThread continue scan.");
    PageEventWake(item);
}

long StartScan(KqCall &c, unsigned int context, unsigned int *phDevice, CallBackFunc callback, unsigned long blockSize)
{
    CScannerManagerScannerItem *item = c.item;
    DbgPrintf(1, " block size = %d", static_cast<int>(blockSize));
    if (blockSize > UINT32_MAX) c.Fail(KQ_ERR_PARAMETER);
    // The read thread of the previous page must have been ended by
    // KQStopScan before the next page starts.
    if (JobThreadStarted(item, JobThread_APRead)) {
        DbgPrintf(1, "KQStartScan: the previous page was not stopped");
        c.Fail(KQ_ERR_SCANNER_BUSY);
    }
    SCANPARAMETER_UNION ap;
    item->pScanner->GetAPScanParameter(&ap);
    item->dwCallbackContext = context;
    const uint32_t previousReadSize = item->dwAPReadSize;
    if (!item->blAPReadSizeAdjusted) item->dwAPReadSize = static_cast<uint32_t>(blockSize);
    item->pCallBack = callback;
    item->phAPDevice = phDevice;
    item->blPageSizeUnknown = PageSizeUnknown(*item->pScanner, ap);
    // A page whose buffer cannot be had is refused before a page-mode IO
    // thread is let go to scan its sheet.
    if (item->blJobRunning && !FitApplicationBuffer(item, previousReadSize)) c.Fail(KQ_ERR_NO_MEMORY);
    WakePageModeIOThread(item, ap);

    if (!item->blJobRunning && !StartJob(item)) {
        EndJob(item);
        KqCriticalSectionLock lock(&item->csJob);
        item->dwPagesStarted = item->dwEOFPageCount = 0;
        KqThrow();
    }
    StartPage(item);
    uint32_t page;
    {
        KqCriticalSectionLock lock(&item->csJob);
        page = ++item->dwPagesStarted;
    }
    DbgPrintf(1, " Start scan page %d", static_cast<int>(page));
    DbgPrintf(1, "Create AP read thread");
    item->blStopAPThread.store(0);
    if (!CreateJobThread(item, JobThread_APRead)) c.Fail(KQ_ERR_SYSTEM);
    return 0;
}

long StopScan(KqCall &c, unsigned long control)
{
    CScannerManagerScannerItem *item = c.item;
    DbgPrintf(1, " Ctrl = %ld", static_cast<long>(control));
    if (control == 1) DoCancel(item);
    item->blStopAPThread.store(1);
    JoinJobThread(item, JobThread_APRead);
    item->blStopAPThread.store(0);
    item->blReportMessage = 0;
    if (!item->blJobRunning) {
        DbgPrintf(1, " not in scanning state do nothing");
        return 0;
    }
    const bool pageGood = EndPage(item);
    DbgPrintf(1, "  %d page end", static_cast<int>(item->dwPagesStarted));
    bool failed = !pageGood || item->blReportMessage;
    if (!item->blJobRunning) {
        DbgPrintf(1, "Do End Job ");
        if (!EndJob(item) && pageGood) failed = true;
        if (item->pScanner->GetFeature(kFeature68_NoPaperAfterStop)) {
            item->blAlwaysNoPaper = 1;
            DbgPrintf(1, " !!! after this flag , always return no paper");
        }
    }
    if (failed) KqThrow();
    return 0;
}

}  // namespace

extern "C" {

KQ_API long KQStartJob(unsigned int /*dwReserved*/, unsigned int *phDevice, void * /*pReserved1*/,
                       void * /*pReserved2*/, void * /*pReserved3*/)
{
    return KqJobFunction("KQStartJob", phDevice, StartJobFunction);
}

KQ_API long KQStartScan(unsigned int dwContext, unsigned int *phDevice, CallBackFunc pCallBack,
                        unsigned long dwBlockSize)
{
    return KqDeviceFunction("KQStartScan", phDevice,
                            [&](KqCall &c) { return StartScan(c, dwContext, phDevice, pCallBack, dwBlockSize); });
}

KQ_API long KQStopScan(unsigned int /*dwReserved*/, unsigned int *phDevice, unsigned long dwCtrl)
{
    return KqDeviceFunction("KQStopScan", phDevice, [&](KqCall &c) { return StopScan(c, dwCtrl); });
}

}  // extern "C"
