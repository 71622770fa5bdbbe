// The second half of the job start: the thread plan, the job's sizes, its
// buffers and pipes, the read state of a continuous scan and the threads.
#include <new>

#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/core/log/dbg.h"
#include "driver/models/CScanner.h"
#include "driver/scan/job/JobSizing.h"
#include "driver/scan/job/JobStartFailure.h"
#include "driver/scan/job/JobStartSteps.h"
#include "driver/scan/job/JobThreads.h"
#include "driver/scan/job/PipeLayout.h"
#include "driver/scan/job/ThreadPlan.h"
#include "driver/scan/job/job_buffer.h"
#include "driver/scan/page/PageFlow.h"
#include "driver/scan/pipe/CExtPipe.h"
#include "driver/scan/read/ReadSide.h"

namespace {

// The cache mode in which CreateJobPipes limits the pages of the front IO pipe.
constexpr uint8_t kCacheModePages = 1;

// Gathers from the record, the scanner and the job start what the size computation is given.
// PlanJob keeps the result, since FallbackAPReadSize needs the same input if the application
// buffer cannot be had.
JobSizingInput SizingInputOf(const JobStart &s)
{
    const CScannerManagerScannerItem &r = *s.item;
    JobSizingInput in{};
    in.ap = s.ap;
    in.dev = s.dev;
    in.blContinuousScan = r.blContinuousScan;
    in.blUnknownLength = r.blUnknownLength;
    in.blDuplex = r.blDuplex;
    in.blInterleavedDuplex = r.blInterleavedDuplex;
    in.blDeDuplex = r.blDeDuplex;
    in.blJpegTransfer = r.blJpegTransfer;
    in.blJpegReEncode = r.blJpegReEncode;
    in.blJpegDecodeForProcess = r.blJpegDecodeForProcess;
    in.blJpegDecodeOnly = r.blJpegDecodeOnly;
    // Only the presence of a front chain is passed on, not the chain itself.
    in.blFrontChain = r.pImageProcess[JobSide_Front] != nullptr;
    in.dwTransferSize = s.scanner.GetTransferSize();
    in.dwLineBoundary = s.scanner.GetLineBoundary();
    in.dwJpegSizeBoundary = s.scanner.GetJPEGSizeBoundary();
    in.dwDuplexMode = s.scanner.GetDuplexMode();
    in.blFeature48 = s.scanner.GetFeature(kFeature48_DemuxBlockTwoUnits);
    in.blFeature64 = s.scanner.GetFeature(kFeature64_ModelChoosesJpeg);
    in.dwDeMuxUnitBytes = r.dwDeMuxUnitBytes;
    in.dwAPReadSize = r.dwAPReadSize;
    return in;
}

// A plan without a row in the pipe table has no pipes, and a job without
// pipes cannot scan.
bool PlanCanRun(uint32_t plan) { return PipeLayoutOf(plan).dwPipeCount != 0; }

// The JPEG decode thread takes each side's pages with their own packets
// (blRearPackets: the two-buffer transfer writes device JPEG that way); a
// rear side of bare bytes beside the front packets cannot be joined into a
// stream of its own.
bool RearPacketsFit(const CScannerManagerScannerItem *item, uint32_t plan)
{
    const uint32_t decodes = JobPlan_JpegDecodeForProcess | JobPlan_JpegReEncode | JobPlan_JpegDecodeOnly;
    // One-sided plans and plans without a decoding stage pass whatever blRearPackets says.
    if ((plan & JobPlan_Duplex) == 0 || (plan & decodes) == 0) return true;
    return item->blRearPackets != 0;
}

// Must run before CreateJobPipes: AddPipe takes the divider and the hard limit from the record,
// not from the sizes. A plan refused afterwards still leaves its sizes stored.
void StoreSizes(CScannerManagerScannerItem *item, const JobSizes &z)
{
    item->dwThreadPlan = z.dwThreadPlan;
    item->PipeMemoryUsageDivider = z.dwUsageDivider;
    item->PipeDiskModeHardLimit = z.llHardLimit;
    item->BatchScanPageRange[0] = z.dwPageRange[0];
    item->BatchScanPageRange[1] = z.dwPageRange[1];
    item->BatchScanDisableThreshold = z.llDisableThreshold;
    item->llIOPageBytes = z.llIOPageBytes;
    item->dwTransferSize = z.dwTransferSize;
    item->dwLineBlockBytes = z.dwLineBlockBytes;
    item->dwIOBlockBytes = z.dwIOBlockBytes;
    item->dwJpegDecodeBufferSize = z.dwJpegDecodeBufferSize;
    DbgPrintf(1, " BatchScan - PipeMemoryUsageDivider = %d", static_cast<int>(z.dwUsageDivider));
    DbgPrintf(1, " BatchScan - PipeDiskModeHardLimit = %d", static_cast<int>(z.llHardLimit));
    DbgPrintf(1, " BatchScan - BatchScanPageRange = %d ~ %d ", static_cast<int>(z.dwPageRange[0]),
              static_cast<int>(z.dwPageRange[1]));
    DbgPrintf(1, " BatchScan - BatchScanDisableThreshold = %d", static_cast<int>(z.llDisableThreshold));
}

// Makes one allocation and cuts it into three areas. With a transfer size of 65536 the IO buffer
// starts at 0, the second at 262144 and the image buffer at 524288. Only pBlockBuffer is the start
// of an allocation; the other pointers lie on or inside it and must not be freed separately.
bool AllocateBlockBuffer(CScannerManagerScannerItem *item, const JobSizes &z)
{
    DbgPrintf(1, "Allocate buffer size=%d", static_cast<int>(z.qwBlockBufferBytes));
    item->pBlockBuffer = JobAllocate(z.qwBlockBufferBytes);
    if (item->pBlockBuffer == nullptr) return JobStartOutOfMemory(item, "block buffer");
    const uint32_t T = z.dwTransferSize;
    item->pIOBuffer = item->pBlockBuffer;
    // The transfer size is widened before the multiplication, so the offset does not wrap at 32
    // bits where size_t is wider.
    item->pIOBuffer2 = item->pBlockBuffer + 4 * size_t{T};
    item->pImageBuffer = item->pBlockBuffer + 8 * size_t{T};
    return true;
}

// The buffer always holds the read size the job's reads use.
bool AllocateApplicationBuffer(const JobStart &s, const JobSizingInput &in, const JobSizes &z)
{
    // Tries the planned read size first and, if that fails, one fallback size; a second failure
    // ends the job start.
    CScannerManagerScannerItem *item = s.item;
    DbgPrintf(1, "AP buffer size=%lld", static_cast<long long>(z.llAPPageBytes));
    uint32_t size = z.dwAPReadSize;
    // Affects the log only, as the size taken above is already the one to allocate.
    if (z.blAPBufferOverLimit) {
        DbgPrintf(1, "AP buffer size more than 50MB , need adjust.");
        DbgPrintf(1, "Reallocate AP buffer size=%lld", static_cast<long long>(size));
    }
    bool adjusted = z.blAPReadSizeAdjusted;
    item->pAPBuffer = JobAllocate(size);
    if (item->pAPBuffer == nullptr) {
        size = FallbackAPReadSize(in, z);
        DbgPrintf(1, "Allocate AP buffer fail!! , adjust AP read size = %d", static_cast<int>(size));
        DbgPrintf(1, "AP buffer size=%d", static_cast<int>(size));
        item->pAPBuffer = JobAllocate(size);
        if (item->pAPBuffer == nullptr) return JobStartOutOfMemory(item, "application buffer");
        adjusted = true;
    }
    // The size that was really allocated, which after a fallback differs from the planned one.
    item->dwAPBufferSize = size;
    TrackZeroedBuffer(item, item->pAPBuffer);  // JobAllocate zeroes
    // The read size goes back to the record only when it was changed, either by the sizing or by
    // the fallback, so that reads match the buffer. Otherwise the record keeps the value it had.
    if (adjusted) {
        item->dwAPReadSize = size;
        item->blAPReadSizeAdjusted = 1;
    }
    return true;
}

// Makes one pipe of the plan, records its owner and then enters it in the slot of each role it
// serves.
bool AddPipe(CScannerManagerScannerItem *item, uint32_t index, const PipeEntry &entry, const JobSizes &z)
{
    int64_t minimum = 0, maximum = 0;
    PipeSizeOf(entry.sizing, z, &minimum, &maximum);
    DbgPrintf(1, entry.logFormat, static_cast<long long>(minimum), static_cast<long long>(maximum));
    CExtPipe *pipe = nullptr;
    // An allocation failure is turned into a failed step here; at this point neither the ownership
    // list nor a slot has been touched.
    try {
        pipe = new CExtPipe(CExtPipe::Limits{item->PipeMemoryUsageDivider, item->PipeDiskModeHardLimit}, minimum,
                            maximum);
    } catch (const std::bad_alloc &) {
        return JobStartOutOfMemory(item, "pipe");
    }
    // Ownership is recorded before the failure code is checked, so a pipe that was constructed but
    // reports a failure is still found by the job end.
    item->pPipeOwners[index] = pipe;
    if (pipe->FailureCode() != 0) return JobStartOutOfMemory(item, "DISK_FULL: no temporary file for a pipe");
    // Walks the role bits from 1 up to PipeRole_Read (256), which must stay the highest role for
    // this bound to hold. For IO | IPI = 65 it stores the same pointer twice, at role 1 and role
    // 64, which is why freeing goes by the ownership list and not by the slots.
    for (uint16_t role = 1; role <= PipeRole_Read; role = static_cast<uint16_t>(role << 1))
        if ((entry.roles & role) != 0) PipeSlot(item, static_cast<PipeRole>(role), entry.side) = pipe;
    return true;
}

void ResetContinuousReadState(CScannerManagerScannerItem *item)
{
    // Other scans keep their read state as it is.
    if (!item->blContinuousScan) return;
    DbgPrintf(1, "Continuous scan reset variables");
    ResetReadSide(item);
    // Set after ResetReadSide, so these two values stand whatever the reset wrote.
    item->ReadStage = 3;
    item->dwPacketType = 3;
}

void ResetBackgroundEvent(CScannerManagerScannerItem *item)
{
    DbgPrintf(1, "Reset background event");
    // Both flags are cleared under one lock, so a thread that takes the mutex sees them change
    // together.
    KqMutexLock lock(&item->mBackgroundMutex);
    item->blBackgroundDone = 0;
    item->blBackgroundWaiter = 0;
}

}  // namespace

bool CreateJobPipes(CScannerManagerScannerItem *item, const JobSizes &z, const SCANPARAMETER_UNION &ap)
{
    // A plan without a row would pass through here with nothing made and still return true;
    // PlanJob refuses such plans beforehand.
    const PipeLayout &layout = PipeLayoutOf(z.dwThreadPlan);
    // Stops at the first pipe that fails; those already made stay at the lower indexes of the
    // ownership list.
    for (uint32_t i = 0; i < layout.dwPipeCount; ++i)
        if (!AddPipe(item, i, layout.pipes[i], z)) return false;
    if (layout.blJpegDecodeBuffer) {
        item->pJpegDecodeBuffer = JobAllocate(z.dwJpegDecodeBufferSize);
        if (item->pJpegDecodeBuffer == nullptr) return JobStartOutOfMemory(item, "JPEG decode buffer");
    }
    if (layout.blJpegEncodeBuffer) {
        // Twice the decode buffer, doubled in 64 bits: a size of 0x80000000 gives 4294967296
        // instead of wrapping to 0.
        item->pJpegEncodeBuffer = JobAllocate(2 * uint64_t{z.dwJpegDecodeBufferSize});
        if (item->pJpegEncodeBuffer == nullptr) return JobStartOutOfMemory(item, "JPEG encode buffer");
    }
    if (ap.CacheMode == kCacheModePages && item->pIOPipe[JobSide_Front] != nullptr)
        item->pIOPipe[JobSide_Front]->SetMaximumPageCount(ap.CacheSize);
    return true;
}

// Goes from sizes to refusals to memory to threads, so a plan that cannot run is turned down
// before anything is allocated. On failure it frees nothing itself, and the buffers and pipes made
// so far stay in the record.
bool PlanJob(JobStart &s)
{
    CScannerManagerScannerItem *item = s.item;
    const JobSizingInput in = SizingInputOf(s);
    JobSizes z;
    const char *why = nullptr;
    // Any nonzero code is a refusal; it becomes the job's failure code, and the text goes only to
    // the log.
    if (long code = ComputeJobSizes(in, &z, &why)) {
        DbgPrintf(1, "Job sizes refused: %s", why);
        return JobStartFailed(item, code);
    }
    StoreSizes(item, z);
    DbgPrintf(1, " - Thread plan number = %d", static_cast<int>(z.dwThreadPlan));
    if (!PlanCanRun(z.dwThreadPlan)) {
        DbgPrintf(1, "Thread plan %d is not one this driver runs", static_cast<int>(z.dwThreadPlan));
        return JobStartFailed(item, KQ_ERR_PARAMETER);
    }
    if (!RearPacketsFit(item, z.dwThreadPlan)) {
        DbgPrintf(1, "Thread plan %d needs the rear side in packets of its own (duplex transfer mode %d)",
                  static_cast<int>(z.dwThreadPlan), static_cast<int>(item->dwDuplexTransferMode));
        return JobStartFailed(item, KQ_ERR_PARAMETER);
    }
    // The application buffer is tried only once the block buffer exists.
    if (!AllocateBlockBuffer(item, z) || !AllocateApplicationBuffer(s, in, z)) return false;
    DbgPrintf(1, "Jpeg decode buffer size=%d", static_cast<int>(z.dwJpegDecodeBufferSize));
    if ((s.ap.CtrlMode & 0x1) == 0 && !item->blUnknownLength)
        DbgPrintf(1, " BatchScan - BatchScanCachePage = %d", static_cast<int>(z.dwPageRange[1]));
    if (!CreateJobPipes(item, z, s.ap)) return false;
    // Both resets come before the threads are created, so no new thread starts on state left from
    // an earlier job.
    ResetContinuousReadState(item);
    ResetBackgroundEvent(item);
    // Threads come last because the pipes and buffers they work on must already be in the record.
    // The right-hand call runs only when creating them failed.
    return CreateJobThreads(item) || JobStartFailedWithLastStatus(item);
}
