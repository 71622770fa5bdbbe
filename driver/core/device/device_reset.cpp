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
        // A job that was running ends with the cancel status its stop asked
        // for: it is stopped all the same, and the device is reopened and
        // reset. The status was the job's; the re-initialisation reports
        // its own.
        if (stopped == KQ_ERR_READ_ABORT && !item->blJobRunning) {
            DbgPrintf(1, "GeneralSendDeviceReset: the job was stopped by its cancel");
            item->lLastStatus = 0;
            stopped = 0;
        }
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
