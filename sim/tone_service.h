// The simulated device's tone set-up: the gamma tables (data type 0x81:
// byte 2 = 1, bytes 3-4 the packet length big-endian, byte 6 the channel,
// byte 7 = 8, then the table) and the 3 x 3 colour matrix (0x83, nine
// big-endian coefficient words). A packet of another shape is refused.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "sim/data_type_handler.h"

namespace kqsim {

inline constexpr uint16_t kGammaType = 0x81;
inline constexpr uint16_t kColourMatrixType = 0x83;

class ToneService : public DataTypeHandler {
public:
    // The table of the last packet of each channel, and every packet.
    const std::map<uint8_t, std::vector<uint8_t>> &GammaTables() const { return gamma_; }
    const std::vector<std::vector<uint8_t>> &GammaPackets() const { return gammaPackets_; }
    // The last matrix sent.
    std::optional<std::vector<uint8_t>> Matrix() const { return matrix_; }

    bool Serves(const CommandView &command) const override { return command.Opcode() == kOpSend; }
    std::optional<SenseCondition> Read(const CommandView &command, uint8_t *data, uint32_t length) override;
    std::optional<SenseCondition> Send(const CommandView &command, const uint8_t *data, uint32_t length) override;

private:
    std::map<uint8_t, std::vector<uint8_t>> gamma_;
    std::vector<std::vector<uint8_t>> gammaPackets_;
    std::optional<std::vector<uint8_t>> matrix_;
};

}  // namespace kqsim
