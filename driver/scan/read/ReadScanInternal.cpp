// One buffer fill of the read side: image bytes from the read pipes as the
// stage machines find them, then padding once the page has ended. Nothing
// is ever written past dwBufferSize bytes of either buffer.
#include <algorithm>
#include <cstring>

#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/core/log/dbg.h"
#include "driver/core/test_seams.h"
#include "driver/models/CScanner.h"
#include "driver/models/ScanMethod.h"
#include "driver/scan/pipe/CExtPipe.h"
#include "driver/scan/pipe/ReadPacket.h"
#include "driver/scan/read/ReadSide.h"

namespace {

constexpr uint32_t kUnknownExtent = UINT32_MAX;

// An address as the read side's lines show it: its low 32 bits, as the
// pipes show theirs (the lines' formats take 32-bit numbers).
unsigned LogAddress(const void *p) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)); }

// Where the bytes of a read go: the front side, the rear side, or both.
struct ReadTarget {
    uint8_t *front;  // null: the front bytes are skipped
    uint8_t *rear;   // null: there is no rear side
    uint32_t size;
    uint32_t filled = 0;
    // The request's buffer, whichever side writes into it: bytes of it from
    // nonZero on are zero (kUnknownExtent: nothing is known).
    const uint8_t *tracked = nullptr;
    uint32_t nonZero = kUnknownExtent;

    uint32_t Rest() const { return size - filled; }
    void Wrote(uint32_t end) { nonZero = nonZero == kUnknownExtent ? nonZero : std::max(nonZero, end); }
};

// The rear of a two-sided continuous job has pages of its own (see
// TwoSidedContinuous): a read takes one side, never both into one buffer.
// Only a rear-only application page of an interleaved job reads the rear
// bytes beside the front packets, whose own bytes are skipped.
ReadTarget TargetOf(const CScannerManagerScannerItem *item, const READSCAN_PARAM *request)
{
    ReadTarget t{request->pBuffer, nullptr, request->dwBufferSize};
    t.tracked = request->pBuffer;
    if (t.tracked != nullptr && t.tracked == item->pZeroTracked) t.nonZero = item->dwNonZeroBytes;
    if (!RearBesideFront(item)) return t;
    t.rear = request->pBufferRear != nullptr ? request->pBufferRear : request->pBuffer;
    t.front = nullptr;
    return t;
}

// Zeroes the rest of a side's buffer: of the tracked buffer only the part
// that may hold other than zeros.
void ZeroSide(ReadTarget &t, uint8_t *buffer)
{
    uint32_t end = t.size;
    if (buffer == t.tracked && !kq::seams::zeroWholeReadRest.load(std::memory_order_relaxed))
        end = std::min(end, std::max(t.nonZero, t.filled));
    std::memset(buffer + t.filled, 0, end - t.filled);
}

void ZeroRest(ReadTarget &t)
{
    if (t.Rest() == 0) return;
    DbgPrintf(1, "ReadScanInternal : Do useless data padding to AP buffer size = %d", static_cast<int>(t.Rest()));
    if (t.front != nullptr) ZeroSide(t, t.front);
    if (t.rear != nullptr && t.rear != t.front) ZeroSide(t, t.rear);
    // What lies past the read's size was left as it was.
    if (t.nonZero <= t.size) t.nonZero = t.filled;
    t.filled = t.size;
}

void PadRest(const CScannerManagerScannerItem *item, ReadTarget &t)
{
    DbgPrintf(1, "ReadScanInternal : EOP padding to AP buffer size = %d", static_cast<int>(t.Rest()));
    const uint8_t *frontColour = item->bPaddingValue + (item->blRearPage ? 3 : 0);
    const uint8_t *rearColour = item->bPaddingValue + 3;
    const uint64_t at = item->qwPageBytesRead + t.filled;
    if (t.rear != nullptr)
        EOPPadding(item, t.rear + t.filled, t.Rest(), rearColour[0], rearColour[1], rearColour[2], at);
    if (t.front != nullptr)
        EOPPadding(item, t.front + t.filled, t.Rest(), frontColour[0], frontColour[1], frontColour[2], at);
    t.Wrote(t.size);
    t.filled = t.size;
}

bool CopyFromPipes(CScannerManagerScannerItem *item, ReadTarget &t, READSCAN_PARAM *request)
{
    const uint32_t n = t.Rest() < item->dwPacketBytesLeft ? t.Rest() : item->dwPacketBytesLeft;
    DbgPrintf(1, "ReadScanInternal : Copy from pipe to AP buffer size = %d", static_cast<int>(n));
    if (t.rear != nullptr && !ReadFromPipe(item, item->pRearSource, n, t.rear + t.filled)) return false;
    if (!ReadFromPipe(item, item->pFrontSource, n, t.front != nullptr ? t.front + t.filled : nullptr)) return false;
    item->dwPacketBytesLeft -= n;
    request->dwEffectiveSize += n;
    t.filled += n;
    t.Wrote(t.filled);
    return true;
}

// Runs the stage machine for the next header and notes a page end.
bool NextPacket(CScannerManagerScannerItem *item, ReadTarget &t, READSCAN_PARAM *request)
{
    DbgPrintf(1, "=>GetImageToBuffer");
    // The rear page of a two-sided continuous job without rear packets is
    // read as the rear page of a two-pipe job.
    const bool continuous = item->blContinuousScan && !(item->blRearPage && !RearHasPackets(item));
    const bool result = continuous ? GetImageToBufferContinuousScan(item) : GetImageToBufferPageScan(item);
    DbgPrintf(1, "<=GetImageToBuffer Ret=%d", result);
    const uint8_t before = item->dwPrevPacketType, after = item->dwPacketType;
    if (before == PipePacket_EOP) {
        if (after == PipePacket_Image) request->dwEffectiveSize = 0;
    } else if (before == PipePacket_Image &&
               (after == PipePacket_EOF || after == PipePacket_EOS || after == PipePacket_EOP)) {
        if (after == PipePacket_EOF) request->blEOF = 1;
        if (after == PipePacket_EOS) request->blEOS = 1;
        if (after == PipePacket_EOP) request->blEOP = 1;
        if (item->blContinuousScan || item->blPageSizeUnknown)
            ZeroRest(t);
        else
            item->blEOPPadding = 1;
    }
    return result;
}

// A message that came with this read's headers is the read's message.
int TakePendingMessage(CScannerManagerScannerItem *item, READSCAN_PARAM *request, int result)
{
    if (!item->blMessagePending) return result;
    DbgPrintf(1, "ReadScanInternal : Have Message = %d", static_cast<int>(item->lPendingMessage));
    item->blMessagePending = 0;
    item->lLastMessage = item->lPendingMessage;
    request->lMessageLong = item->lPendingMessage;
    return 0;
}

// The stages in which the page machine still reads the side's own headers.
bool ReadsHeaders(const CScannerManagerScannerItem *item)
{
    if (item->ReadStage == 0) return true;
    return item->ReadStage == 4 && item->blRearPackets && !item->blForwardRaise;
}

void LogOutputs(const READSCAN_PARAM *r, int result)
{
    if (!DbgLevelOn(1)) return;
    DbgPrintf(1, "ReadScanInternal : ->dwEffectiveSize = %d", static_cast<int>(r->dwEffectiveSize));
    DbgPrintf(1, "ReadScanInternal : ->blEOP = %d", static_cast<int>(r->blEOP));
    DbgPrintf(1, "ReadScanInternal : ->blEOF = %d", static_cast<int>(r->blEOF));
    DbgPrintf(1, "ReadScanInternal : ->blEOS = %d", static_cast<int>(r->blEOS));
    DbgPrintf(1, "ReadScanInternal : ->lStatusLong = %ld", static_cast<long>(r->lStatusLong));
    DbgPrintf(1, "ReadScanInternal : ->lMessageLong = %ld", static_cast<long>(r->lMessageLong));
    DbgPrintf(1, "<= ReadScanInternal ret=%d", result);
}

}  // namespace

bool TwoSidedContinuous(const CScannerManagerScannerItem *item)
{
    return item->blContinuousScan && item->blDuplex && !item->blRearOnly;
}

bool RearHasPackets(const CScannerManagerScannerItem *item) { return item->blRearPackets != 0; }

bool RearBesideFront(const CScannerManagerScannerItem *item) { return item->blInterleavedDuplex && item->blRearOnly; }

int ReadScanInternal(CScannerManagerScannerItem *item, READSCAN_PARAM *request)
{
    DbgPrintf(1, "=> ReadScanInternal");
    DbgPrintf(1, "ReadScanInternal: ->pBuffer=%x", LogAddress(request->pBuffer));
    DbgPrintf(1, "ReadScanInternal: ->pBufferRear=%x", LogAddress(request->pBufferRear));
    DbgPrintf(1, "ReadScanInternal: ->dwBufferSize=%d", static_cast<int>(request->dwBufferSize));
    request->dwEffectiveSize = request->blEOP = request->blEOF = request->blEOS = 0;
    request->lStatusLong = request->lMessageLong = 0;
    item->blFirstRead = 1;
    ReadTarget t = TargetOf(item, request);

    SCANPARAMETER_UNION ap;
    item->pScanner->GetAPScanParameter(&ap);
    const bool feeder = scanmethod::IsSheetFeeder(ap.ScanMethod);
    const bool noPaper = feeder && (item->bReadADFStatus & 0x01) == 0;

    int result = item->lLastStatus != 0 ? 0 : 1;
    while (result == 1 && t.filled < t.size) {
        if (item->blEOPPadding)
            PadRest(item, t);
        else if (noPaper)
            ZeroRest(t);
        else if (item->dwPacketBytesLeft != 0)
            result = CopyFromPipes(item, t, request) ? 1 : 0;
        else
            result = NextPacket(item, t, request) ? 1 : 0;
    }
    if (item->blNotEnoughData) {
        DbgPrintf(1, "Not enought data!!");
        item->blNotEnoughData = 0;
        result = 1;
    }
    if (t.filled < t.size) ZeroRest(t);
    item->pZeroTracked = t.tracked;
    item->dwNonZeroBytes = t.nonZero;
    item->qwPageBytesRead += t.size;
    result = TakePendingMessage(item, request, result);
    LogOutputs(request, result);
    return result;
}

void TrackZeroedBuffer(CScannerManagerScannerItem *item, const uint8_t *buffer)
{
    item->pZeroTracked = buffer;
    item->dwNonZeroBytes = 0;
}

void NoteHandedBytes(CScannerManagerScannerItem *item, const uint8_t *buffer, uint32_t size)
{
    if (buffer != nullptr && buffer == item->pZeroTracked) item->dwNonZeroBytes = std::max(item->dwNonZeroBytes, size);
}

int ReadScanPageTail(CScannerManagerScannerItem *item, READSCAN_PARAM *request)
{
    DbgPrintf(1, "=> ReadScanPageTail");
    request->dwEffectiveSize = request->blEOP = request->blEOF = request->blEOS = 0;
    request->lStatusLong = request->lMessageLong = 0;
    ReadTarget none{nullptr, nullptr, 0};
    int result = item->lLastStatus != 0 ? 0 : 1;
    // Only the side's own headers end it: a header-less rear page has
    // nothing more to say, and a continuous stream goes on into the next.
    while (result == 1 && !item->blContinuousScan && ReadsHeaders(item)) {
        if (item->dwPacketBytesLeft != 0) {
            DbgPrintf(1, "ReadScanPageTail : Skip %d bytes past the page", static_cast<int>(item->dwPacketBytesLeft));
            if (!ReadFromPipe(item, item->pFrontSource, item->dwPacketBytesLeft, nullptr) ||
                (RearBesideFront(item) && !ReadFromPipe(item, item->pRearSource, item->dwPacketBytesLeft, nullptr)))
                result = 0;
            item->dwPacketBytesLeft = 0;
            continue;
        }
        item->blFirstRead = 1;  // the mark is on its way: wait for it
        result = NextPacket(item, none, request) ? 1 : 0;
    }
    result = TakePendingMessage(item, request, result);
    LogOutputs(request, result);
    return result;
}

void ReadScanWithdrawBuffer(CScannerManagerScannerItem *item)
{
    DbgPrintf(1, "=>ReadScanWithdrawBuffer");
    if (item->dwPacketBytesLeft != 0) {
        DbgPrintf(1, "Skip pipe : Front=%d Rear=%d Size=%d", static_cast<int>(LogAddress(item->pFrontSource)),
                  static_cast<int>(LogAddress(item->pRearSource)), static_cast<int>(item->dwPacketBytesLeft));
        ReadFromPipe(item, item->pFrontSource, item->dwPacketBytesLeft, nullptr);
        if (RearBesideFront(item)) ReadFromPipe(item, item->pRearSource, item->dwPacketBytesLeft, nullptr);
    }
    item->dwPacketBytesLeft = 0;
    DbgPrintf(1, "<=ReadScanWithdrawBuffer");
}
