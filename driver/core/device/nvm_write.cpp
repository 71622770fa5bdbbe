#include "driver/core/device/nvm_write.h"

#include <cstring>

#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/core/KQDrvByteOrder.h"
#include "driver/core/device/nvm_record.h"
#include "driver/core/log/dbg.h"
#include "driver/io/DataTypeCode.h"
#include "driver/io/IoObject.h"
#include "kqdriver.h"

namespace {

// The payload is the record with two more bytes in its head.
constexpr uint32_t kPayloadGrowth = 2;

}  // namespace

bool CheckSendUserNVMData(const uint8_t *record, uint8_t kind)
{
    const uint8_t version = record[kNvmVersionOffset];
    const uint8_t recordKind = version == 100 ? 1 : version == 200 ? 2 : 0;
    if (recordKind == 0) {
        DbgPrintf(1, "Not support user version = %d", version);
        return false;
    }
    // A record of the other layout is not read further: the application
    // need not have given that layout's length.
    if (recordKind != kind) {
        DbgPrintf(1, " Version not match!");
        return false;
    }
    LogNvmRecord(record, NvmRecordSize(recordKind), recordKind);
    return true;
}

long InternalWriteNVMData_Full_WithDTQ(CScannerManagerScannerItem *item, const uint8_t *record, uint8_t kind,
                                       uint16_t qualifier)
{
    const uint32_t size = NvmRecordSize(kind);
    if (size == 0) return KQ_ERR_PARAMETER;
    uint8_t device[kNvmKind2Size];
    std::memcpy(device, record, size);
    NvmRecordToDevice(device, size, kind);

    // Head: CtrlID, kind, length (a byte for kind 1, BE16 for kind 2), the
    // qualifier; then the record after its own head.
    const uint32_t from = kind == 1 ? 4 : 5;
    const uint32_t length = size + kPayloadGrowth;
    uint8_t payload[kNvmKind2Size + kPayloadGrowth] = {};
    payload[0] = device[0];
    payload[1] = device[1];
    payload[2] = kind;
    if (kind == 1)
        payload[3] = static_cast<uint8_t>(length);
    else
        WriteBE16(payload + 3, static_cast<uint16_t>(length));
    WriteBE16(payload + from, qualifier);
    std::memcpy(payload + from + kPayloadGrowth, device + from, size - from);

    IoObject *io = item->pIoObject;
    if (!io->Send(payload, length, kDataNvmWhole)) {
        item->lLastStatus = io->lErrorCode;
        return io->lErrorCode;
    }
    return 0;
}
