// The page stage machine of the read side: front pages (stage 0 reads the
// front headers, 1 ends the page) and the rear page of a two-pipe duplex
// sheet (4 reads the rear, 5 ends it), with the duplex multi-feed that a
// front page forwards to its rear page.
#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/core/log/dbg.h"
#include "driver/models/CScanner.h"
#include "driver/models/ScanMethod.h"
#include "driver/scan/pipe/CExtPipe.h"
#include "driver/scan/pipe/ReadPacket.h"
#include "driver/scan/read/ReadSide.h"

namespace {

enum : uint32_t { kStageFront = 0, kStageFrontEnded = 1, kStageRear = 4, kStageRearEnded = 5 };

struct PageScan {
    CScannerManagerScannerItem *item;
    bool twoPipeDuplex;  // device ScanMethod 4 and no interleaved pipes
    DeviceDuplexMultiFeedStyle style;
};

void Forward(CScannerManagerScannerItem *item, bool asMessage, int32_t code, uint32_t size)
{
    // With separate rear packets (EOF and Trelix duplex modes) the rear
    // page reads its own headers and gets the condition with its own
    // release unit: counting bytes to a forward point there would read
    // headers as image bytes.
    if (item->blRearPackets) return;
    item->blForwardRaise = 1;
    item->blForwardRaiseAsMessage = asMessage ? 1 : 0;
    item->lForwardRaiseCode = code;
    item->dwForwardOffset = item->dwFrontPageBytes + size;
}

// Reads a header of the side into the read state; false for a status or a
// header that did not come. endStage follows an end packet.
bool TakeHeader(const PageScan &s, CExtPipe *pipe, uint32_t side, const char *prefix, uint32_t endStage)
{
    CScannerManagerScannerItem *item = s.item;
    const bool wait = item->dwAPReadSize != 0 || item->blFirstRead;
    item->blFirstRead = 0;
    PipePacketHeader h{};
    if (!ReadHeader(item, pipe, &h, wait)) {
        if (wait) return false;
        item->blNotEnoughData = 1;
        return false;
    }
    LogHeader(prefix, h);
    item->dwLastPacketSize = h.dwSize;
    if (h.dwPacketType == PipePacket_ReleaseUnit) {
        // The page had no end packet (the pipeline ended without one): the
        // page ends here, and the page end takes this packet with whatever
        // it carries, so it never waits for one that was read already.
        HoldReleaseUnit(item, side, h);
        item->dwPacketBytesLeft = 0;
        item->dwPacketType = PipePacket_EOP;
        item->ReadStage = endStage;
        if (h.lStatusLong == 0) return true;
        item->lLastStatus = h.lStatusLong;
        return false;
    }
    if (h.lMessageStatusLong != 0) {
        item->blMessagePending = 1;
        item->lPendingMessage = h.lMessageStatusLong;
        if (s.twoPipeDuplex && h.lMessageStatusLong == KQ_ERR_MULTIFEED &&
            (s.style == DuplexMultiFeedBothPages || s.style == DuplexMultiFeedToRearPage)) {
            DbgPrintf(1, " Get Multi Feed Message: Forward multi feed message to rear");
            Forward(item, true, h.lMessageStatusLong, h.dwSize);
            if (s.style == DuplexMultiFeedToRearPage) {
                DbgPrintf(1, " Get Multi Feed Message: Reset front message");
                item->blMessagePending = 0;
                item->lPendingMessage = 0;
                item->blNotEnoughData = 0;
            }
        }
    }
    if (h.lStatusLong != 0) {
        if (s.twoPipeDuplex && h.lStatusLong == KQ_ERR_MULTIFEED && s.style == DuplexMultiFeedToRearPage) {
            DbgPrintf(1, " Get Multi Feed error : Forward multi feed error to rear");
            Forward(item, false, h.lStatusLong, h.dwSize);
        } else {
            item->lLastStatus = h.lStatusLong;
            // Whatever the packet carries is dropped with the rest of the page.
            item->dwPacketBytesLeft = h.dwSize;
            return false;
        }
    }
    switch (h.dwPacketType) {
    case PipePacket_ImageInfo: item->dwPacketBytesLeft = 0; return TakeImageInfo(item, pipe, h.dwSize);
    case PipePacket_MICR: item->dwPacketBytesLeft = 0; return TakeMicr(item, pipe, h.dwSize);
    default: break;
    }
    if (s.twoPipeDuplex) item->dwFrontPageBytes += h.dwSize;
    item->dwPacketType = static_cast<uint8_t>(h.dwPacketType);
    item->dwPacketBytesLeft = h.dwSize;
    item->bReadADFStatus = h.bADFStatus;
    if (h.dwPacketType == PipePacket_EOF || h.dwPacketType == PipePacket_EOS || h.dwPacketType == PipePacket_EOP) {
        item->ReadStage = endStage;
        pipe->DecreasePageCount();
    }
    return true;
}

void EndOfSide(CScannerManagerScannerItem *item, uint32_t next)
{
    item->dwPacketBytesLeft = 0;
    item->dwPrevPacketType = 0;
    item->dwPacketType = PipePacket_EOP;
    item->blEOPPadding = 1;
    item->ReadStage = next;
}

// The rear page: the bytes of a header-less rear pipe, or (separate rear
// packets) the rear pipe's own headers.
bool RearPage(const PageScan &s)
{
    CScannerManagerScannerItem *item = s.item;
    CExtPipe *rear = item->pReadPipe[JobSide_Rear];
    item->pRearSource = nullptr;
    item->pFrontSource = rear;
    if (item->blForwardRaise && item->dwForwardRaiseCount == 0) {
        item->dwForwardRaiseCount = 1;
        // A forward point past the front page's bytes cannot be reached.
        const uint32_t offset = item->dwForwardOffset < item->dwFrontPageBytes ? item->dwForwardOffset
                                                                               : item->dwFrontPageBytes;
        item->dwPacketBytesLeft = offset;
        item->dwFrontPageBytes -= offset;
        DbgPrintf(1, " Raise Forwarded message/status (1st time) : Not send error");
        return true;
    }
    if (item->blForwardRaise) {
        item->dwPacketBytesLeft = item->dwFrontPageBytes;
        bool result = true;
        if (item->blForwardRaiseAsMessage) {
            DbgPrintf(1, " Raise forwarded message (2nd time) : set message");
            item->blMessagePending = 1;
            item->lPendingMessage = item->lForwardRaiseCode;
        } else {
            DbgPrintf(1, " Raise forwarded status (2nd time) : set status");
            item->lLastStatus = item->lForwardRaiseCode;
            result = false;
        }
        item->blForwardRaise = 0;
        item->dwFrontPageBytes = 0;
        ++item->dwForwardRaiseCount;
        return result;
    }
    if (!item->blRearPackets) {
        item->ReadStage = kStageRearEnded;
        item->dwPacketBytesLeft = item->dwFrontPageBytes;
        item->dwFrontPageBytes = 0;
        return true;
    }
    return TakeHeader(s, rear, JobSide_Rear, " (Rear)", kStageRearEnded);
}

}  // namespace

bool GetImageToBufferPageScan(CScannerManagerScannerItem *item)
{
    DbgPrintf(1, "=>GetImageToBufferPageScan");
    SCANPARAMETER_UNION dev;
    item->pScanner->GetNewScanParameter(&dev);
    const PageScan s{item, dev.ScanMethod == scanmethod::kFeederDuplex && !item->blInterleavedDuplex,
                     item->pScanner->GetDuplexMultiFeedStyle()};
    item->dwPrevPacketType = item->dwPacketType;
    bool result = true;
    switch (item->ReadStage) {
    case kStageFront:
        result = TakeHeader(s, item->pReadPipe[JobSide_Front], JobSide_Front, " (Front)", kStageFrontEnded);
        break;
    case kStageFrontEnded: EndOfSide(item, s.twoPipeDuplex ? kStageRear : kStageFront); break;
    case kStageRear: result = RearPage(s); break;
    case kStageRearEnded: EndOfSide(item, kStageFront); break;
    default:
        // Stages 2 and 3 belong to continuous scans: nothing more of the page.
        EndOfSide(item, kStageFront);
        break;
    }
    DbgPrintf(1, "<=GetImageToBufferPageScan Ret=%d", result);
    return result;
}
