/*
 * Allocates an item's gamma buffer, sized from an inquiry byte, and fills it with rising ramps.
 */
#include "driver/core/gamma_buffer.h"

#include <cstring>
#include <new>

#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/core/test_seams.h"

namespace {

constexpr uint32_t kTablesPerSection = 4;
constexpr uint32_t kHeads = 2;

uint8_t *NewGammaBytes(size_t size)
{
    if (kq::seams::NextAllocationFails()) return nullptr;
    return new (std::nothrow) uint8_t[size];
}

}  // namespace

uint16_t GammaSectionSizeOf(uint8_t inquiryByte120) { return (inquiryByte120 >> 4) == 1 ? 2048 : 1024; }

bool PrepareGammaBuffer(CScannerManagerScannerItem *item, uint8_t inquiryByte120)
{
    delete[] item->pGammaTable;
    // Cleared before the new allocation, so a failure leaves null and not a freed pointer.
    item->pGammaTable = nullptr;
    const uint16_t section = GammaSectionSizeOf(inquiryByte120);
    const uint32_t entries = section / kTablesPerSection;
    item->wGammaSectionSize = section;
    uint8_t *buffer = NewGammaBytes(size_t{section} * kHeads);
    if (buffer == nullptr) return false;
    // A 1024-byte section gives 256 entries per table, so each table runs from 0 to 255.
    for (uint32_t at = 0; at < uint32_t{section} * kHeads; ++at) buffer[at] = static_cast<uint8_t>(at % entries);
    item->pGammaTable = buffer;
    return true;
}
