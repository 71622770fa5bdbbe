// The application's gamma tables.
#include <memory>
#include <new>

#include "kqdriver.h"

#include "driver/api/api_frame.h"
#include "driver/core/device/gamma_buffer.h"
#include "driver/models/CScanner.h"

namespace {

long SetGamma(KqCall &c, const uint8_t *table, unsigned int size, unsigned int bits, unsigned int filter,
              unsigned int head)
{
    CScannerManagerScannerItem *item = c.item;
    DbgPrintf(1, " Size=%d   bits=%d   Filter=%d   head=%d", static_cast<int>(size), static_cast<int>(bits),
              static_cast<int>(filter), static_cast<int>(head));
    const bool wideEntries = (item->pScanner->Inquiry().Byte(inquiry::kGammaEntryWidth) >> 4) == 1;
    const uint32_t tableBytes = item->wGammaSectionSize / 4u;
    if (table == nullptr || item->pGammaTable == nullptr) c.Fail(KQ_ERR_PARAMETER);

    // The device's own table size is taken as it is. On a device with 16-bit
    // entries a table of half that size holds 8-bit values, each widened to a
    // big-endian entry 0x00vv. Any other size is refused: it would be read
    // past its end or fill only part of the device table.
    const uint8_t *use = table;
    std::unique_ptr<uint8_t[]> widened;
    if (size != tableBytes) {
        if (!wideEntries || size != tableBytes / 2) c.Fail(KQ_ERR_PARAMETER);
        widened.reset(new (std::nothrow) uint8_t[tableBytes]);
        if (widened == nullptr) c.Fail(KQ_ERR_NO_MEMORY);
        for (uint32_t i = 0; i < size; ++i) {
            widened[2 * i] = 0;
            widened[2 * i + 1] = table[i];
        }
        use = widened.get();
    }
    const int deviceBits = wideEntries ? 16 : 8;
    DbgPrintf(1, " Transform *** Size=%d   bits=%d   Filter=%d   head=%d", static_cast<int>(tableBytes), deviceBits,
              static_cast<int>(filter), static_cast<int>(head));
    if (int code = IntenalSetGamma(item, use, static_cast<int>(tableBytes), deviceBits, static_cast<int>(filter),
                                   static_cast<int>(head)))
        c.Fail(code);
    return 0;
}

}  // namespace

extern "C" {

KQ_API long KQSetGamma(unsigned int /*dwReserved*/, unsigned int *phDevice, uint8_t *pTable, unsigned int dwSize,
                       unsigned int dwBits, unsigned int dwFilter, unsigned int dwHead)
{
    return KqDeviceFunction("KQSetGamma", phDevice,
                            [&](KqCall &c) { return SetGamma(c, pTable, dwSize, dwBits, dwFilter, dwHead); });
}

}  // extern "C"
