// Device JPEG strips of a page joined into one JFIF stream for the
// application: the strips are gathered read by read, and at the page's end
// the finished stream goes out in read-size chunks.
#include <climits>

#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/core/log/dbg.h"
#include "driver/image/KQJFIFWriter.h"
#include "driver/scan/read/APReadPage.h"
#include "driver/scan/read/ScanParameterBits.h"
#include "driver/scan/read/StatusList.h"

namespace {

// The writer takes the header of the page's first strip from the first
// block it is given, and walks at most 1020 bytes of it: reads of a small
// block size are gathered until they are well past that.
constexpr size_t kFirstStripBytes = 4096;

void WriterFailed(ApReadPage &page, long result)
{
    const long code = AnalyzeKQJFIFWriterErr(result);
    DbgPrintf(1, " ****** KQJFIFRet has error = %d", static_cast<int>(code));
    page.blWriterFailed = true;
    TakeCallbackResult(page, ErrorOnlyCall(page, code));
}

void FillImageFacts(ApReadPage &page, _JFIF &j)
{
    const CScannerManagerScannerItem *item = page.item;
    j.iBitsPerPixel = page.ap.BitsPerPixel;
    if (item->dwImageInfoWidth != 0) j.iWidth = static_cast<int32_t>(item->dwImageInfoWidth);
    if (item->dwImageInfoHeight != 0) j.iHeight = static_cast<int32_t>(item->dwImageInfoHeight);
    j.iXResolution = page.ap.XRes;
    j.iYResolution = page.ap.YRes;
    j.iSampling = JfifSamplingOf(page.ap.ScanMode);
    j.pLumaQuant = page.item->bQuantTableY;
    j.pChromaQuant = page.item->bQuantTableC;
}

// The stream in chunks of the read size; the last one carries the page's
// codes, lines and pixels.
void DeliverStream(ApReadPage &page, const ApDelivery &d, long status, long message)
{
    CScannerManagerScannerItem *item = page.item;
    uint8_t *data = item->JFIFState.pJFIFData;
    uint64_t left = static_cast<uint64_t>(item->JFIFState.iJFIFLength);
    STATUSLIST empty;
    while (left > page.dwReadSize && !page.blStop) {
        AnalyzeStatusToList(0, 0, 0, 0, 0, &empty);
        TakeCallbackResult(page, CallApplication(page, data, page.dwReadSize, -1, -1, &empty, nullptr, 0, 0));
        data += page.dwReadSize;
        left -= page.dwReadSize;
    }
    if (page.blStop) return;
    TakeCallbackResult(page, CallApplication(page, data, static_cast<uint32_t>(left), d.lLines, d.lPixels,
                                             &item->StatusList, &d, status, message));
}

long WriteStrip(_JFIF &j, const uint8_t *data, size_t size)
{
    DbgPrintf(1, " *** Write to KQJFIF size=%d", static_cast<int>(size));
    const long result = size > INT32_MAX ? -1 : KQJFIFWrite(&j, data, static_cast<int32_t>(size), 0);
    DbgPrintf(1, " *** KQJFIFRet=%d", static_cast<int>(result));
    return result;
}

// One read's bytes into the page's stream; 1, or the writer's failure.
long AppendToStream(ApReadPage &page, const uint8_t *data, uint32_t size, bool end)
{
    _JFIF &j = page.item->JFIFState;
    const bool first = j.iJFIFLength == 0;
    if (!first || (page.jfifHead.empty() && size >= kFirstStripBytes)) return size != 0 ? WriteStrip(j, data, size) : 1;
    page.jfifHead.insert(page.jfifHead.end(), data, data + size);
    if (page.jfifHead.size() < kFirstStripBytes && !end) return 1;
    const long result = page.jfifHead.empty() ? 1 : WriteStrip(j, page.jfifHead.data(), page.jfifHead.size());
    page.jfifHead.clear();
    return result;
}

}  // namespace

void DeliverJfif(ApReadPage &page, READSCAN_PARAM &read, const ApDelivery &d, long status, long message)
{
    CScannerManagerScannerItem *item = page.item;
    _JFIF &j = item->JFIFState;
    const bool end = d.blEOP || d.blEOF || d.blEOS;
    if (!end && status != 0) {
        DbgPrintf(1, " *** CallBack --> Has error lStatus=%ld", status);
        TakeCallbackResult(page, CallApplication(page, nullptr, 0, 0, 0, &item->StatusList, &d, status, message));
        return;
    }
    const long appended = AppendToStream(page, read.pBuffer, read.dwEffectiveSize, end);
    if (appended != 1) return WriterFailed(page, appended);
    if (!end) return;
    FillImageFacts(page, j);
    const long finished = KQJFIFWrite(&j, nullptr, 0, 1);
    if (finished != 1) return WriterFailed(page, finished);
    if (DbgLevelOn(3)) AppendDebugRawFile(item->szAPRawFrontName, j.pJFIFData, static_cast<uint32_t>(j.iJFIFLength));
    if (page.lKeptMessage != 0)
        AnalyzeStatusToList(status, page.lKeptMessage, d.blEOP, d.blEOF, d.blEOS, &item->StatusList);
    item->dwImageInfoSize = static_cast<uint32_t>(j.iJFIFLength);
    DeliverStream(page, d, status, message != 0 ? message : page.lKeptMessage);
}
