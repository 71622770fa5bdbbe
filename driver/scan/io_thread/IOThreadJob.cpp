/*
 * Gathers a job's settings once, from the per-device record and the scan parameters, into the
 * object the IO thread's steps share. The duplex mode becomes flags, so later code asks for a
 * behaviour and not for a mode number. The queries combine those flags with the running page
 * state.
 */
#include "driver/scan/io_thread/IOThreadJob.h"

#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/models/CScanner.h"
#include "driver/models/ScanMethod.h"
#include "driver/models/ScanMode.h"
#include "driver/scan/pipe/CExtPipe.h"

namespace {

constexpr uint16_t kCtrlPageMode = 0x1;

// sheetPages marks the modes in which one page of the loop covers both sides of a sheet. The
// page-step modes leave it off, because there each side is a page of its own.
void DuplexModes(uint32_t mode, IOThreadModes &m)
{
    switch (mode) {
    case DuplexInterleaved: m.interleaved = m.sheetPages = true; break;
    case DuplexInterleavedBlocks:
    case DuplexInterleavedBlocksGap: m.interleaved = m.sheetPages = m.wholeBlocks = m.noRestOfBlock = true; break;
    case DuplexPageStepRelease: m.pageStep = m.releaseEachPage = true; break;
    case DuplexPageStep: m.pageStep = true; break;
    case DuplexEndOfFile: m.eofDuplex = m.sheetPages = true; break;
    case DuplexTrelix: m.trelix = m.sheetPages = true; break;
    default:  // 0 and every mode above 7
        m.selector = IOReadSelector::Both;
        m.twoBuffers = m.sheetPages = true;
        break;
    }
}

}  // namespace

IOThreadJob::IOThreadJob(CScannerManagerScannerItem *record)
    : item(record), io(*record->pIoObject), scanner(*record->pScanner)
{
    scanner.GetNewScanParameter(&dev);
    front = item->pIOPipe[JobSide_Front];
    rear = item->pIOPipe[JobSide_Rear];
    frontBuffer = item->pIOBuffer;
    rearBuffer = item->pIOBuffer2;
    transfer = item->dwIOBlockBytes;
    pageBytes = item->llIOPageBytes;
    // For example, 24 bits and 2480 pixels give 7440 bytes; the product is taken in 64 bits so
    // that it cannot overflow.
    bytesPerLine = static_cast<uint32_t>(uint64_t{dev.BitsPerPixel} * dev.PixelNum / 8);
    duplexMode = scanner.GetDuplexMode();

    IOThreadModes &m = modes;
    if (dev.ScanMethod == scanmethod::kFeederDuplex) {
        DuplexModes(duplexMode, m);
    } else {
        if (dev.ScanMethod == scanmethod::kFeederRear || dev.ScanMethod == scanmethod::kRear12)
            m.selector = IOReadSelector::Rear;
        m.noRestOfBlock = FeatureOn(kFeature37_NoRestOfBlock);
    }
    m.adf = scanmethod::IsSheetFeeder(dev.ScanMethod);
    m.compressed = scanmode::IsCompressedTransfer(dev.ScanMode);
    m.sizeMayChange = scanner.GetHWProcessMayDeform();
    m.continuous = item->blContinuousScan != 0;
    m.unknownLength = item->blUnknownLength != 0;
    // Reads modes.continuous, so it must stay below that assignment.
    m.multiFeedAtRelease = FeatureOn(kFeature34_MultiFeedAtRelease) && !m.continuous;
    m.q7 = item->blQ7EOPStyle != 0;
    m.multiFeedAsMessage = item->blNoMultiFeedCheck != 0;
    m.skewAsMessage = item->blSkewAsMessage != 0;
    m.startRead = item->blSendRead != 0;
    m.startReadNoCallback = item->blSendNoCallback != 0;
    m.pageMode = (dev.CtrlMode & kCtrlPageMode) != 0 && FeatureOn(kFeature60_PageModeWait);
    m.rearPackets = m.twoBuffers && item->blRearPackets != 0;
    // Counts loop pages: 5 sides make 3 sheets, and 0, which means no limit, stays 0.
    jobPages = m.sheetPages ? (dev.JobPages + 1) / 2 : dev.JobPages;
    adfStatus = item->bPageADFStatus;
}

bool IOThreadJob::FeatureOn(Device_Features id) const { return scanner.GetFeature(id); }

bool IOThreadJob::NothingLeft() const
{
    // In these modes the sides end only by the device's marks, so the byte countdown cannot tell
    // when the page is over.
    if (modes.eofDuplex || modes.trelix || modes.rearPackets) return ends.pageDone;
    return remaining <= 0;
}

bool IOThreadJob::CancelRequested() const
{
    KqCriticalSectionLock lock(&item->csJob);
    return item->blCancel.load() != 0;
}

CExtPipe *IOThreadJob::SidePipe() const
{
    // Even counts are front sides. OnEndOfFile advances the counter only after it has written the
    // side's packets, so they still reach the right pipe.
    if (modes.eofDuplex) return sideCounter % 2 == 0 ? front : rear;
    if (modes.trelix) return trelix.rear ? rear : front;
    return front;
}
