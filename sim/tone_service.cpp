/*
 * Keeps the gamma tables and colour matrix a host sends, once length and header bytes check out,
 * and answers a read with zeroed data and an invalid-field condition.
 */
#include "sim/tone_service.h"

#include <cstring>

#include "driver/core/KQDrvByteOrder.h"

namespace kqsim {

namespace {

constexpr uint32_t kGammaHead = 8;
constexpr uint32_t kMatrixSize = 18;

}  // namespace

std::optional<SenseCondition> ToneService::Read(const CommandView &, uint8_t *data, uint32_t length)
{
    std::memset(data, 0, length);
    return InvalidField();
}

std::optional<SenseCondition> ToneService::Send(const CommandView &command, const uint8_t *data, uint32_t length)
{
    if (command.DataType() == kColourMatrixType) {
        if (length != kMatrixSize) return InvalidField();
        matrix_.emplace(data, data + length);
        return std::nullopt;
    }
    // The length test comes first, so the header bytes exist before they are read. A 256-byte
    // table makes a 264-byte packet, with 0x01 0x08 in bytes 3-4.
    const bool sound = length > kGammaHead && data[2] == 1 && ReadBE16(data + 3) == length && data[5] == 0 &&
                       data[6] <= 2 && data[7] == 8;
    if (!sound) return InvalidField();
    gamma_[data[6]].assign(data + kGammaHead, data + length);
    gammaPackets_.emplace_back(data, data + length);
    return std::nullopt;
}

}  // namespace kqsim
