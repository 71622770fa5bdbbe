#include "driver/core/device/device_clock.h"

#include <cstring>

#include "driver/core/KQDrvByteOrder.h"
#include "driver/core/test_seams.h"
#include "driver/io/DataTypeCode.h"
#include "driver/io/IoObject.h"

std::tm LocalTimeNow()
{
    const long long fixed = kq::seams::fixedLocalTime.load();
    std::time_t now = fixed != 0 ? static_cast<std::time_t>(fixed) : std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

void BuildDeviceClockRecord(const std::tm &now, uint8_t (&record)[kDeviceClockRecordSize])
{
    std::memset(record, 0, sizeof record);
    record[2] = 1;
    record[3] = kDeviceClockRecordSize;
    const int fields[] = {now.tm_year, now.tm_mon, now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec};
    uint8_t *at = record + 4;
    for (int field : fields) {
        WriteBE16(at, static_cast<uint16_t>(field));
        at += 2;
    }
}

bool SendDeviceClock(IoObject &io)
{
    uint8_t record[kDeviceClockRecordSize];
    BuildDeviceClockRecord(LocalTimeNow(), record);
    // The pause is for this record only: it ends with the send, whatever the
    // send's outcome, so no later data phase is slowed by it.
    io.bDelaySendData = 1;
    bool ok = io.Send(record, sizeof record, kDataDateTime);
    io.bDelaySendData = 0;
    return ok;
}
