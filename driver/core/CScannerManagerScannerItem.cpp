// The per-device record's defaults and its release.
#include "driver/core/CScannerManagerScannerItem.h"

#include <cstring>

#include "driver/core/CScannerManager.h"
#include "driver/core/jpeg_tables.h"
#include "driver/io/CImprinter.h"
#include "driver/scan/setup/BackgroundImage.h"

namespace {

// The record's chrominance quantisation table is Annex K's but for natural
// position 24 (the first entry of the fourth row): 46 where the standard has
// 47.
constexpr unsigned kChromaQuantChangedAt = 24;
constexpr uint8_t kChromaQuantChangedTo = 46;

// Counts, then the values; the record was zeroed, so the values beyond the
// counted ones stay 0.
static_assert(kHuffTableBytes >= sizeof(HuffmanTable::bits) + sizeof(HuffmanTable::values));
void CopyHuffTable(uint8_t *to, const HuffmanTable &table)
{
    std::memcpy(to, table.bits, sizeof table.bits);
    std::memcpy(to + sizeof table.bits, table.values, static_cast<size_t>(table.count));
}

void DestroySynchronisation(CScannerManagerScannerItem *item)
{
    DestroyKqMutex(&item->mBackgroundMutex);
    DestroyKqCondition(&item->cBackgroundEvent);
    DestroyKqCriticalSection(&item->csJob);
    DestroyKqMutex(&item->mPageMutex);
    DestroyKqCondition(&item->cPageEvent);
}

}  // namespace

bool CScannerManager::InternalInitializeItem(CScannerManagerScannerItem *item)
{
    std::memset(static_cast<void *>(item), 0, sizeof *item);
    std::memcpy(item->bQuantTableY, kAnnexKLumaQuant, sizeof item->bQuantTableY);
    std::memcpy(item->bQuantTableC, kAnnexKChromaQuant, sizeof item->bQuantTableC);
    item->bQuantTableC[kChromaQuantChangedAt] = kChromaQuantChangedTo;
    CopyHuffTable(item->bHuffTableYAC, kLumaAC);
    CopyHuffTable(item->bHuffTableYDC, kLumaDC);
    CopyHuffTable(item->bHuffTableCAC, kChromaAC);
    CopyHuffTable(item->bHuffTableCDC, kChromaDC);
    item->dYCCWeight[0] = 0.299;
    item->dYCCWeight[1] = 0.587;
    item->dYCCWeight[2] = 0.114;
    for (int i = 0; i < 4; ++i) item->bPaddingValue[i] = 220;
    for (int32_t &key : item->lBackgroundCacheKey) key = -1;

    InitialInvalidKqMutex(&item->mBackgroundMutex);
    InitialInvalidKqCondition(&item->cBackgroundEvent);
    InitialInvalidKqCriticalSection(&item->csJob);
    InitialInvalidKqMutex(&item->mPageMutex);
    InitialInvalidKqCondition(&item->cPageEvent);
    bool made = CreateKqMutex(&item->mBackgroundMutex) && CreateKqCondition(&item->cBackgroundEvent) &&
                CreateKqCriticalSection(&item->csJob) && CreateKqMutex(&item->mPageMutex) &&
                CreateKqCondition(&item->cPageEvent);
    if (!made) DestroySynchronisation(item);
    return made;
}

void CScannerManager::InternalDeleteItem(CScannerManagerScannerItem *item)
{
    DestroySynchronisation(item);
    delete[] item->pGammaTable;
    item->pGammaTable = nullptr;
    delete[] item->pSendData;
    item->pSendData = nullptr;
    item->dwSendDataSize = 0;
    // The imprinter goes with its record, whether or not the device use was
    // closed before.
    delete item->pImprinter;
    item->pImprinter = nullptr;
    DoClearBackground(item);
}
