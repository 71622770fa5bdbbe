// Sending an image of the application's to the device and reading the
// device's processed image back through a scan job.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

#include "kqdriver.h"

#include "driver/api/api_frame.h"
#include "driver/core/KQDrvByteOrder.h"
#include "driver/core/test_seams.h"

static_assert(sizeof(SENDIMAGEINFORMATION_UNION) == 40);
static_assert(offsetof(SENDIMAGEINFORMATION_UNION, BitsPerPixel) == 16);

namespace {

constexpr uint16_t kRecordVersion = 200;
constexpr uint8_t kHeaderFormat = 100;
constexpr uint8_t kHeaderSize = 36;
static_assert(sizeof(CScannerManagerScannerItem{}.bSendImageHeader) == kHeaderSize);

// The device's image-format flag of a mode and depth (the flags it reports
// for scanned images); 0 for a depth the mode does not have.
uint32_t FormatFlags(uint32_t mode, uint8_t bits)
{
    switch (mode) {
    case 0:
    case 3: return 1;
    case 1: return 2;
    case 5: return 4;
    case 2: return bits == 4 ? 8 : bits == 8 ? 16 : bits == 16 ? 32 : 0;
    case 4: return bits == 8 ? 64 : bits == 24 ? 128 : bits == 32 ? 256 : bits == 48 ? 512 : 0;
    default: return 0;
    }
}

long SendImageInfo(KqCall &c, const SENDIMAGEINFORMATION_UNION *info)
{
    if (info == nullptr) c.Fail(KQ_ERR_PARAMETER);
    SENDIMAGEINFORMATION_UNION ap;
    std::memcpy(&ap, info, sizeof ap);
    DbgPrintf(1, "======= User Send Image Info version = %i =======", static_cast<int>(ap.Version));
    // The dump shows at most the record, whatever its size field says.
    DbgDump(1, reinterpret_cast<const uint8_t *>(&ap), std::min<uint32_t>(ap.Size, sizeof ap));
    if (ap.Version != kRecordVersion) {
        DbgPrintf(1, "Not support version = %d", static_cast<int>(ap.Version));
        c.Fail(KQ_ERR_PARAMETER);
    }
    DbgPrintf(1, "======= Union version = %i =======", static_cast<int>(ap.Version));
    DbgPrintf(1, "AP.ImageInfo.Size         = %i", static_cast<int>(ap.Size));
    DbgPrintf(1, "AP.ImageInfo.ImageMode    = %i", static_cast<int>(ap.ImageMode));
    DbgPrintf(1, "AP.ImageInfo.ImageWidth   = %i", static_cast<int>(ap.ImageWidth));
    DbgPrintf(1, "AP.ImageInfo.ImageHeight  = %i", static_cast<int>(ap.ImageHeight));
    DbgPrintf(1, "AP.ImageInfo.BitsPerPixel = %i", static_cast<int>(ap.BitsPerPixel));
    if (ap.ImageMode > 5) {
        DbgPrintf(1, " APParam.ImageMode %d is not support.", static_cast<int>(ap.ImageMode));
        c.Fail(KQ_ERR_PARAMETER);
    }
    uint8_t *header = c.item->bSendImageHeader;
    std::memset(header, 0, kHeaderSize);
    header[2] = kHeaderFormat;
    header[3] = kHeaderSize;
    WriteBE32(header + 4, FormatFlags(ap.ImageMode, ap.BitsPerPixel));
    WriteBE32(header + 8, ap.ImageWidth);
    WriteBE32(header + 12, ap.ImageHeight);
    // 64-bit, and cut to the field's 32 bits as the device takes it.
    const uint64_t size = uint64_t{ap.BitsPerPixel} * ap.ImageWidth / 8 * ap.ImageHeight;
    WriteBE32(header + 16, static_cast<uint32_t>(size));
    return 0;
}

void DropSendData(CScannerManagerScannerItem *item)
{
    delete[] item->pSendData;
    item->pSendData = nullptr;
    item->dwSendDataSize = 0;
}

long SendImageData(KqCall &c, const uint8_t *data, uint32_t count)
{
    if (count == 0) return 0;
    if (data == nullptr) c.Fail(KQ_ERR_PARAMETER);
    CScannerManagerScannerItem *item = c.item;
    const uint64_t total = uint64_t{item->dwSendDataSize} + count;
    // The pending data is sent as one data phase of 32-bit length.
    if (total > UINT32_MAX) c.Fail(KQ_ERR_PARAMETER);
    uint8_t *joined = kq::seams::NextAllocationFails() ? nullptr : new (std::nothrow) uint8_t[total];
    if (joined == nullptr) c.Fail(KQ_ERR_NO_MEMORY);
    if (item->dwSendDataSize != 0) std::memcpy(joined, item->pSendData, item->dwSendDataSize);
    std::memcpy(joined + item->dwSendDataSize, data, count);
    delete[] item->pSendData;
    item->pSendData = joined;
    item->dwSendDataSize = static_cast<uint32_t>(total);
    return 0;
}

}  // namespace

extern "C" {

KQ_API long KQSendImageInfo(unsigned int /*dwReserved*/, unsigned int *phDevice, SENDIMAGEINFORMATION_UNION *pInfo)
{
    return KqDeviceFunction("KQSendImageInfoHWProcess", phDevice, [&](KqCall &c) { return SendImageInfo(c, pInfo); });
}

KQ_API long KQStartSend(unsigned int /*dwReserved*/, unsigned int *phDevice)
{
    return KqDeviceFunction("KQStartSend", phDevice, [&](KqCall &c) -> long {
        DropSendData(c.item);
        return 0;
    });
}

KQ_API long KQSendImageData(unsigned int /*dwReserved*/, unsigned int *phDevice, uint8_t *pData, uint32_t dwSize)
{
    return KqDeviceFunction("KQSendImageData", phDevice, [&](KqCall &c) { return SendImageData(c, pData, dwSize); });
}

KQ_API long KQStopSend(unsigned int /*dwReserved*/, unsigned int *phDevice)
{
    return KqDeviceFunction("KQStopSend", phDevice, [](KqCall &) -> long { return 0; });
}

// The callback's context reaches the callback as KQStartScan's context; the
// page comes in one call (block size 0).
KQ_API long KQStartRead(unsigned int /*dwReserved*/, unsigned int *phDevice, CallBackFunc pCallBack,
                        unsigned int dwContext)
{
    return KqDeviceFunction("KQStartRead", phDevice, [&](KqCall &c) -> long {
        c.item->blSendRead = 1;
        if (pCallBack == nullptr) c.item->blSendNoCallback = 1;
        const long ret = KQStartScan(dwContext, phDevice, pCallBack, 0);
        if (ret != 0) c.Fail(ret);
        return 0;
    });
}

KQ_API long KQStopRead(unsigned int dwReserved, unsigned int *phDevice)
{
    return KqDeviceFunction("KQStopRead", phDevice, [&](KqCall &c) -> long {
        const long ret = KQStopScan(dwReserved, phDevice, 0);
        c.item->blSendRead = c.item->blSendNoCallback = 0;
        if (ret != 0) c.Fail(ret);
        return 0;
    });
}

}  // extern "C"
