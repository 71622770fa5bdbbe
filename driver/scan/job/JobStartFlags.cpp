// The job start's steps over the parameters and the model: the device scan
// parameter, the job's mode flags, the de-multiplexed duplex unit and the
// stage chains.
#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/core/kq_new.h"
#include "driver/core/log/dbg.h"
#include "driver/image/CImageProcess.h"
#include "driver/image/KQJFIFWriter.h"
#include "driver/image/StageListLog.h"
#include "driver/models/CScanner.h"
#include "driver/models/ScanMode.h"
#include "driver/models/ScanParameterLog.h"
#include "driver/scan/job/JobSizing.h"
#include "driver/scan/job/JobStartFailure.h"
#include "driver/scan/job/JobStartSteps.h"
#include "driver/scan/job/ParameterCheck.h"

namespace {

constexpr uint16_t kCtrlPageMode = 0x1;
constexpr uint16_t kCtrlFixedSize = 0x2;
constexpr uint16_t kCtrlContinuous = 0x4;
// A two-bit field of ExtParam0. The code compares the whole field, so 0x10 matches
// kMultiFeedStopAndEject but 0x30 does not, while any nonzero value keeps the multi-feed check on.
constexpr uint32_t kMultiFeedBits = 0x30;
constexpr uint32_t kMultiFeedStopAndEject = 0x10;

// Builds the chain of a plan into its slot; false with the chain's code.
// The plan kPlanIRUV is the model's IR/UV plan.
constexpr uint32_t kPlanIRUV = 0xFFFFFFFF;

// The chain is put in its slot before Initialize runs, so one that fails to initialize still
// belongs to the record and is left for the job end. countLine is used as a printf format and must
// take exactly one int.
bool BuildChain(JobStart &s, uint32_t plan, const char *countLine, CImageProcess *&slot)
{
    uint32_t count = 0;
    CImageProcess_InitializeParameter *entries = nullptr;
    if (plan == kPlanIRUV)
        s.scanner.GetIRUVImageProcessVariable(&count, &entries);
    else
        s.scanner.GetImageProcessVariable(plan, &count, &entries);
    // An empty plan is a success that leaves the slot untouched. A null slot later means that the
    // side has no image processing.
    if (count == 0) return true;
    DbgPrintf(1, countLine, static_cast<int>(count));
    DumpImageProcessVariables(1, count, entries);
    slot = KqNew<CImageProcess>();
    if (slot == nullptr) return JobStartOutOfMemory(s.item, "image process chain");
    if (!slot->Initialize(count, entries)) return JobStartFailed(s.item, slot->ErrorCode());
    return true;
}

}  // namespace

bool CheckParameters(JobStart &s)
{
    // KQSetParameter keeps a record the check refused; such a record never
    // sizes a job.
    return CheckScanParameter(s.scanner) || JobStartFailed(s.item, KQ_ERR_PARAMETER);
}

// Fills s.dev, which the steps after it read, so it has to run before the quantization tables, the
// flags and the sizes are worked out.
bool DeriveDeviceParameters(JobStart &s)
{
    s.scanner.TransformScanParameter(s.item);
    s.scanner.GetNewScanParameter(&s.dev);
    LogScanParameter(s.dev, "IO");
    return true;
}

bool PrepareQuantTables(JobStart &s)
{
    if (!scanmode::IsDeviceJpeg(s.dev.ScanMode)) return true;
    const uint32_t x = s.dev.XRes;
    // The quality rises in steps with the X resolution: 100 gives 2, 200 and 300 give 3, 400 gives
    // 5 and 600 gives 8.
    const int quality = x <= 100 ? 2 : x <= 300 ? 3 : x <= 500 ? 5 : 8;
    int type = 3, kind = 1;
    if (s.dev.ScanMode == scanmode::kGrayJpeg) type = 1, kind = 0;
    if (s.dev.ScanMode == scanmode::kColorJpeg1) kind = 3;
    long result = KQJFIFGetQuantTb(quality, type, kind, static_cast<int>(s.dev.PixelNum),
                                   static_cast<int>(s.dev.LineNum), s.item->bQuantTableY, s.item->bQuantTableC);
    // Only 1 counts as success. Another result is logged with its value, but the record gets
    // KQ_ERR_PARAMETER.
    if (result == 1) return true;
    DbgPrintf(1, "KQJFIF Get Quantization Table return = %i", static_cast<int>(result));
    return JobStartFailed(s.item, KQ_ERR_PARAMETER);
}

// Resets what the previous job left in the record and derives the mode flags from s.dev. It must
// run before BuildChains and ChooseReEncode: they read blJpegTransfer and set flags that are
// cleared here.
bool SetJobFlags(JobStart &s)
{
    CScannerManagerScannerItem *item = s.item;
    const SCANPARAMETER_UNION &d = s.dev;
    item->bSavedADFStatus = 0;
    {
        // The three page counters are cleared under one hold of the job lock, so a thread that
        // takes the lock does not see only some of them reset.
        KqCriticalSectionLock lock(&item->csJob);
        item->dwPagesStarted = item->dwEOFPageCount = item->dwEndingPage = 0;
    }
    item->lLastStatus = item->lLastMessage = 0;
    item->blCarryPending = item->dwCarryLines = item->dwCarryLastLines = 0;
    item->blEOFCounting.store(0);
    // The page mode bit wins over the continuous bit: a CtrlMode of 0x4 gives a continuous scan,
    // 0x5 does not.
    item->blContinuousScan = (d.CtrlMode & kCtrlContinuous) != 0 && (d.CtrlMode & kCtrlPageMode) == 0;
    item->blUnknownLength = d.LineNum == 0xFFFFFFFF;
    item->blJpegTransfer = scanmode::IsDeviceJpeg(d.ScanMode);
    item->blNoMultiFeedCheck = (d.ExtParam0 & kMultiFeedBits) == 0;
    // Compares a three-bit field with one value: 0x40 sets the flag, while 0xC0 has the same bit
    // set and does not.
    item->blSkewAsMessage = (d.ExtParam0 & 0x1C0) == 0x40;
    item->blJpegReEncode = item->blJpegDecodeForProcess = 0;
    // The application asked for a mode other than JPEG, but the model chose JPEG for the transfer.
    // The data is then decoded and not encoded again.
    item->blJpegDecodeOnly = s.scanner.GetFeature(kFeature64_ModelChoosesJpeg) &&
                             !scanmode::IsDeviceJpeg(s.ap.ScanMode) && scanmode::IsDeviceJpeg(d.ScanMode);
    item->blIRUV = 0;
    if ((d.ExtParam0 & kMultiFeedBits) == kMultiFeedStopAndEject) {
        DbgPrintf(1, " Multiple feed detection, stop scan and eject current scan page => set multi-feed both side");
        s.scanner.SetDuplexMultiFeedStyle(DuplexMultiFeedBothPages);
    }
    item->blQ7EOPStyle = s.scanner.IsQ7EOPStyle();
    return true;
}

// Stores the size in bytes of one de-multiplexing unit, or 0 when the job does not de-duplex. For
// unit 1, a value of 16 with 2480 pixels of 24 bits gives 16 * 7440 = 119040 bytes.
bool FindDeMuxUnit(JobStart &s)
{
    CScannerManagerScannerItem *item = s.item;
    item->dwDeMuxUnitBytes = 0;
    if (!item->blDeDuplex) return true;
    uint8_t unit = 0;
    uint32_t value = 0;
    s.scanner.GetDeMuxDuplexInformation(&unit, &value);
    // A unit of 1 counts lines of the device's line size.
    uint64_t bytes = unit == 1 ? value * DeviceLineBytes(s.dev) : value;
    // The size is checked in 64 bits, before the cast below could cut a large product down to a
    // harmless-looking 32-bit number.
    if (bytes == 0 || bytes > kMaxJobBlockBytes) {
        DbgPrintf(1, "De-multiplexed duplex unit out of range (unit %d, value %u)", unit, value);
        return JobStartFailed(item, KQ_ERR_PARAMETER);
    }
    item->dwDeMuxUnitBytes = static_cast<uint32_t>(bytes);
    return true;
}

// Chains built before a failure stay in their slots for the job end.
bool BuildChains(JobStart &s)
{
    CScannerManagerScannerItem *item = s.item;
    CImageProcess *(&chains)[3] = item->pImageProcess;
    if (!BuildChain(s, 0, "Front Page Image Process Count = %i", chains[0])) return false;
    if (item->blDuplex && !BuildChain(s, 1, "Rear Page Image Process Count = %i", chains[1])) return false;
    // Nothing sets blIRUV, and the models leave their IR/UV plan empty.
    if (item->blIRUV && !BuildChain(s, kPlanIRUV, "IR & UV Image Process Count = %i", chains[2])) return false;
    // A chain works on pixels, so JPEG data from the device has to be decoded first. This flag
    // makes JobThreadsToCreate add the decode thread and the encode thread.
    if (item->blJpegTransfer && (chains[0] != nullptr || chains[1] != nullptr)) item->blJpegDecodeForProcess = 1;
    return true;
}

// Must follow BuildChains, because a job that decodes for its chains already encodes again
// afterwards. The two flags are therefore not set together; on the early return blJpegReEncode
// keeps the 0 from SetJobFlags.
bool ChooseReEncode(JobStart &s)
{
    CScannerManagerScannerItem *item = s.item;
    if (!s.scanner.GetFeature(kFeature63_FixedSizeJpegReencode) || !scanmode::IsDeviceJpeg(s.dev.ScanMode)) return true;
    item->blJpegReEncode = item->blJpegDecodeForProcess
                               ? 0
                               : (item->blJpegTransfer && (s.dev.CtrlMode & kCtrlFixedSize) != 0);
    return true;
}
