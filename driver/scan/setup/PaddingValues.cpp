// The padding colour of each side: from the backing-plate image where one
// is kept, else from the gamma tables the job sends.
#include <algorithm>

#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/image/CImageProcess.h"
#include "driver/models/CScanner.h"
#include "driver/models/ScanMethod.h"
#include "driver/models/ScanMode.h"
#include "driver/scan/setup/BackgroundImage.h"

namespace {

constexpr uint32_t kPlateLevelEntry = 220;  // the gamma entry that stands for the plate's level
constexpr uint32_t kBackgroundFrontPlan = 2;

// The average of the middle half of a line's pixels for one channel, whose
// samples lie `stride` bytes apart (1 in a channel row, the channel count
// when a pixel carries its channels side by side).
uint8_t MiddleAverage(const uint8_t *first, uint32_t pixels, uint32_t stride)
{
    const uint32_t from = pixels / 4, to = pixels - pixels / 4;
    uint64_t sum = 0;
    for (uint32_t i = from; i < to; ++i) sum += first[uint64_t{i} * stride];
    // The count summed, which is half the line only when it divides by 4.
    return static_cast<uint8_t>(to > from ? std::min<uint64_t>(sum / (to - from), 255) : first[0]);
}

// Whether the kept image has its channels as rows: the background plan's
// stages make them so. Without a plan the image is the device's own lines,
// whose pixels carry their channels side by side.
bool ChannelRows(CScanner &scanner)
{
    uint32_t count = 0;
    CImageProcess_InitializeParameter *entries = nullptr;
    scanner.GetImageProcessVariable(kBackgroundFrontPlan, &count, &entries);
    return count != 0;
}

void FromImage(CScannerManagerScannerItem *item, const SCANPARAMETER_UNION &ap, const SCANPARAMETER_UNION &dev)
{
    const uint32_t mode = ap.ScanMode;
    const uint32_t t = scanmode::TransferByte(mode);
    const uint32_t channels = mode == scanmode::kGray || t == 1 || t == 2 ? 1 : 3;
    const uint32_t sides = ap.ScanMethod == scanmethod::kFeederDuplex ? 2 : 1;
    const uint64_t sideSize = item->dwBackgroundSideSize;
    const bool rows = channels == 1 || ChannelRows(*item->pScanner);
    for (uint32_t side = 0; side < sides; ++side) {
        const uint8_t *data = item->pBackgroundBuffer + side * sideSize;
        // Every byte averaged lies inside the side's image.
        if (ap.PixelNum == 0 || uint64_t{channels} * ap.PixelNum > sideSize) break;
        for (uint32_t c = 0; c < channels; ++c)
            item->bPaddingValue[side * 3 + c] = rows ? MiddleAverage(data + uint64_t{c} * ap.PixelNum, ap.PixelNum, 1)
                                                     : MiddleAverage(data + c, ap.PixelNum, channels);
    }
    if (dev.ScanMethod == scanmethod::kFeederDuplex && ap.ScanMethod == scanmethod::kFeederRear)
        std::copy_n(item->bPaddingValue, 3, item->bPaddingValue + 3);
}

// The 8-bit level of entry `index` of a channel's gamma table. A device
// with 16-bit entries keeps them big-endian, where the form KQSetGamma
// makes of an 8-bit table holds the level in the low byte; a wider entry
// gives its high byte.
uint8_t GammaLevel(const CScannerManagerScannerItem *item, uint32_t channel, uint32_t index)
{
    const uint32_t tableBytes = item->wGammaSectionSize / 4u;
    const uint32_t entryBytes = tableBytes >= 512 ? 2 : 1;
    const uint8_t *entry = item->pGammaTable + channel * tableBytes + index * entryBytes;
    if (entryBytes == 1) return entry[0];
    const uint32_t value = uint32_t{entry[0]} << 8 | entry[1];
    return static_cast<uint8_t>(value > 255 ? value >> 8 : value);
}

void FromGamma(CScannerManagerScannerItem *item, const SCANPARAMETER_UNION &ap)
{
    uint8_t *front = item->bPaddingValue;
    if (item->pGammaTable == nullptr || item->wGammaSectionSize < 4 * 256) return;
    const uint32_t filter = ap.ColorFilter <= 3 ? ap.ColorFilter : 0;
    const uint32_t e = kPlateLevelEntry;
    const uint8_t h = filter != 0
                          ? GammaLevel(item, filter, e)
                          : static_cast<uint8_t>(
                                (GammaLevel(item, 1, e) + 3 * GammaLevel(item, 2, e) + 2 * GammaLevel(item, 3, e)) / 6);
    const uint32_t mode = ap.ScanMode;
    if (mode == scanmode::kGray) {
        front[0] = h;
    } else if (mode == scanmode::kColor) {
        for (uint32_t c = 0; c < 3; ++c) front[c] = GammaLevel(item, c + 1, e);
    } else if (mode == scanmode::kInfrared) {
        front[0] = h;
        front[1] = front[2] = 128;
    } else if (scanmode::IsBilevel(mode)) {
        uint8_t v = h <= 128 ? 255 : 0;
        if (item->pScanner->GetFeature(kFeature59_InvertedBinaryPadding)) v = static_cast<uint8_t>(~v);
        front[0] = v;
    } else {
        front[0] = front[1] = front[2] = 0;
    }
    std::copy_n(front, 3, front + 3);
}

}  // namespace

uint32_t CountingPaddingValues(CScannerManagerScannerItem *item)
{
    SCANPARAMETER_UNION ap, dev;
    item->pScanner->GetAPScanParameter(&ap);
    item->pScanner->GetNewScanParameter(&dev);
    if (!scanmode::IsBilevel(ap.ScanMode) && ap.Compression == 0 && BackgroundImageMadeFor(item, ap))
        FromImage(item, ap, dev);
    else
        FromGamma(item, ap);
    return 1;
}
