// The device calibration that an application runs step by step: the count
// of steps the device asks for (data type 0x6F, read: bytes 4-7 big-endian),
// the start record (0x60, send: 0, 0, 0, 8, then four zero bytes; any other
// record is refused) and the state of the calibration (0x6D, read: byte 4
// is 0 once it is finished, 1 while it is busy). Once started, the
// calibration is busy for the first `steps - 1` state reads and finished
// from then on. The shading calibration's own 0x60 reads are not served
// here: the service is the second handler of 0x60, for its sends only.
#pragma once

#include <atomic>
#include <cstdint>

#include "sim/data_type_handler.h"

namespace kqsim {

inline constexpr uint16_t kCalibrationStepCountType = 0x6F;
inline constexpr uint16_t kCalibrationStartType = 0x60;
inline constexpr uint16_t kCalibrationStateType = 0x6D;

class DeviceCalibrationService : public DataTypeHandler {
public:
    explicit DeviceCalibrationService(uint32_t steps = 2) : steps_(steps) {}

    void SetSteps(uint32_t steps) { steps_.store(steps); }
    uint32_t StartsReceived() const { return starts_.load(); }
    uint32_t StateReads() const { return stateReads_.load(); }

    bool Serves(const CommandView &command) const override;
    std::optional<SenseCondition> Read(const CommandView &command, uint8_t *data, uint32_t length) override;
    std::optional<SenseCondition> Send(const CommandView &command, const uint8_t *data, uint32_t length) override;

private:
    std::atomic<uint32_t> steps_;
    bool started_ = false;  // the device's own state, under the model's lock
    std::atomic<uint32_t> starts_{0};
    std::atomic<uint32_t> stateReads_{0};  // of all calibrations
    uint32_t readsSinceStart_ = 0;         // of the running one
};

}  // namespace kqsim
