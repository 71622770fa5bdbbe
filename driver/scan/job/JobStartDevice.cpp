// The job start's exchanges with the device.
#include <cstring>

#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/core/KQDrvByteOrder.h"
#include "driver/core/device/nvm_read.h"
#include "driver/core/log/dbg.h"
#include "driver/io/CImprinter.h"
#include "driver/io/DataTypeCode.h"
#include "driver/io/IoObject.h"
#include "driver/models/CScanner.h"
#include "driver/models/ScanMethod.h"
#include "driver/scan/job/JobStartFailure.h"
#include "driver/scan/job/JobStartSteps.h"
#include "driver/scan/setup/DeviceImageProcessBlock.h"
#include "driver/scan/setup/LightCheck.h"

namespace {

constexpr uint32_t kVirtualReserveTimeout = 180;
constexpr uint32_t kMediaRecordSize = 5;
constexpr uint32_t kDuplexInformationSize = 7;
constexpr uint32_t kImprinterPrefireBit = 0x4000;

bool FeedsSheets(uint16_t method) { return scanmethod::IsSheetFeeder(method); }

// The block lives on the stack and is built anew for each side, so nothing is kept between sends.
bool SendBlock(JobStart &s, const HWIMAGEPROCPARAMETER_UNION &record, uint16_t side)
{
    uint8_t block[kDeviceImageProcessBlockSize];
    BuildDeviceImageProcessBlock(&record, side, block);
    return s.io.Send(block, sizeof block, kDataImageProcessBlock);
}

// The duplex flags of a transfer mode.
struct DuplexFlags {
    bool duplex, deDuplex, eofMode, trelixMode;
};

}  // namespace

// The lock result is stored in the job start before the unit is reserved, so it stays on record
// there when the reservation fails.
bool ReserveDevice(JobStart &s)
{
    if (!s.io.PrepareReadImage()) return JobStartIoFailed(s.item);
    s.blIoLocked = s.io.IoLockStart();
    if (!s.blIoLocked) return JobStartIoFailed(s.item);
    // The companion service may need long for a unit that is busy.
    const bool virtualDevice = s.item->DeviceInfo.dwInterfaceType == KQ_INTERFACE_VIRTUAL;
    if (virtualDevice) s.io.SetIOTimeout(kVirtualReserveTimeout);
    const bool reserved = s.io.ReserveUnit(2);
    // Set back before the result is looked at, so a failed reservation does not leave the long
    // timeout behind.
    if (virtualDevice) s.io.SetIOTimeout(0);
    return reserved || JobStartIoFailed(s.item);
}

// Sends the header and then the image itself. The buffer is freed only after both went through; on
// failure it still belongs to the item. blSendRead stays set, and CheckPaper relies on it
// afterwards.
bool SendPendingImage(JobStart &s)
{
    CScannerManagerScannerItem *item = s.item;
    if (!item->blSendRead || item->pSendData == nullptr) return true;
    uint8_t *header = item->bSendImageHeader;
    // The header carries its own length in byte 3.
    if (!s.io.Send(header, header[3], kDataSendImageHeader) ||
        !s.io.Send(item->pSendData, item->dwSendDataSize, kDataImage))
        return JobStartIoFailed(item);
    delete[] item->pSendData;
    item->pSendData = nullptr;
    item->dwSendDataSize = 0;
    return true;
}

bool RefreshNVM(JobStart &s)
{
    // Both the model's feature and the ability bit in the inquiry data are needed; with either
    // missing the job goes on with the data the scanner object already has.
    if (!s.scanner.GetFeature(kFeature29_NvmEachJob) ||
        (s.scanner.Inquiry().Byte(inquiry::kNvmAbilities) & inquiry::kNvmWholeRead) == 0)
        return true;
    uint8_t record[kNvmReadBufferSize] = {};
    uint8_t type = 0;
    uint16_t size = 0;
    // Read into a local record first, so a failed read leaves the scanner object's data as it was.
    if (long code = InternalReadNVMData_Full(s.item, record, &type, &size)) return JobStartFailed(s.item, code);
    s.scanner.SetNVMData(record, type, size);
    return true;
}

bool CheckPaper(JobStart &s)
{
    CScannerManagerScannerItem *item = s.item;
    if (item->blSendRead || !FeedsSheets(s.ap.ScanMethod)) {
        // Bit 0 is what the check below takes for paper, so a job that does not feed sheets, or
        // that sends an image, looks loaded without asking the device.
        item->bPageADFStatus = 1;
        return true;
    }
    uint8_t media[kMediaRecordSize] = {};
    if (!s.io.MediaCheck(media, sizeof media, 0)) return JobStartIoFailed(item);
    // Stored before the bit is tested, so the item shows the device's answer even when the job is
    // refused for lack of paper.
    item->bPageADFStatus = media[4];
    if ((media[4] & 0x01) != 0) return true;
    DbgPrintf(1, "No paper in ADF");
    return JobStartFailed(item, KQ_ERR_NO_PAPER);
}

bool CheckLamp(JobStart &s) { return DoLightCheck(s.item) || JobStartFailedWithLastStatus(s.item); }

bool SendWindow(JobStart &s)
{
    KQ_WindowDataSet_VER2 window{};
    s.scanner.GetWindowDescriptor(&window);
    DbgPrintf(1, "Dump Window Descriptor");
    DbgDump(1, window.bytes, sizeof window.bytes);
    DbgPrintf(1, "IOThread:Set Window");
    return s.io.SetWindow(window.bytes, sizeof window.bytes) || JobStartIoFailed(s.item);
}

bool SendDeviceImageProcess(JobStart &s)
{
    if (!s.scanner.GetHWProcessGiven()) return true;
    HWIMAGEPROCPARAMETER_UNION front, rear;
    s.scanner.GetAPHWImageProcParm(&front, 0);
    s.scanner.GetAPHWImageProcParm(&rear, 1);
    bool sent;
    if (s.dev.ScanMethod == scanmethod::kFeederDuplex) {
        // A rear record equal to the front byte for byte is not sent a second time. If the front
        // send fails, the rear is not tried.
        const bool same = std::memcmp(&front, &rear, sizeof front) == 0;
        sent = SendBlock(s, front, 0) && (same || SendBlock(s, rear, 1));
    } else if (s.dev.ScanMethod == scanmethod::kFeederRear) {
        sent = SendBlock(s, rear, 1);
    } else {
        sent = SendBlock(s, front, 0);
    }
    return sent || JobStartIoFailed(s.item);
}

// The motor is started in every case that gets past the first test, with a flag saying whether
// printing is wanted. The head is enabled here only for an armed imprinter without the prefire
// bit; with the bit set, this step leaves the head alone.
bool StartImprinter(JobStart &s)
{
    CImprinter *imprinter = s.item->pImprinter;
    if (imprinter == nullptr || !imprinter->blPresent || !FeedsSheets(s.dev.ScanMethod)) return true;
    const bool prefireBit = (s.ap.ExtParam0 & kImprinterPrefireBit) != 0;
    if (!imprinter->StartImprinterMotor(imprinter->blArmed || prefireBit)) return JobStartIoFailed(s.item);
    if (imprinter->blArmed && !prefireBit && !imprinter->EnableImprinterHead()) return JobStartIoFailed(s.item);
    return true;
}

bool ReadDuplexMode(JobStart &s)
{
    CScannerManagerScannerItem *item = s.item;
    item->dwDuplexTransferMode = 0;
    // Cleared before any early return, so a one-sided job, a refused one or a page-step one never
    // keeps the flags of the job before it.
    item->blDuplex = item->blDeDuplex = item->blEOFDuplexMode = item->blTrelixDuplexMode = 0;
    item->blInterleavedDuplex = item->blRearPackets = 0;
    // The device scans both sides although the application asked for the rear alone.
    item->blRearOnly = s.dev.ScanMethod == scanmethod::kFeederDuplex && s.ap.ScanMethod == scanmethod::kFeederRear;
    if (s.dev.ScanMethod != scanmethod::kFeederDuplex) return true;

    uint8_t info[kDuplexInformationSize] = {};
    if (!s.io.Read(info, sizeof info, kDataDuplexInformation)) return JobStartIoFailed(item);
    // Byte 4 holds the mode and bytes 5 and 6 the unit size, high byte first: 0x02 0x00 is 512.
    // The mode is then asked back from the scanner object, whose answer decides rather than the
    // raw byte.
    s.scanner.SetDuplexMode(static_cast<DeviceDuplexMode>(info[4]));
    s.scanner.SetDeMuxDuplex(ReadBE16(info + 5));
    uint32_t mode = s.scanner.GetDuplexMode();
    item->dwDuplexTransferMode = mode;
    DbgPrintf(1, " - Get duplex transfer mode = %d", static_cast<int>(mode));
    // Refused for every duplex mode, and before the page-step modes can return.
    if (item->blJpegTransfer && item->blContinuousScan) return JobStartFailed(item, KQ_ERR_PARAMETER);

    if (mode == DuplexPageStepRelease || mode == DuplexPageStep) {
        if (item->blContinuousScan) return JobStartFailed(item, KQ_ERR_PARAMETER);
        // A page-step job normally returns here with blDuplex still 0. When a multi-feed must
        // report both pages, it is run in end-of-file mode instead and goes on to the switch.
        if (s.scanner.GetDuplexMultiFeedStyle() != DuplexMultiFeedBothPages) return true;
        mode = DuplexEndOfFile;
        DbgPrintf(1, " duplex multi-feed: set both page(status), reset duplex transfer mode = %d",
                  static_cast<int>(mode));
        // The scanner object and the item must agree on the replaced mode, because later callers
        // can ask either one.
        s.scanner.SetDuplexMode(DuplexEndOfFile);
        item->dwDuplexTransferMode = mode;
    }
    DuplexFlags f{true, false, false, false};
    switch (mode) {
    case DuplexInterleaved: f.deDuplex = true; break;
    case DuplexInterleavedBlocks:
        f.deDuplex = true;
        item->blQ7EOPStyle = 1;
        break;
    case DuplexInterleavedBlocksGap:
        f.deDuplex = true;
        item->blQ7EOPStyle = 0;
        break;
    case DuplexEndOfFile: f.eofMode = true; break;
    case DuplexTrelix: f.trelixMode = true; break;
    default: break;  // 0 and every mode above 7: two pipes, nothing more
    }
    item->blDuplex = f.duplex;
    item->blDeDuplex = f.deDuplex;
    item->blEOFDuplexMode = f.eofMode;
    item->blTrelixDuplexMode = f.trelixMode;
    // Device JPEG sides of one sheet differ in length: in the two-buffer
    // mode each goes into its pipe as packets of its own.
    const bool twoBuffers = f.duplex && !f.deDuplex && !f.eofMode && !f.trelixMode;
    item->blRearPackets = f.eofMode || f.trelixMode || (twoBuffers && item->blJpegTransfer);
    // Reached only by duplex jobs, so the flag means a continuous two-sided job whose model lacks
    // feature 44. EndJob and the pipe sizing treat such a job differently from a plain two-pipe
    // one.
    item->blInterleavedDuplex = item->blContinuousScan && !s.scanner.GetFeature(kFeature44_ContinuousNotInterleaved);
    return true;
}
