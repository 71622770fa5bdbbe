// Counting the bytes and lines of a page as its reads come in: a page of
// known size owes exactly its bytes (short pages are padded, long ones cut),
// a page of unknown size ends at its end mark.
#include <algorithm>

#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/core/log/dbg.h"
#include "driver/models/CScanner.h"
#include "driver/scan/read/APReadPage.h"
#include "driver/scan/read/ScanParameterBits.h"

namespace {

// The image format flag of a finished raw page.
uint32_t FormatFlagOf(uint32_t mode, uint32_t current)
{
    switch (mode & 0xFFFFFF) {
    case 2: return 16;
    case 4: return 128;
    case 6: return 1024;
    case 7: return 2048;
    default: return current;
    }
}

uint32_t Clip32(uint64_t v) { return v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v); }

void FinishRawPage(ApReadPage &page)
{
    CScannerManagerScannerItem *item = page.item;
    item->dwImageInfoWidth = page.ap.PixelNum;
    item->dwImageInfoBytesPerLine = page.ap.BytesPerLine;
    item->dwImageInfoHeight = Clip32(page.qwPageLines);
    item->dwImageInfoSize = Clip32(page.qwPageBytes);
    item->dwImageInfoScanMode = FormatFlagOf(page.ap.ScanMode, item->dwImageInfoScanMode);
    item->blCarryPending = 0;
    item->dwCarryLines = item->dwCarryLastLines = 0;
}

void StartCarryOver(ApReadPage &page, uint32_t lines)
{
    CScannerManagerScannerItem *item = page.item;
    item->blCarryPending = 1;
    item->dwCarryLines += lines;
    item->dwCarryLastLines = lines;
    page.qwRemaining = 0;
    page.blPageDone = true;
}

// Raw data of a page whose size is known (and of a raw page of unknown
// size once its end mark came): n bytes of the read count, up to what the
// page still owes.
ApDelivery AccountFixed(ApReadPage &page, READSCAN_PARAM &read, bool endMark)
{
    const uint32_t bpl = page.ap.BytesPerLine;
    uint64_t n;
    if (page.blWholePage)
        n = page.blEndSeen ? page.dwReadSize : read.dwEffectiveSize;
    else
        n = read.blEOF ? read.dwEffectiveSize : page.dwReadSize;
    if (endMark && page.blWholePage && n < page.qwRemaining && !page.blUnbounded) {
        // The read padded everything behind the data: the page is whole.
        const uint64_t padded = std::min<uint64_t>(page.qwRemaining, page.dwReadSize);
        DbgPrintf(1, "vvvvvvvvvvvvvvvvvvv Padding raw data...size = %d", static_cast<int>(padded - n));
        n = padded;
    }
    if (!page.blUnbounded) n = std::min(n, page.qwRemaining);
    page.qwPageBytes += n;
    const uint64_t lines = bpl != 0 ? n / bpl : 0;
    page.qwPageLines += lines;
    if (!page.blUnbounded) page.qwRemaining -= n;

    ApDelivery d;
    d.dwSize = static_cast<uint32_t>(n);
    d.lLines = static_cast<long>(lines);
    d.lPixels = page.ap.PixelNum;
    // In the end-of-file duplex mode an end of file is the side's end.
    const bool eofEndsSide = read.blEOF && page.item->blEOFDuplexMode;
    if ((!page.blUnbounded && page.qwRemaining == 0) || (page.blUnbounded && endMark && (!read.blEOF || eofEndsSide))) {
        // An end of file that comes as the page is complete ends it like an
        // end of page: carrying the page over would leave the next page
        // nothing to owe, an empty page before the real one.
        FinishRawPage(page);
        d.blEOP = 1;
        d.blEOS = page.blEOSSeen ? 1 : 0;
        d.blEOF = read.blEOF ? 1 : 0;
        page.blPageDone = true;
    } else if (read.blEOF) {
        d.blEOF = 1;
        // The carried part is every line of the page so far: read in
        // blocks, the end of file may come with the last of several reads
        // (or with none of its bytes).
        StartCarryOver(page, static_cast<uint32_t>(std::min<uint64_t>(page.qwPageLines, UINT32_MAX)));
    }
    return d;
}

// The lines of a compressed page at its end, from the device's facts.
long CompressedLines(const ApReadPage &page)
{
    const CScannerManagerScannerItem *item = page.item;
    const int64_t carried = item->dwCarryLines;
    const int64_t wanted = static_cast<int64_t>(page.ap.LineNum) - carried;
    const int64_t height = item->dwImageInfoHeight;
    if ((page.ap.CtrlMode & kCtrlFixedSize) == 0)
        return static_cast<long>(std::max<int64_t>(0, std::min(height, wanted)));
    return static_cast<long>(std::max<int64_t>(0, wanted));
}

// With size-changing processing, a rotation by 90 or 270 degrees without
// resizing turns the page: width and height are the application's lines
// and pixels.
bool TurnedWithoutResize(const ApReadPage &page)
{
    HWIMAGEPROCPARAMETER_UNION side{};
    page.item->pScanner->GetAPHWImageProcParm(&side, (page.item->dwPagesStarted & 1) != 0 ? 0 : 1);
    return page.blSizeChanging && (side.Rotate == 1 || side.Rotate == 3) && side.ImageWidthResize == 0 &&
           side.ImageHeightResize == 0;
}

ApDelivery AccountUnknown(ApReadPage &page, READSCAN_PARAM &read)
{
    CScannerManagerScannerItem *item = page.item;
    const bool packed = page.blCompressed || page.blSizeChanging;
    // An end-of-file mark that completes the page (the lines carried from
    // before it and the file's height reach the page's lines) ends the page:
    // starting a carry-over there would cut its last read's lines from the
    // next page.
    // So does every end of file of the end-of-file duplex mode, where it
    // marks the end of a side: a page of unknown length ends there.
    const bool eofAsEop = read.blEOF && (item->blEOFDuplexMode ||
                                         uint64_t{item->dwImageInfoHeight} + item->dwCarryLines >= page.ap.LineNum);
    const bool eop = read.blEOP || eofAsEop;
    const bool eof = read.blEOF && !eofAsEop;
    if (!eop && !eof && !read.blEOS) {
        if (!packed) return AccountFixed(page, read, false);
        ApDelivery d;
        d.dwSize = read.dwEffectiveSize;
        page.qwPageBytes += d.dwSize;
        return d;
    }
    if (eof) {
        ApDelivery d;
        d.dwSize = read.dwEffectiveSize;
        d.blEOF = 1;
        uint32_t lines;
        if (page.blCompressed)
            lines = item->dwImageInfoHeight;
        else {
            const uint32_t per = page.blSizeChanging ? item->dwImageInfoWidth : page.ap.BytesPerLine;
            lines = per != 0 ? read.dwEffectiveSize / per : 0;
        }
        // A compressed page's end of file reports the device's facts: its
        // height as the lines and its width as the pixels.
        d.lLines = static_cast<long>(lines);
        d.lPixels = static_cast<long>(page.blCompressed ? item->dwImageInfoWidth : page.ap.PixelNum);
        // Raw lines delivered by earlier reads of the page belong to the
        // carried part too.
        if (!page.blCompressed) {
            page.qwPageLines += lines;
            lines = static_cast<uint32_t>(std::min<uint64_t>(page.qwPageLines, UINT32_MAX));
        }
        StartCarryOver(page, lines);
        return d;
    }
    if (!packed) {
        read.blEOP = eop ? 1 : read.blEOP;
        return AccountFixed(page, read, true);
    }
    ApDelivery d;
    d.dwSize = read.dwEffectiveSize;
    page.qwPageBytes += d.dwSize;
    d.blEOP = eop ? 1 : 0;
    d.blEOS = read.blEOS ? 1 : 0;
    if (page.blCompressed) {
        d.lPixels = item->dwImageInfoWidth;
        d.lLines = CompressedLines(page);
        if ((page.ap.CtrlMode & kCtrlFixedSize) != 0 && TurnedWithoutResize(page)) {
            d.lLines = static_cast<long>(page.ap.PixelNum);
            d.lPixels = static_cast<long>(std::max<int64_t>(0, int64_t{page.ap.LineNum} - item->dwCarryLines));
        }
    } else {
        d.lPixels = item->dwImageInfoWidth;
        d.lLines = item->dwImageInfoHeight;
    }
    item->blCarryPending = 0;
    item->dwCarryLines = item->dwCarryLastLines = 0;
    page.blPageDone = true;
    return d;
}

}  // namespace

ApDelivery AccountRead(ApReadPage &page, READSCAN_PARAM &read)
{
    if (read.blEOS) page.blEOSSeen = true;
    const bool endMark = read.blEOP || read.blEOS;
    ApDelivery d = page.item->blPageSizeUnknown ? AccountUnknown(page, read) : AccountFixed(page, read, endMark);
    if (endMark || read.blEOF) page.blEndSeen = true;
    return d;
}
