// The simulated device's duplex information (a read of data type 0xB2):
// 7 bytes, byte 4 the duplex transfer mode, bytes 5-6 the de-multiplexed
// duplex unit, big-endian. Sends of 0xB2 (the imprinter setting) are not
// answered here.
#pragma once

#include <cstdint>

#include "sim/data_type_handler.h"

namespace kqsim {

inline constexpr uint16_t kDuplexInformationType = 0xB2;

class DuplexService : public DataTypeHandler {
public:
    DuplexService(uint8_t mode = 0, uint16_t deMuxUnit = 0) : mode_(mode), unit_(deMuxUnit) {}

    void Set(uint8_t mode, uint16_t deMuxUnit)
    {
        mode_ = mode;
        unit_ = deMuxUnit;
    }
    uint32_t Reads() const { return reads_; }

    bool Serves(const CommandView &command) const override { return command.Opcode() == kOpRead; }
    std::optional<SenseCondition> Read(const CommandView &command, uint8_t *data, uint32_t length) override;
    std::optional<SenseCondition> Send(const CommandView &command, const uint8_t *data, uint32_t length) override;

private:
    uint8_t mode_;
    uint16_t unit_;
    uint32_t reads_ = 0;
};

}  // namespace kqsim
