// The simulated device's clock: it takes the host's date and time from the
// 32-byte record of data type 0xA8 (bytes 2-3 are 1 and 32, then six
// big-endian u16 from byte 4: years since 1900, month from 0, day, hour,
// minute, second). A record of another form is refused.
#pragma once

#include <cstdint>
#include <optional>

#include "sim/data_type_handler.h"

namespace kqsim {

inline constexpr uint16_t kClockType = 0xA8;

struct DeviceClock {
    uint16_t wYearsSince1900;
    uint16_t wMonthFrom0;
    uint16_t wDay;
    uint16_t wHour;
    uint16_t wMinute;
    uint16_t wSecond;
};

class ClockService : public DataTypeHandler {
public:
    // The time last set; none before the first record.
    std::optional<DeviceClock> LastSet() const { return clock_; }

    std::optional<SenseCondition> Read(const CommandView &command, uint8_t *data, uint32_t length) override;
    std::optional<SenseCondition> Send(const CommandView &command, const uint8_t *data, uint32_t length) override;

private:
    std::optional<DeviceClock> clock_;
};

}  // namespace kqsim
