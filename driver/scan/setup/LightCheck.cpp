/*
 * Reads the device's 5-byte lamp record and decides on its last byte whether the job may start.
 * Each way to fail stores its own code in the record's last status before returning false; success
 * leaves that status untouched.
 */
#include "driver/scan/setup/LightCheck.h"

#include <cstdint>

#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/core/log/dbg.h"
#include "driver/io/DataTypeCode.h"
#include "driver/io/IoObject.h"
#include "driver/models/CScanner.h"

namespace {

constexpr uint32_t kLampRecordSize = 5;
constexpr uint8_t kLampLit = 1;
constexpr uint8_t kLampOff = 0;
// Inquiry byte 88 bit 5: the device switches its lamp on when told to.
constexpr uint32_t kLampSwitchByte = 88;
constexpr uint8_t kLampSwitchBit = 0x20;

}  // namespace

bool DoLightCheck(CScannerManagerScannerItem *item)
{
    IoObject &io = *item->pIoObject;
    uint8_t lamp[kLampRecordSize] = {};
    if (!io.Read(lamp, sizeof lamp, kDataLamp)) {
        item->lLastStatus = io.lErrorCode;
        return false;
    }
    DbgPrintf(1, " Lamp status = %d", lamp[4]);
    if (lamp[4] == kLampLit) return true;
    // Any value other than 0 and 1 counts as warming up.
    if (lamp[4] != kLampOff) {
        item->lLastStatus = KQ_ERR_WARM_UP;
        return false;
    }
    if ((item->pScanner->Inquiry().Byte(kLampSwitchByte) & kLampSwitchBit) != 0) {
        uint8_t switchOn[kLampRecordSize] = {0, 0, 1, kLampRecordSize, 1};
        if (!io.Send(switchOn, sizeof switchOn, kDataLamp)) {
            item->lLastStatus = io.lErrorCode;
            return false;
        }
    }
    // Reached even after a successful switch-on: the lamp is not read again here, so this start
    // still fails and the caller has to try later.
    item->lLastStatus = KQ_ERR_LAMP_CHECK;
    return false;
}
