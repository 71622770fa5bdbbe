/*
 * Answers the calibration's reads and its start record from a small state: a valid send arms it
 * and zeroes a read counter, and state reads advance that counter until it reaches the step count.
 */
#include "sim/device_calibration_service.h"

#include <cstring>

#include "driver/core/KQDrvByteOrder.h"

namespace kqsim {

namespace {

constexpr uint32_t kRecordSize = 8;

}  // namespace

bool DeviceCalibrationService::Serves(const CommandView &command) const
{
    if (command.DataType() == kCalibrationStartType) return command.Opcode() == kOpSend;
    return command.Opcode() == kOpRead;
}

std::optional<SenseCondition> DeviceCalibrationService::Read(const CommandView &command, uint8_t *data, uint32_t length)
{
    std::memset(data, 0, length);
    if (length < kRecordSize) return InvalidField();
    if (command.DataType() == kCalibrationStepCountType) {
        WriteBE32(data + 4, steps_.load());
        return std::nullopt;
    }
    // Step count reads have returned by now and do not move the calibration on.
    ++stateReads_;
    ++readsSinceStart_;
    // With 2 steps the first read after a start gives 1 and the second 0. Before a start the
    // answer stays 1 whatever the count.
    const bool finished = started_ && readsSinceStart_ >= steps_.load();
    data[4] = finished ? 0 : 1;
    return std::nullopt;
}

std::optional<SenseCondition> DeviceCalibrationService::Send(const CommandView &, const uint8_t *data, uint32_t length)
{
    static const uint8_t kStart[kRecordSize] = {0, 0, 0, kRecordSize, 0, 0, 0, 0};
    if (length != kRecordSize || std::memcmp(data, kStart, kRecordSize) != 0) return InvalidField();
    started_ = true;
    ++starts_;
    readsSinceStart_ = 0;
    return std::nullopt;
}

}  // namespace kqsim
