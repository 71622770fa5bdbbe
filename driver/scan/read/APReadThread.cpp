#include "driver/scan/read/APReadThread.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/core/KQDrvThreadType.h"
#include "driver/core/kqobj.h"
#include "driver/core/log/dbg.h"
#include "driver/image/KQJFIFWriter.h"
#include "driver/models/CScanner.h"
#include "driver/models/ScanMode.h"
#include "driver/scan/read/APReadPage.h"
#include "driver/scan/read/StatusList.h"

namespace {

constexpr uint32_t kMaxJfifDimension = 0xFFFF;
// The most lines of one JFIF stream the image library's strip-wise encoder
// writes: 0xFF80, the largest multiple of 128 that a frame's 16-bit height
// holds.
constexpr uint32_t kMaxEncodedStreamLines = 65408;

bool IsJpegMode(uint32_t mode)
{
    const uint32_t t = scanmode::TransferByte(mode);
    return t >= 3 && t <= 6;
}

// The image format flag of the application's mode, as the device's own
// processing would report it.
uint32_t ModeFormatFlag(const SCANPARAMETER_UNION &ap)
{
    switch (scanmode::BaseMode(ap.ScanMode)) {
    case 0:
    case 3: return 1;
    case 1: return 2;
    case 5: return 4;
    case 2: return ap.BitsPerPixel == 4 ? 8 : ap.BitsPerPixel == 8 ? 16 : ap.BitsPerPixel == 16 ? 32 : 0;
    case 4:
        switch (ap.BitsPerPixel) {
        case 8: return 64;
        case 24: return 128;
        case 32: return 256;
        case 48: return 512;
        default: return 0;
        }
    default: return 0;
    }
}

void SetUp(ApReadPage &page)
{
    CScannerManagerScannerItem *item = page.item;
    CScanner &scanner = *item->pScanner;
    scanner.GetAPScanParameter(&page.ap);
    scanner.GetNewScanParameter(&page.dev);
    page.blSizeChanging = scanner.GetHWProcessMayDeform();
    page.blUseJFIFWriter = !(!scanner.GetFeature(kFeature67_IgnoreStripForm) &&
                             (scanner.Inquiry().Byte(inquiry::kJpegStripForm) & 0x03) == 1 &&
                             item->blJpegDecodeForProcess && item->blJpegReEncode);
    // The JPEG encode thread hands over finished JFIF streams of at most
    // one chunk's lines each: a longer page comes as several streams one
    // after the other, which the writer cannot join into one (its frame
    // holds 16-bit sizes). They go to the application as they come.
    const bool encoded = (item->blJpegDecodeForProcess || item->blJpegReEncode) && !item->blJpegDecodeOnly;
    if (encoded && page.ap.LineNum > kMaxEncodedStreamLines) page.blUseJFIFWriter = false;
    if (!scanner.GetHWProcessGiven()) item->dwImageInfoScanMode |= ModeFormatFlag(page.ap);
    const uint32_t t = scanmode::TransferByte(page.ap.ScanMode);
    page.blCompressed = scanmode::IsCompressedTransfer(page.ap.ScanMode);
    page.blJpegStream = IsJpegMode(page.ap.ScanMode) && page.blUseJFIFWriter;
    page.blJbig = t == 7;
    if (t >= 3 && t <= 7 && page.blUseJFIFWriter) {
        KQJFIFFree(&item->JFIFState);
        item->JFIFState.iWidth = static_cast<int32_t>(std::min(page.ap.PixelNum, kMaxJfifDimension));
        item->JFIFState.iHeight = static_cast<int32_t>(std::min(page.ap.LineNum, kMaxJfifDimension));
    }
    page.blUnbounded = page.ap.LineNum == 0xFFFFFFFF;
    page.qwRemaining = page.blUnbounded ? UINT64_MAX : uint64_t{page.ap.LineNum} * page.ap.BytesPerLine;
}

// A page partly delivered before an end-of-file mark owes only its rest.
// False when nothing is left to read.
bool TakeCarryOver(ApReadPage &page)
{
    CScannerManagerScannerItem *item = page.item;
    if (!item->blCarryPending || page.blUnbounded) return true;
    if (page.dev.LineNum < item->dwCarryLines) {
        DbgPrintf(1, " *** EOF Wrong remain lines, EOF offset line = %d", static_cast<int>(item->dwCarryLines));
        TakeCallbackResult(page, ErrorOnlyCall(page, KQ_ERR_UNKNOWN));
        return false;
    }
    const uint64_t left = page.ap.LineNum > item->dwCarryLines ? page.ap.LineNum - item->dwCarryLines : 0;
    page.qwRemaining = left * page.ap.BytesPerLine;
    if (page.qwRemaining != 0) return true;
    DbgPrintf(1, " *** EOF remain lines = 0, set EOP!");
    item->dwImageInfoHeight = item->dwImageInfoSize = 0;
    if (!page.blCompressed && !page.blSizeChanging) {
        item->dwImageInfoWidth = page.ap.PixelNum;
        item->dwImageInfoBytesPerLine = page.ap.BytesPerLine;
    }
    item->blCarryPending = 0;
    item->dwCarryLines = item->dwCarryLastLines = 0;
    AnalyzeStatusToList(0, 0, 1, 0, 0, &item->StatusList);
    ApDelivery d;
    d.blEOP = 1;
    TakeCallbackResult(page, CallApplication(page, nullptr, 0, 0, item->dwImageInfoWidth, &item->StatusList, &d, 0, 0));
    return false;
}

uint32_t ReadSizeOf(const ApReadPage &page)
{
    const CScannerManagerScannerItem *item = page.item;
    uint64_t size = page.blWholePage ? page.qwRemaining : item->dwAPReadSize;
    if (size == 0 || size > item->dwAPBufferSize) size = item->dwAPBufferSize;
    return static_cast<uint32_t>(size);
}

void CountContinuousPage(CScannerManagerScannerItem *item)
{
    KqCriticalSectionLock lock(&item->csJob);
    ++item->dwPagesStarted;
}

// The height field of the JBIG header, bytes 8 to 11 of the page's stream
// (big-endian), gets the page's height: of those bytes the ones this
// delivery holds, whatever the block size, so a first block shorter than
// the header neither leaves the field out nor moves it into the image data.
void WriteJbigHeight(ApReadPage &page, uint8_t *data, uint32_t size)
{
    constexpr uint64_t kHeightField = 8;
    const uint32_t height = page.item->dwImageInfoHeight;
    const uint64_t at = page.qwJbigDelivered;
    for (uint64_t k = 0; k < 4; ++k) {
        const uint64_t pos = kHeightField + k;
        if (pos >= at && pos < at + size) data[pos - at] = static_cast<uint8_t>(height >> (8 * (3 - k)));
    }
    page.qwJbigDelivered += size;
}

void Deliver(ApReadPage &page, READSCAN_PARAM &read, const ApDelivery &d, long status, long message)
{
    CScannerManagerScannerItem *item = page.item;
    const bool end = d.blEOP || d.blEOF || d.blEOS;
    if (page.blJpegStream) {
        DeliverJfif(page, read, d, status, message);
        if (end && item->blContinuousScan && !page.blWriterFailed) CountContinuousPage(item);
        return;
    }
    if (page.blJbig) WriteJbigHeight(page, read.pBuffer, d.dwSize);
    if (DbgLevelOn(3)) AppendDebugRawFile(item->szAPRawFrontName, read.pBuffer, d.dwSize);
    TakeCallbackResult(page, CallApplication(page, read.pBuffer, d.dwSize, d.lLines, d.lPixels, &item->StatusList, &d,
                                             status, message));
    NoteHandedBytes(item, read.pBuffer, d.dwSize);
    if (item->blContinuousScan && (page.blCompressed ? true : (d.blEOP || d.blEOS))) CountContinuousPage(item);
}

// The code a read that returned 0 stopped for: a message, or a status
// that ends the page's reads.
void TakeStopCode(ApReadPage &page, READSCAN_PARAM &read)
{
    bool isMessage = false;
    long code = 0;
    GetLastStatusCode(page.item, &isMessage, &code);
    if (isMessage) {
        read.lMessageLong = code;
        if (page.blCompressed) page.lKeptMessage = code;
    } else if (code != 0) {
        read.lStatusLong = code;
        page.blStatusPending = true;
    }
}

// A page that its size ended before its end mark came: the packets up to
// the mark hold no more of the page, but the mark itself, and a message or
// a status on them, belong to its last call.
void TakePageTail(ApReadPage &page, READSCAN_PARAM &read, ApDelivery &d)
{
    READSCAN_PARAM tail{};
    if (ReadScanPageTail(page.item, &tail) == 0) TakeStopCode(page, tail);
    if (tail.blEOS) {
        page.blEOSSeen = true;
        d.blEOS = 1;
    }
    // An end-of-file mark right after a complete page is that page's own
    // end (the sides of the end-of-file duplex mode end so): the page ends
    // as any complete page does, with no carry-over to announce.
    if (read.lMessageLong == 0) read.lMessageLong = tail.lMessageLong;
    if (read.lStatusLong == 0) read.lStatusLong = tail.lStatusLong;
    page.blEndSeen = true;
}

bool PageGoesOn(const ApReadPage &page)
{
    return !page.blStop && !page.blPageDone && !page.blStatusPending && !page.blWriterFailed;
}

void ReadPage(ApReadPage &page)
{
    CScannerManagerScannerItem *item = page.item;
    page.blWholePage = item->dwAPReadSize == 0;
    if (!TakeCarryOver(page)) return;
    page.dwReadSize = ReadSizeOf(page);
    if (item->pAPBuffer == nullptr || page.dwReadSize == 0) {
        TakeCallbackResult(page, ErrorOnlyCall(page, KQ_ERR_NO_MEMORY));
        return;
    }
    while (PageGoesOn(page)) {
        if (item->blStopAPThread.load() != 0) {
            page.blStop = true;
            break;
        }
        if (page.blWholePage) page.dwReadSize = ReadSizeOf(page);
        READSCAN_PARAM read{item->pAPBuffer, nullptr, page.dwReadSize, 0, 0, 0, 0, 0, 0};
        if (ReadScanInternal(item, &read) == 0) TakeStopCode(page, read);
        ApDelivery d = AccountRead(page, read);
        if (page.blPageDone && !page.blEndSeen && !page.blStatusPending) TakePageTail(page, read, d);
        AnalyzeStatusToList(read.lStatusLong, read.lMessageLong, d.blEOP, d.blEOF, d.blEOS, &item->StatusList);
        Deliver(page, read, d, read.lStatusLong, read.lMessageLong);
    }
}

}  // namespace

void *APReadThread(void *record)
{
    auto *item = static_cast<CScannerManagerScannerItem *>(record);
    DbgNewThread(GetCurrentKqThreadId());
    DbgPrintf(1, " *** AP thread start!");
    if (item->pCallBack == nullptr) {
        DbgPrintf(1, " *** CallBackFunc is NULL!");
    } else {
        ApReadPage page;
        page.item = item;
        SetUp(page);
        ReadPage(page);
        KQJFIFFree(&item->JFIFState);
        if (page.blStop) DbgPrintf(1, " AP call exit!!");
    }
    DbgPrintf(1, " *** AP thread end!");
    DbgDelThread(GetCurrentKqThreadId());
    return nullptr;
}
