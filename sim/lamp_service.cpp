/*
 * Answers lamp reads from the current state and switches the lamp on only when the sent bytes
 * match the one accepted record in length and content.
 */
#include "sim/lamp_service.h"

#include <cstring>

namespace kqsim {

std::optional<SenseCondition> LampService::Read(const CommandView &, uint8_t *data, uint32_t length)
{
    std::memset(data, 0, length);
    // A read shorter than five bytes gets zeros alone.
    if (length > 4) data[4] = static_cast<uint8_t>(state_);
    return std::nullopt;
}

std::optional<SenseCondition> LampService::Send(const CommandView &, const uint8_t *data, uint32_t length)
{
    static const uint8_t kSwitchOn[5] = {0, 0, 1, 5, 1};
    if (length != sizeof kSwitchOn || std::memcmp(data, kSwitchOn, sizeof kSwitchOn) != 0) return InvalidField();
    state_ = LampState::Lit;
    ++switchOns_;
    return std::nullopt;
}

}  // namespace kqsim
