// The simulated device's lamp: its state as the 5-byte lamp record reports
// it (byte 4: 1 lit, 0 off, 2 warming up), and the record that switches it
// on (0, 0, 1, 5, 1). Any other record sent is refused.
#pragma once

#include <cstdint>

#include "sim/data_type_handler.h"

namespace kqsim {

inline constexpr uint16_t kLampType = 0xA0;

enum class LampState : uint8_t { Off = 0, Lit = 1, WarmingUp = 2 };

class LampService : public DataTypeHandler {
public:
    explicit LampService(LampState state = LampState::Lit) : state_(state) {}

    void SetState(LampState state) { state_ = state; }
    LampState State() const { return state_; }
    uint32_t SwitchOnCount() const { return switchOns_; }

    std::optional<SenseCondition> Read(const CommandView &command, uint8_t *data, uint32_t length) override;
    std::optional<SenseCondition> Send(const CommandView &command, const uint8_t *data, uint32_t length) override;

private:
    LampState state_;
    uint32_t switchOns_ = 0;
};

}  // namespace kqsim
