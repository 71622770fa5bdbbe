// The IO thread's failure paths: a media check that failed after the
// previous page, and the stage handler that closes the job after a failed
// device step.
#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/core/KQDrvByteOrder.h"
#include "driver/core/log/dbg.h"
#include "driver/io/DataTypeCode.h"
#include "driver/io/IoObject.h"
#include "driver/scan/io_thread/IOThreadJob.h"
#include "driver/scan/io_thread/IOThreadPackets.h"
#include "driver/scan/io_thread/IOThreadSteps.h"
#include "driver/scan/pipe/CExtPipe.h"
#include "driver/scan/setup/BackgroundImage.h"

namespace {

constexpr uint32_t kWithdrawnPaperSize = 36;

// A read-back job withdraws its sheet with the control-link release; the
// device then tells where the paper was. A failed read leaves nothing to
// tell, and the closing packets follow all the same.
void WithdrawPaper(IOThreadJob &job)
{
    if (!job.modes.startRead) {
        job.io.ReleaseUnit(0);
        return;
    }
    job.io.ReleaseUnit(3);
    uint8_t info[kWithdrawnPaperSize] = {};
    if (!job.io.Read(info, sizeof info, kDataImageInformation)) return;
    WithdrawnPaperInfo &w = job.item->WithdrawnPaper;
    w.dwField4 = ReadBE32(info + 4);
    w.dwField8 = ReadBE32(info + 8);
    w.dwField12 = ReadBE32(info + 12);
    w.wField16 = ReadBE16(info + 16);
    w.dwField18 = ReadBE32(info + 18);
    w.dwField22 = ReadBE32(info + 22);
    DbgPrintf(1, "IOTHREAD: withdrawn paper %u %u %u %u %u %u", w.dwField4, w.dwField8, w.dwField12, w.wField16,
              w.dwField18, w.dwField22);
}

void ClosePipe(IOThreadJob &job, CExtPipe *pipe, int32_t status)
{
    IOImagePacket p;
    p.status = status;
    p.withMessage = false;
    WriteImagePacket(job, pipe, p);
    WriteEndPacket(job, pipe, PipePacket_EOP);
    WriteReleaseUnitPacket(job, pipe, 0, 0, true, job.adfStatus);
}

}  // namespace

void ApplyMediaCheckFailure(IOThreadJob &job)
{
    DbgPrintf(1, "IOThread: Get error in Media Check");
    const long code = job.mediaCheckCode;
    job.io.lErrorCode = static_cast<int32_t>(code);  // a driver code, which fits
    if (code == KQ_ERR_MULTIFEED && job.modes.multiFeedAsMessage) {
        DbgPrintf(1, "IOThread: set multi feed message");
        job.pendingMessage = KQ_ERR_MULTIFEED;
        job.mediaCheckOk = true;
        return;
    }
    if (code == KQ_ERR_SKEW) {
        DbgPrintf(1, "IOThread: Get skew in Media Check");
        if (job.modes.skewAsMessage) {
            DbgPrintf(1, "IOThread: set skew message");
            job.pendingMessage = KQ_ERR_SKEW;
            job.mediaCheckOk = true;
            return;
        }
        DbgPrintf(1, "IOThread: treat skew as error");
    } else if (code == KQ_ERR_MULTIFEED) {
        DbgPrintf(1, "IOThread: treat multi feed as error");
    } else if (code == KQ_ERR_READ_ABORT) {
        DbgPrintf(1, "IOThread: *user press HW cancel");
        job.cancelNoted = true;
    } else {
        DbgPrintf(1, "IOThread: error = %ld", code);
    }
    job.stage = IOStage_PageStart;
    ThrowIOStage(job);
}

void FailIOJob(IOThreadJob &job, const IOThreadFailure &failure)
{
    DbgPrintf(1, "IOTHREAD: Get Exception stage %d", job.stage);
    if (failure.stage >= IOStage_Prepare && failure.stage <= IOStage_ReleaseUnit)
        DbgPrintf(1, "IOTHREAD: Get Exception stage Scanning Withdraw paper");
    WithdrawPaper(job);
    // The failure's own code (the IO object's, else the step's, never 0): a
    // closing status of 0 would report the failed job as a good page.
    const int32_t status = job.cancelNoted ? KQ_ERR_READ_ABORT : static_cast<int32_t>(failure.code);
    job.ToClosingPipes([&](CExtPipe *pipe) { ClosePipe(job, pipe, status); });
    MarkBackgroundDone(job.item);
}
