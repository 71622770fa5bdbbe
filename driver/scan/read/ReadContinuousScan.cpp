// The continuous stage machine of the read side: one stream of pages in the
// front read pipe, each ended by a page mark; every header read blocks.
#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/core/log/dbg.h"
#include "driver/models/CScanner.h"
#include "driver/scan/pipe/CExtPipe.h"
#include "driver/scan/pipe/ReadPacket.h"
#include "driver/scan/read/ReadSide.h"

bool GetImageToBufferContinuousScan(CScannerManagerScannerItem *item)
{
    DbgPrintf(1, "=>GetImageToBufferContinuousScan");
    DbgPrintf(1, "  Continous mode, entry stage=%d", static_cast<int>(item->ReadStage));
    item->dwPrevPacketType = item->dwPacketType;
    // The rear page of a two-sided job whose rear has packets of its own
    // reads them from the rear read pipe.
    const uint32_t side = item->blRearPage && RearHasPackets(item) ? JobSide_Rear : JobSide_Front;
    CExtPipe *pipe = item->pReadPipe[side];
    PipePacketHeader h{};
    if (!ReadHeader(item, pipe, &h)) {
        DbgPrintf(1, "<=GetImageToBufferContinuousScan Ret=%d", 0);
        return false;
    }
    LogHeader("", h);
    bool result = true;
    if (h.lMessageStatusLong != 0) {
        item->blMessagePending = 1;
        item->lPendingMessage = h.lMessageStatusLong;
    }
    if (h.lStatusLong != 0) {
        item->lLastStatus = h.lStatusLong;
        result = false;
    }
    item->blEOPPadding = 0;
    item->dwPacketBytesLeft = h.dwSize;
    // Image information and MICR packets sit between a page's last image
    // packet and its mark: they leave the packet type alone, so that the
    // mark is seen to follow image data and ends the read's page.
    const bool sidePacket = h.dwPacketType == PipePacket_ImageInfo || h.dwPacketType == PipePacket_MICR;
    if (sidePacket)
        item->dwPacketType = item->dwPrevPacketType;
    else
        item->dwPacketType = static_cast<uint8_t>(h.dwPacketType);
    item->bReadADFStatus = h.bADFStatus;
    // A front page whose rear comes as bare bytes: the rear page has as many.
    if (h.dwPacketType == PipePacket_Image && TwoSidedContinuous(item) && !item->blRearPage && !RearHasPackets(item))
        item->dwFrontPageBytes += h.dwSize;
    if (h.dwPacketType == PipePacket_ReleaseUnit && h.blJobFinished) {
        // The pipeline is over: nothing follows. The job end takes the
        // packet; the stream ends here as at a page mark.
        HoldReleaseUnit(item, side, h);
        item->dwPacketType = PipePacket_EOP;
        item->ReadStage = 1;
        DbgPrintf(1, "<=GetImageToBufferContinuousScan Ret=%d", result);
        return result;
    }
    // Page marks, image information and MICR packets are taken in every
    // stage: a page of fewer packets than the stages after a mark still
    // ends at its own mark, and a payload that is no image is never copied.
    switch (h.dwPacketType) {
    case PipePacket_ImageInfo:
        item->dwPacketBytesLeft = 0;
        if (!TakeImageInfo(item, pipe, h.dwSize)) result = false;
        break;
    case PipePacket_MICR:
        item->dwPacketBytesLeft = 0;
        if (!TakeMicr(item, pipe, h.dwSize)) result = false;
        break;
    case PipePacket_EOS:
    case PipePacket_EOP:
        item->ReadStage = 1;
        item->bPageADFStatus = h.bADFStatus;
        pipe->DecreasePageCount();
        break;
    default:
        switch (item->ReadStage) {
        case 0:
            if (h.dwPacketType != PipePacket_Image)
                DbgPrintf(1, "  [Error] Continous image to %d Packet Type", static_cast<int>(h.dwPacketType));
            break;
        case 1: item->ReadStage = item->pScanner->GetFeature(kFeature12_ContinuousReadToLastState) ? 3 : 2; break;
        case 2: item->ReadStage = h.dwPacketType == PipePacket_Image ? 3 : 0; break;
        default: item->ReadStage = 0; break;
        }
        break;
    }
    DbgPrintf(1, "  Continous mode, exit stage=%d", static_cast<int>(item->ReadStage));
    DbgPrintf(1, "<=GetImageToBufferContinuousScan Ret=%d", result);
    return result;
}
