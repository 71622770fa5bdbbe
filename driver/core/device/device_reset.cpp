#include "driver/core/device/device_reset.h"

#include <cstring>

#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/core/device/device_open.h"
#include "driver/core/device/io_command.h"
#include "driver/core/log/dbg.h"
#include "driver/io/DataTypeCode.h"
#include "driver/models/CScanner.h"
#include "kqdriver.h"

namespace {

bool SendReset(CScannerManagerScannerItem *item, const uint8_t (&data)[kDeviceResetDataSize])
{
    uint8_t record[kDeviceResetRecordSize] = {0, 0, 1, kDeviceResetRecordSize};
    std::memcpy(record + 4, data, sizeof data);
    return SendIOCommand(item, record, sizeof record, kDataDeviceReset);
}

}  // namespace

bool GeneralSendDeviceReset(uint32_t reserved, uint32_t *phDevice, CScannerManagerScannerItem *item,
                            const uint8_t (&data)[kDeviceResetDataSize])
{
    switch (data[0]) {
    case 0: {
        long stopped = KQStopJob(reserved, phDevice);
        if (stopped != 0) {
            item->lLastStatus = static_cast<int32_t>(stopped);
            return false;
        }
        return InternalTerminateScanner(item) && InternalInitializeScanner(item) && SendReset(item, data);
    }
    case 1:
        if ((item->pScanner->Inquiry().Byte(120) & 0x01) == 0) {
            DbgPrintf(1, "not support this function");
            item->lLastStatus = KQ_ERR_PARAMETER;
            return false;
        }
        return SendReset(item, data);
    default: return true;
    }
}
