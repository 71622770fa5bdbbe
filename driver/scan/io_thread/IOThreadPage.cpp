// The IO thread's page loop: the page-mode wait, the throttle, the window
// again, the reserve, the bytes to read, then the read loop and the end of
// the page.
#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/core/log/dbg.h"
#include "driver/io/IoObject.h"
#include "driver/models/CScanner.h"
#include "driver/models/ScanMethod.h"
#include "driver/scan/io_thread/IOThreadJob.h"
#include "driver/scan/io_thread/IOThreadPackets.h"
#include "driver/scan/io_thread/IOThreadRawDump.h"
#include "driver/scan/io_thread/IOThreadSteps.h"
#include "driver/scan/job/PageEvent.h"
#include "driver/scan/pipe/CExtPipe.h"
#include "driver/scan/setup/GammaMatrix.h"

namespace {

// Compressed pages, or pages the device may resize, have no size to count
// down: a large figure stands for "until the device ends the page".
constexpr int64_t kOpenPageBytes = 1234567;
constexpr uint32_t kDeviceWindowFlags = 88;  // inquiry: bit 3 keeps the window, bit 4 the gamma

// True when the thread must wait for KQStartScan before this page.
bool WaitsForStart(const IOThreadJob &job)
{
    if (!job.modes.pageMode || job.item->blPageEventEnabled.load() == 0) return false;
    const uint32_t method = job.dev.ScanMethod;
    const bool nextIsStepRear = job.modes.pageStep && (job.page + 1) % 2 == 0;
    return method == scanmethod::kFeederFront || method == scanmethod::kFeederRear ||
           (method == scanmethod::kFeederDuplex && !nextIsStepRear);
}

// A cancel that came between two sheets ends the job before the next one
// is fed: the unit is free and nothing of a page is under way. The
// job-finished release-unit packet closes the job; `withStatus` puts the
// cancel status before it, for a read thread that delivers a page the
// application cancelled. True when the job ended here.
bool EndsBeforeNextSheet(IOThreadJob &job, bool withStatus)
{
    if (!job.CancelRequested()) return false;
    DbgPrintf(1, "IOTHREAD: Do End Job , Reason=(User/IoError) Cancel");
    IOImagePacket cancelled;
    cancelled.status = KQ_ERR_READ_ABORT;
    cancelled.jobFinished = true;
    cancelled.withMessage = false;
    job.ToClosingPipes([&](CExtPipe *pipe) {
        if (withStatus) WriteImagePacket(job, pipe, cancelled);
        WriteReleaseUnitPacket(job, pipe, 0, 0, true, 0);
    });
    return true;
}

// Page mode: before each further page the thread waits for the next
// KQStartScan; a cancel meanwhile ends the job. False when the job ended
// here.
bool PageModeWait(IOThreadJob &job)
{
    if (!job.modes.pageMode) return true;
    if (WaitsForStart(job)) {
        DbgPrintf(1, "IOTHREAD: waiting for StartScan");
        PageEventWait(job.item);
        if (EndsBeforeNextSheet(job, false)) return false;
    }
    PageEventEnable(job.item);
    return true;
}

// The device set-up that the second and later pages repeat.
void RepeatPageSetUp(IOThreadJob &job)
{
    const uint8_t flags = job.scanner.Inquiry().Byte(kDeviceWindowFlags);
    if ((flags & 0x08) == 0) SendWindowAgain(job, "IOThread:Set Window");
    if ((flags & 0x10) == 0) {
        DbgPrintf(1, "IOThread:Send Gamma");
        if (DoSendGammaTable(job.item) == 0) ThrowIOStage(job, KQ_ERR_NO_MEMORY);
    }
    if (job.FeatureOn(kFeature10_CalibrateEachPage) && !job.FeatureOn(kFeature42_NoCalibration) && (flags & 0x08) == 0)
        CalibrateOrThrow(job);
}

void ReserveUnit(IOThreadJob &job)
{
    if (job.modes.startRead) {
        DbgPrintf(1, "IOThread: Reserve Unit(3)");
        if (!job.io.ReserveUnit(3)) ThrowIOStage(job);
        // A read-back without a callback has nothing to hand the page to.
        if (job.modes.startReadNoCallback) ThrowIOStage(job, KQ_ERR_PARAMETER);
        return;
    }
    DbgPrintf(1, "IOThread: Reserve Unit(0)");
    if (!job.io.ReserveUnit(0)) ThrowIOStage(job);
}

int64_t BytesToRead(const IOThreadJob &job)
{
    if (job.modes.compressed || job.modes.sizeMayChange) return kOpenPageBytes;
    if (job.EvenStepPage()) return job.readPreviousPage;
    return job.pageBytes * (job.modes.interleaved ? 2 : 1);
}

// Q7 style: the bytes after the end of the previous page's last block are
// the first of this page.
void WriteCarryOver(IOThreadJob &job)
{
    if (!job.modes.q7 || job.carrySize == 0) return;
    DbgPrintf(1, "IOThread: Q7 EOP Mark=> put last result in first block , from shift %d size %d",
              static_cast<int>(job.carryShift), static_cast<int>(job.carrySize));
    job.remaining -= job.carrySize;
    DbgPrintf(1, "IOThread: Remain %lld bytes", static_cast<long long>(job.remaining));
    IOImagePacket p;
    p.data = job.frontBuffer + job.carryShift;
    p.size = p.effective = job.carrySize;
    if (job.modes.twoBuffers) p.rearData = job.rearBuffer + job.carryShift;
    WriteImagePacket(job, job.front, p);
    job.carrySize = 0;
}

void StartPageState(IOThreadJob &job)
{
    job.remaining = BytesToRead(job);
    job.pageFirstSide = job.sideCounter;
    job.readThisPage = 0;
    job.ends = {};
    job.lastReadOk = true;
    job.failCode = 0;
}

}  // namespace

void ThrottleFrontPipe(IOThreadJob &job)
{
    if (job.front->IsHighUsage()) job.front->WaitToLowUsage();
}

void SendWindowAgain(IOThreadJob &job, const char *line)
{
    KQ_WindowDataSet_VER2 window{};
    job.scanner.GetWindowDescriptor(&window);
    DbgPrintf(1, "Dump Window Descriptor");
    DbgDump(1, window.bytes, sizeof window.bytes);
    DbgPrintf(1, "%s", line);
    if (!job.io.SetWindow(window.bytes, sizeof window.bytes)) ThrowIOStage(job);
    SendTuneLength(job);
}

void RunIOPages(IOThreadJob &job)
{
    for (;;) {
        if (!PageModeWait(job)) return;
        job.stage = IOStage_PageStart;
        job.io.lErrorCode = 0;
        if (!job.mediaCheckOk) ApplyMediaCheckFailure(job);
        ++job.page;
        IORawStartPage(job);
        DbgPrintf(1, "IOThread: Wait Pipe");
        ThrottleFrontPipe(job);
        // The throttle may have waited long for the application; a job
        // stopped meanwhile must not feed another sheet. (The rear page of
        // a page-step sheet is under way already and ends as a page does;
        // the first sheet of a job is fed as ever.)
        if (job.page >= 2 && !job.EvenStepPage() && EndsBeforeNextSheet(job, true)) return;
        if (!job.EvenStepPage()) {
            if (job.page >= 2) RepeatPageSetUp(job);
            ReserveUnit(job);
        }
        StartPageState(job);
        WriteCarryOver(job);
        job.stage = IOStage_Reading;
        ReadIOPage(job);
        job.stage = IOStage_ReleaseUnit;
        if (EndIOPage(job)) return;
        job.readPreviousPage = job.readThisPage;
    }
}
