// The simulated device's own image processing: the 68-byte blocks of data
// type 0x98 (bytes 0-1 zero, byte 2 = 100, byte 3 = 68, bytes 4-5 the side
// in the host's order), kept in the order they came. A block of another
// shape is refused.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/data_type_handler.h"

namespace kqsim {

inline constexpr uint16_t kImageProcessBlockType = 0x98;

class ImageProcessService : public DataTypeHandler {
public:
    const std::vector<std::vector<uint8_t>> &Blocks() const { return blocks_; }

    bool Serves(const CommandView &command) const override { return command.Opcode() == kOpSend; }
    std::optional<SenseCondition> Read(const CommandView &command, uint8_t *data, uint32_t length) override;
    std::optional<SenseCondition> Send(const CommandView &command, const uint8_t *data, uint32_t length) override;

private:
    std::vector<std::vector<uint8_t>> blocks_;
};

}  // namespace kqsim
