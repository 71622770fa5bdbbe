#include "driver/core/device/nvm_read.h"

#include <cstring>

#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/core/KQDrvByteOrder.h"
#include "driver/core/log/dbg.h"
#include "driver/io/DataTypeCode.h"
#include "driver/io/IoObject.h"

namespace {

long Failed(CScannerManagerScannerItem *item, long code)
{
    item->lLastStatus = static_cast<int32_t>(code);
    return code;
}

}  // namespace

long InternalReadNVMData_Full(CScannerManagerScannerItem *item, uint8_t *buffer, uint8_t *type, uint16_t *size)
{
    IoObject *io = item->pIoObject;
    std::memset(buffer, 0, kNvmReadBufferSize);
    if (!io->Read(buffer, kNvmHeadSize, kDataNvmRecord)) return Failed(item, io->lErrorCode);

    const uint8_t kind = buffer[kNvmVersionOffset];
    if (kind != 1 && kind != 2) {
        DbgPrintf(1, "FW return unknowed version.");
        // The device named no layout the driver knows: that is a failure even
        // when no IO failure left a code behind.
        return Failed(item, KQ_ERR_SYSTEM);
    }
    const uint32_t length = kind == 1 ? buffer[3] : ReadBE16(buffer + 3);
    DbgPrintf(1, "FW NVM version = %d , size = %d", kind, static_cast<int>(length));
    // The length comes from the device: it must cover the head and fit the
    // buffer it is read into.
    if (length < kNvmHeadSize || length > kNvmReadBufferSize) {
        DbgPrintf(1, "FW NVM size %u does not fit the %u-byte record buffer", length, kNvmReadBufferSize);
        return Failed(item, KQ_ERR_SYSTEM);
    }
    if (!io->Read(buffer, length, kDataNvmRecord)) return Failed(item, io->lErrorCode);

    NvmRecordToHost(buffer, length, kind);
    LogNvmRecord(buffer, length, kind);
    *type = static_cast<uint8_t>(kind * 100);
    *size = static_cast<uint16_t>(length);
    return 0;
}
