// The host's date and time as the device takes it: the 32-byte clock record
// sent at device open (data type 0xA8).
#pragma once

#include <cstdint>
#include <ctime>

class IoObject;

inline constexpr uint32_t kDeviceClockRecordSize = 32;

// The local time now.
std::tm LocalTimeNow();

// All zero but byte 2 = 1 and byte 3 = 32, then from byte 4 six big-endian
// u16: years since 1900, month from 0, day of month, hour, minute, second.
void BuildDeviceClockRecord(const std::tm &now, uint8_t (&record)[kDeviceClockRecordSize]);

// Sends the local time now with the 1 ms pause before the data phase that
// the device needs for this record. False with the IO object's code.
bool SendDeviceClock(IoObject &io);
