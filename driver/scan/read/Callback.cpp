// The application's callback as the read thread calls it: every call and
// its result logged, the result acted on.
#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/core/log/dbg.h"
#include "driver/scan/job/JobCancel.h"
#include "driver/scan/read/APReadPage.h"
#include "driver/scan/read/StatusList.h"

namespace {

// As a signed int this is -1, which is how ErrorOnlyCall logs it; it goes with a null data
// pointer, so it must not be taken as a byte count.
constexpr uint32_t kErrorOnlySize = 0xFFFFFFFF;

}  // namespace

// status, message and flags are only logged here: the application learns of them through list
// alone, so list must be filled before the call. flags may be null and then logs as zeros.
int CallApplication(ApReadPage &page, uint8_t *data, uint32_t size, long lines, long pixels, STATUSLIST *list,
                    const ApDelivery *flags, long status, long message)
{
    CScannerManagerScannerItem *item = page.item;
    DbgPrintf(1, " *** CallBack --> dwReceivedSize=%d, lReceivedLines=%ld, lReceivedPixels=%ld", static_cast<int>(size),
              lines, pixels);
    DbgPrintf(1, " *** CallBack --> lStatus=%d, lMessage=%ld, blEOP=%d, blEOF=%d, blEOS=%d", static_cast<int>(status),
              message, flags != nullptr ? flags->blEOP : 0, flags != nullptr ? flags->blEOF : 0,
              flags != nullptr ? flags->blEOS : 0);
    const int result = item->pCallBack(item->dwCallbackContext, item->phAPDevice, data, size, lines, pixels, list);
    DbgPrintf(1, " *** AP return --> lAPRet=%ld", static_cast<long>(result));
    return result;
}

int ErrorOnlyCall(ApReadPage &page, long status)
{
    CScannerManagerScannerItem *item = page.item;
    // The page end (and so KQStopScan) reports the failure too, unless an
    // earlier status is kept already.
    if (item->lLastStatus == 0) item->lLastStatus = static_cast<int32_t>(status);
    // Must come before the callback, which is handed this same list.
    AnalyzeStatusToList(status, 0, 0, 0, 0, &item->StatusList);
    DbgPrintf(1, " *** CallBack --> dwReceivedSize=-1, lReceivedLines=-1, lReceivedPixels=-1");
    const int result = item->pCallBack(item->dwCallbackContext, item->phAPDevice, nullptr, kErrorOnlySize, -1, -1,
                                       &item->StatusList);
    DbgPrintf(1, " *** AP return --> lAPRet=%ld", static_cast<long>(result));
    return result;
}

// Result 0 leaves the page running; blStop is only ever set here, not cleared.
void TakeCallbackResult(ApReadPage &page, int result)
{
    if (result == 1) {
        page.blStop = true;
        // Only result 1 drops what remains: with qwRemaining at 5000, 1 leaves 0, while 2 or 3
        // leaves 5000.
        page.qwRemaining = 0;
    } else if (result == 2) {
        DoCancel(page.item);
        page.blStop = true;
    } else if (result != 0) {
        page.blStop = true;
    }
    // Tested after every result, so even a 0 stops the page once the thread is told to stop.
    if (page.item->blStopAPThread.load() != 0) page.blStop = true;
}
