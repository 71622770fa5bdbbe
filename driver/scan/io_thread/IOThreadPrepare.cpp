// The IO thread's preparation, once per job, before the first page.
#include <cstring>

#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/core/KQDrvByteOrder.h"
#include "driver/core/log/dbg.h"
#include "driver/io/DataTypeCode.h"
#include "driver/io/IoObject.h"
#include "driver/models/CScanner.h"
#include "driver/models/ScanMode.h"
#include "driver/scan/io_thread/IOThreadJob.h"
#include "driver/scan/io_thread/IOThreadSteps.h"
#include "driver/scan/setup/BackgroundImage.h"
#include "driver/scan/setup/Calibration.h"
#include "driver/scan/setup/GammaMatrix.h"

namespace {

constexpr uint32_t kTuneLengthAbility = 91;  // inquiry: bit 0 first length, bit 1 second
constexpr uint32_t kQuantBlockSize = 132;
constexpr uint16_t kQuantCompression = 0x84;  // the driver sends the tables

// One 10-byte tune-length block: the two lengths without their bit 15, and
// flags for what those bits said.
void BuildTuneBlock(uint8_t ability, uint16_t first, uint16_t second, uint8_t *block)
{
    std::memset(block, 0, 10);
    block[2] = 1;
    block[3] = 10;
    uint16_t flags = 0;
    const bool hasFirst = (ability & 0x1) != 0, hasSecond = (ability & 0x2) != 0;
    // With both abilities on, first 0x8064 and second 0x0032 give flags 3 and the lengths 100 and
    // 50. With second 0x8032 the flags are 1, because the second flag says that the two top bits
    // differ, not that the second one is set.
    if (hasFirst && (first & 0x8000) != 0) flags |= 0x1;
    if (hasSecond && ((first ^ second) & 0x8000) != 0) flags |= 0x2;
    WriteBE16(block + 4, flags);
    WriteBE16(block + 6, hasFirst ? static_cast<uint16_t>(first & 0x7FFF) : 0);
    WriteBE16(block + 8, hasSecond ? static_cast<uint16_t>(second & 0x7FFF) : 0);
}

// The device's JPEG tables: sent from the record when the job codes with
// its own, else read from the device. Kept for the image information.
void PrepareJpegTables(IOThreadJob &job)
{
    uint8_t block[kQuantBlockSize] = {};
    if (job.dev.Compression == kQuantCompression) {
        block[2] = 1;
        block[3] = kQuantBlockSize;
        // Four header bytes, then two tables of 64: the second starts at 68 and ends at 132, the
        // size of the block.
        std::memcpy(block + 4, job.item->bQuantTableY, 64);
        std::memcpy(block + 68, job.item->bQuantTableC, 64);
        if (!job.io.Send(block, sizeof block, kDataJpegQuantTables)) ThrowIOStage(job);
    } else if (!job.io.Read(block, sizeof block, kDataJpegQuantTables)) {
        ThrowIOStage(job);
    }
    // Sent or read, the tables lie behind the same four header bytes, so one copy of 128 bytes
    // serves both branches.
    std::memcpy(job.quantTables, block + 4, sizeof job.quantTables);
}

bool BackgroundWanted(const IOThreadJob &job)
{
    // PrepareIOJob asks this twice, with opposite tests of feature 13, so a job takes its
    // background at most once.
    return job.modes.adf && job.dev.byBackgroundLines != 0 &&
           !(job.FeatureOn(kFeature64_ModelChoosesJpeg) && scanmode::IsDeviceJpeg(job.dev.ScanMode));
}

}  // namespace

void SendTuneLength(IOThreadJob &job)
{
    // SendWindowAgain calls this too, so the lengths follow every window that is sent again for a
    // later page. A job without the ADF, or a device with neither length, sends nothing.
    const uint8_t ability = job.scanner.Inquiry().Byte(kTuneLengthAbility);
    if (!job.modes.adf || (ability & 0x3) == 0) return;
    uint8_t block[10];
    BuildTuneBlock(ability, job.dev.TuneScanLengthBottom, job.dev.TuneScanLengthRight, block);
    if (!job.io.Send(block, sizeof block, kDataTuneLengthFirst)) ThrowIOStage(job);
    BuildTuneBlock(ability, job.dev.TuneScanLengthTop, job.dev.TuneScanLengthLeft, block);
    if (!job.io.Send(block, sizeof block, kDataTuneLengthSecond)) ThrowIOStage(job);
}

void CalibrateOrThrow(IOThreadJob &job)
{
    // Zero means failure here. The status stored in the record is the better reason; the general
    // calibration code stands in when that is 0, so the failure is never thrown with a code of 0.
    if (DoCalibration(job.item, nullptr) != 0) return;
    const long stored = job.item->lLastStatus;
    ThrowIOStage(job, stored != 0 ? stored : long{KQ_ERR_CALIBRATION});
}

void PrepareIOJob(IOThreadJob &job)
{
    // Set before any device step, so that a failure thrown below is reported under this stage.
    job.stage = IOStage_Prepare;
    job.pendingMessage = 0;
    job.io.lErrorCode = 0;
    if (BackgroundWanted(job) && job.FeatureOn(kFeature13_PlateBeforeSetup)) {
        DbgPrintf(1, "IOThread: ScanBackground");
        ScanBackgroundToBuffer(job.item);
    }
    SendTuneLength(job);
    if (scanmode::IsDeviceJpeg(job.dev.ScanMode)) PrepareJpegTables(job);
    if (!job.FeatureOn(kFeature42_NoCalibration)) CalibrateOrThrow(job);
    const uint32_t t = scanmode::TransferByte(job.dev.ScanMode);
    // The matrix is sent inside the condition: when the transfer byte is neither 1 nor 2 and
    // feature 16 is off, DoSendYCCMatrix is not called at all. A result of 0 ends the job.
    if ((t == 1 || t == 2 || job.FeatureOn(kFeature16_MatrixInEveryMode)) && DoSendYCCMatrix(job.item) == 0)
        ThrowIOStage(job);
    DbgPrintf(1, "IOThread:Send Gamma");
    if (DoSendGammaTable(job.item) == 0) ThrowIOStage(job, KQ_ERR_NO_MEMORY);
    // Without feature 13 the background comes only now, after the tables, calibration and gamma
    // have reached the device.
    if (BackgroundWanted(job) && !job.FeatureOn(kFeature13_PlateBeforeSetup)) {
        DbgPrintf(1, "IOThread: ReadBackground");
        GetBackgroundToBuffer(job.item);
    }
    if (job.modes.adf) {
        DbgPrintf(1, "IOThread: Counting Padding Values");
        CountingPaddingValues(job.item);
    }
    // RunIOPages looks at this flag before its first page; left false, it would apply a media
    // failure that no page has had. The Trelix state starts on the front with neither side ended.
    job.mediaCheckOk = true;
    job.trelix = {};
}
