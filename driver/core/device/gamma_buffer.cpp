#include "driver/core/device/gamma_buffer.h"

#include <cstring>
#include <new>

#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/core/log/dbg.h"
#include "driver/core/test_seams.h"
#include "kqdriver.h"

namespace {

constexpr uint32_t kTablesPerSection = 4;
constexpr int kHeads = 2;

uint8_t *NewGammaBytes(size_t size)
{
    if (kq::seams::NextAllocationFails()) return nullptr;
    return new (std::nothrow) uint8_t[size];
}

void StoreChannel(CScannerManagerScannerItem *item, const uint8_t *table, uint32_t len, int head, int filter)
{
    uint8_t *to = item->pGammaTable + static_cast<size_t>(head - 1) * item->wGammaSectionSize +
                  static_cast<size_t>(filter) * len;
    if (std::memcmp(to, table, len) == 0) return;
    if (item->blJobRunning) {
        DbgPrintf(1, "WARNING: GammaTable set different value in job");
        return;
    }
    item->blBackgroundStale = 1;
    std::memcpy(to, table, len);
}

}  // namespace

uint16_t GammaSectionSizeOf(uint8_t inquiryByte120) { return (inquiryByte120 >> 4) == 1 ? 2048 : 1024; }

bool PrepareGammaBuffer(CScannerManagerScannerItem *item, uint8_t inquiryByte120)
{
    delete[] item->pGammaTable;
    item->pGammaTable = nullptr;
    const uint16_t section = GammaSectionSizeOf(inquiryByte120);
    const uint32_t tableBytes = section / kTablesPerSection;
    item->wGammaSectionSize = section;
    uint8_t *buffer = NewGammaBytes(size_t{section} * kHeads);
    if (buffer == nullptr) return false;
    // An identity in the device's own entries: 256 one-byte entries i, or on
    // a device with 16-bit entries 256 big-endian entries 0x00ii (the form
    // KQSetGamma makes of an application's 8-bit table). Entry i of a
    // 16-bit table filled bytewise with the low bits of its byte index
    // would be (2i) << 8 | (2i + 1), no identity at all.
    const uint32_t entryBytes = tableBytes / 256;
    for (uint32_t at = 0; at < uint32_t{section} * kHeads; ++at) {
        const uint32_t inTable = at % tableBytes;
        buffer[at] = inTable % entryBytes == entryBytes - 1 ? static_cast<uint8_t>(inTable / entryBytes) : 0;
    }
    item->pGammaTable = buffer;
    return true;
}

int IntenalSetGamma(CScannerManagerScannerItem *item, const void *table, int len, int bits, int filter, int head)
{
    DbgPrintf(1, "=> IntenalSetGamma");
    DbgPrintf(1, " Size=%d   bits=%d   Filter=%d   head=%d", len, bits, filter, head);
    int ret = 0;
    if (head < 0 || head > kHeads) {
        DbgPrintf(1, "Illegal head =%d", head);
        ret = KQ_ERR_PARAMETER;
    } else if (filter < 0 || filter > 3) {
        DbgPrintf(1, "Illegal Filter =%d", filter);
        ret = KQ_ERR_PARAMETER;
    } else if (item->pGammaTable == nullptr || table == nullptr || len <= 0 ||
               static_cast<uint32_t>(len) != item->wGammaSectionSize / kTablesPerSection) {
        // Every table is a quarter section: anything else would run past its
        // slot or past the caller's table.
        DbgPrintf(1, "Illegal gamma table size =%d", len);
        ret = KQ_ERR_PARAMETER;
    } else {
        const auto *bytes = static_cast<const uint8_t *>(table);
        const int firstHead = head == 0 ? 1 : head;
        const int lastHead = head == 0 ? kHeads : head;
        const int firstFilter = head == 0 && filter == 0 ? 1 : filter;
        const int lastFilter = head == 0 && filter == 0 ? 3 : filter;
        for (int h = firstHead; h <= lastHead; ++h)
            for (int f = firstFilter; f <= lastFilter; ++f) StoreChannel(item, bytes, static_cast<uint32_t>(len), h, f);
    }
    DbgPrintf(1, "<= IntenalSetGamma");
    return ret;
}
