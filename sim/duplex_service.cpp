/*
 * Answers a read with the stored mode and unit and refuses sends; a read shorter than 7 bytes is
 * zeroed and counted, then refused.
 */
#include "sim/duplex_service.h"

#include <cstring>

#include "driver/core/KQDrvByteOrder.h"

namespace kqsim {

std::optional<SenseCondition> DuplexService::Read(const CommandView &, uint8_t *data, uint32_t length)
{
    std::memset(data, 0, length);
    ++reads_;
    if (length < 7) return InvalidField();
    data[4] = mode_;
    WriteBE16(data + 5, unit_);
    return std::nullopt;
}

std::optional<SenseCondition> DuplexService::Send(const CommandView &, const uint8_t *, uint32_t)
{
    return InvalidField();
}

}  // namespace kqsim
