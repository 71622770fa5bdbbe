/*
 * Keeps a per-device image of the backing plate and refreshes it when the job's settings no longer
 * match. GetBackgroundToBuffer compares the application's parameters with the keys in the record,
 * and on a mismatch frees the old image, allocates a new one and lets RefreshImage fill it.
 * RefreshImage builds the processing chains, reads the plate with the device's parameters and
 * places each side in the buffer. The keys are stored after that, and the done event is marked
 * last, whether or not the read worked.
 */
#include "driver/scan/setup/BackgroundImage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/core/kq_new.h"
#include "driver/core/log/dbg.h"
#include "driver/image/CImageProcess.h"
#include "driver/image/StageListLog.h"
#include "driver/models/CScanner.h"
#include "driver/models/ScanMethod.h"
#include "driver/models/ScanMode.h"
#include "driver/scan/job/job_buffer.h"
#include "driver/scan/setup/BackgroundPlateRead.h"

namespace {

constexpr uint32_t kRawDumpLevel = 3;

// Indexes into lBackgroundCacheKey; the pixel count is the fifth part of the key and has its own
// field, lBackgroundPixelKey.
enum CacheKey { Key_XRes, Key_ScanMode, Key_ScanMethod, Key_Lines };

bool CacheFits(const CScannerManagerScannerItem *item, const SCANPARAMETER_UNION &ap)
{
    return BackgroundImageMadeFor(item, ap) && !item->blBackgroundStale && !item->blBackgroundFailed;
}

void FreeImage(CScannerManagerScannerItem *item)
{
    JobFree(item->pBackgroundBuffer);
    // The rear pointer points into the front's allocation, so it is only reset and must not be
    // freed by itself.
    item->pBackgroundRear = nullptr;
}

// The chain of a background plan, or none when the plan has no stage. A
// chain that cannot be built fails the read.
bool BuildPlateChain(CScanner &scanner, uint32_t plan, const char *countLine, std::unique_ptr<CImageProcess> *chain)
{
    uint32_t count = 0;
    CImageProcess_InitializeParameter *entries = nullptr;
    scanner.GetImageProcessVariable(plan, &count, &entries);
    // The chain stays empty here, and PlaceSide then copies the raw lines unchanged.
    if (count == 0) return true;
    DbgPrintf(1, countLine, static_cast<int>(count));
    DumpImageProcessVariables(1, count, entries);
    chain->reset(KqNew<CImageProcess>());
    return *chain != nullptr && (*chain)->Initialize(count, entries);
}

// One side into the record's image: through the chain when there is one,
// cut to the side's size (a shorter result leaves zeros after it).
bool PlaceSide(CImageProcess *chain, const uint8_t *raw, uint64_t rawBytes, uint8_t *to, uint32_t sideSize)
{
    const uint8_t *data = raw;
    uint64_t size = rawBytes;
    if (chain != nullptr) {
        uint32_t outSize = 0;
        // The cast to 32 bits loses nothing, because ReadPlate refuses sides above
        // kMaxBackgroundSideBytes.
        if (!chain->Process(raw, static_cast<uint32_t>(rawBytes), &data, &outSize)) return false;
        size = outSize;
    }
    std::memset(to, 0, sideSize);
    std::memcpy(to, data, static_cast<size_t>(std::min<uint64_t>(size, sideSize)));
    return true;
}

void DumpResult(const CScannerManagerScannerItem *item, const SCANPARAMETER_UNION &ap, const SCANPARAMETER_UNION &dev)
{
    if (!DbgLevelOn(kRawDumpLevel)) return;
    AppendDebugRawFile("ReadBackgroundOut_Front.raw", item->pBackgroundBuffer, item->dwBackgroundSideSize);
    if (item->pBackgroundRear != nullptr)
        AppendDebugRawFile("ReadBackgroundOut_Rear.raw", item->pBackgroundRear, item->dwBackgroundSideSize);
    char text[64];
    // Names the two factors of the side size: the application's pixel count and the device's line
    // count.
    std::snprintf(text, sizeof text, "%d x %d", static_cast<int>(ap.PixelNum), dev.byBackgroundLines);
    DeleteDebugRawFile("ReadBackgroundOut.txt");
    AppendDebugRawFile("ReadBackgroundOut.txt", text, static_cast<uint32_t>(std::strlen(text)));
}

// Reads the plate and brings each side into the record's image.
bool RefreshImage(CScannerManagerScannerItem *item, const SCANPARAMETER_UNION &ap, const SCANPARAMETER_UNION &dev)
{
    CScanner &scanner = *item->pScanner;
    std::unique_ptr<CImageProcess> frontChain, rearChain;
    // The chains are built before the plate is read, so a chain that cannot be built fails the
    // refresh without a transfer.
    if (!BuildPlateChain(scanner, 2, "Background Front Page Image Process Count = %i", &frontChain)) return false;
    if (ap.ScanMethod == scanmethod::kFeederDuplex &&
        !BuildPlateChain(scanner, 3, "Background Rear Page Image Process Count = %i", &rearChain))
        return false;

    const uint64_t width = PlateDeviceWidth(scanner, dev);
    // The division comes before the line count, so a line is cut to whole bytes: 2550 pixels of 1
    // bit give 318 bytes, not 318.75, and 16 lines give 5088.
    const uint64_t deviceSide = width * dev.BitsPerPixel / 8 * dev.byBackgroundLines;
    PlateRead plate;
    if (!ReadPlate(*item->pIoObject, scanner, dev, deviceSide, &plate)) return false;

    const uint32_t side = item->dwBackgroundSideSize;
    // The device delivers both sides but the job wants the rear alone: its lines go to the start
    // of the buffer, through the front chain, since a rear chain is built only for a duplex job.
    if (dev.ScanMethod == scanmethod::kFeederDuplex && ap.ScanMethod == scanmethod::kFeederRear)
        return PlaceSide(frontChain.get(), plate.rear.get(), plate.sideBytes, item->pBackgroundBuffer, side);
    if (!PlaceSide(frontChain.get(), plate.front.get(), plate.sideBytes, item->pBackgroundBuffer, side)) return false;
    // No rear pointer means the job keeps one side, so the buffer has no room for a second.
    if (item->pBackgroundRear == nullptr) return true;
    // A one-sided device read gives no rear lines: the rear keeps zeros.
    if (plate.rear == nullptr) {
        std::memset(item->pBackgroundRear, 0, side);
        return true;
    }
    return PlaceSide(rearChain.get(), plate.rear.get(), plate.sideBytes, item->pBackgroundRear, side);
}

}  // namespace

bool BackgroundImageMadeFor(const CScannerManagerScannerItem *item, const SCANPARAMETER_UNION &ap)
{
    const int32_t *k = item->lBackgroundCacheKey;
    // The buffer is tested too, because the keys are also stored for a job that ended up with no
    // image.
    return item->pBackgroundBuffer != nullptr && k[Key_XRes] == static_cast<int32_t>(ap.XRes) &&
           k[Key_ScanMode] == static_cast<int32_t>(ap.ScanMode) &&
           k[Key_ScanMethod] == static_cast<int32_t>(ap.ScanMethod) &&
           k[Key_Lines] == static_cast<int32_t>(ap.byBackgroundLines) &&
           item->lBackgroundPixelKey == static_cast<int32_t>(ap.PixelNum);
}

void MarkBackgroundDone(CScannerManagerScannerItem *item)
{
    // Flag and waiter test share one lock, so a waiter that registers under the same mutex cannot
    // slip in between them and miss the signal.
    KqMutexLock lock(&item->mBackgroundMutex);
    item->blBackgroundDone = 1;
    if (item->blBackgroundWaiter) SignalKqCondition(&item->cBackgroundEvent);
}

uint32_t ScanBackgroundToBuffer(CScannerManagerScannerItem *) { return 1; }

void DoClearBackground(CScannerManagerScannerItem *item)
{
    FreeImage(item);
    for (int32_t &key : item->lBackgroundCacheKey) key = -1;
    item->dwBackgroundSideSize = 0;
    // Makes CacheFits fail for the next job whatever its settings are.
    item->blBackgroundStale = 1;
}

uint32_t GetBackgroundToBuffer(CScannerManagerScannerItem *item)
{
    SCANPARAMETER_UNION ap, dev;
    item->pScanner->GetAPScanParameter(&ap);
    item->pScanner->GetNewScanParameter(&dev);
    // Width and depth come from the application's parameters, the line count from the device's: 24
    // bits x 2550 pixels / 8 is 7650 bytes, and 16 lines make 122400. The first factor is widened
    // so that the product is formed in 64 bits.
    uint64_t side = uint64_t{ap.BitsPerPixel} * ap.PixelNum / 8 * dev.byBackgroundLines;
    if (side > kMaxBackgroundSideBytes) {
        DbgPrintf(1, "Background image of %llu bytes per side is not kept", static_cast<unsigned long long>(side));
        // A size of 0 skips the allocation and the read below, so the job goes on without an
        // image.
        side = 0;
    }
    item->dwBackgroundSideSize = static_cast<uint32_t>(side);

    if (!CacheFits(item, ap)) {
        // Storing the pixel key only on this path is enough: when the cache fits, it already holds
        // this value.
        item->lBackgroundPixelKey = static_cast<int32_t>(ap.PixelNum);
        // An image of other settings is of no use to anyone any more.
        FreeImage(item);
        if (side != 0 && !scanmode::IsBilevel(ap.ScanMode)) {
            const bool twoSided = ap.ScanMethod == scanmethod::kFeederDuplex;
            // Both sides share one allocation: with 122400 bytes per side, a duplex job gets
            // 244800 and its rear starts at offset 122400.
            item->pBackgroundBuffer = JobAllocate(twoSided ? 2 * side : side);
            if (item->pBackgroundBuffer == nullptr) {
                DbgPrintf(1, "Background buffer allocation failed");
                item->dwBackgroundSideSize = 0;
            } else {
                item->pBackgroundRear = twoSided ? item->pBackgroundBuffer + side : nullptr;
                if (RefreshImage(item, ap, dev)) {
                    item->blBackgroundFailed = 0;
                    DumpResult(item, ap, dev);
                } else {
                    DbgPrintf(1, "Read background failed: the image is left blank");
                    // The front may already be filled when the rear fails, so the whole buffer is
                    // wiped rather than left half done.
                    std::memset(item->pBackgroundBuffer, 0, twoSided ? 2 * side : side);
                    item->blBackgroundFailed = 1;
                }
            }
        }
    }
    // The keys are stored after a failure as well. The next job still reads again, because
    // CacheFits turns down a set failed flag and a null buffer.
    item->lBackgroundCacheKey[Key_XRes] = ap.XRes;
    item->lBackgroundCacheKey[Key_ScanMode] = static_cast<int32_t>(ap.ScanMode);
    item->lBackgroundCacheKey[Key_ScanMethod] = ap.ScanMethod;
    item->lBackgroundCacheKey[Key_Lines] = ap.byBackgroundLines;
    item->blBackgroundStale = 0;
    // Comes last so that a woken waiter finds the image, the keys and the flags in their final
    // state.
    MarkBackgroundDone(item);
    return 1;
}
