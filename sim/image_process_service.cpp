/*
 * Keeps a copy of each block sent with the right size and head, and answers reads with zeros and
 * an invalid field.
 */
#include "sim/image_process_service.h"

#include <cstring>

namespace kqsim {

std::optional<SenseCondition> ImageProcessService::Read(const CommandView &, uint8_t *data, uint32_t length)
{
    std::memset(data, 0, length);
    return InvalidField();
}

std::optional<SenseCondition> ImageProcessService::Send(const CommandView &, const uint8_t *data, uint32_t length)
{
    constexpr uint32_t kBlockSize = 68;
    // The length is tested first, so a short send's bytes are not read.
    if (length != kBlockSize || data[0] != 0 || data[1] != 0 || data[2] != 100 || data[3] != kBlockSize)
        return InvalidField();
    blocks_.emplace_back(data, data + length);
    return std::nullopt;
}

}  // namespace kqsim
