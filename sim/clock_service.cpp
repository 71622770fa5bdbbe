/*
 * Checks a sent clock record and keeps it as the time last set; a read is refused and leaves a
 * zeroed buffer.
 */
#include "sim/clock_service.h"

#include <cstring>

#include "driver/core/KQDrvByteOrder.h"

namespace kqsim {

namespace {

constexpr uint32_t kClockRecordSize = 32;

}  // namespace

std::optional<SenseCondition> ClockService::Read(const CommandView &, uint8_t *data, uint32_t length)
{
    // The clock is set, never read.
    std::memset(data, 0, length);
    return InvalidField();
}

std::optional<SenseCondition> ClockService::Send(const CommandView &, const uint8_t *data, uint32_t length)
{
    // The length comes first, since a shorter record would be read past its end.
    if (length != kClockRecordSize || data[0] != 0 || data[1] != 0 || data[2] != 1 || data[3] != kClockRecordSize)
        return InvalidField();
    DeviceClock c{};
    c.wYearsSince1900 = ReadBE16(data + 4);
    c.wMonthFrom0 = ReadBE16(data + 6);
    c.wDay = ReadBE16(data + 8);
    c.wHour = ReadBE16(data + 10);
    c.wMinute = ReadBE16(data + 12);
    c.wSecond = ReadBE16(data + 14);
    // December is 11 here, and second 60 lets a leap second through. A refused record leaves
    // clock_ as it was.
    if (c.wMonthFrom0 > 11 || c.wDay < 1 || c.wDay > 31 || c.wHour > 23 || c.wMinute > 59 || c.wSecond > 60)
        return InvalidField();
    clock_ = c;
    return std::nullopt;
}

}  // namespace kqsim
