#include "sim/nvm_service.h"

#include <algorithm>
#include <cstring>

#include "driver/core/KQDrvByteOrder.h"

namespace kqsim {

namespace {

constexpr uint32_t kLayout1Size = 132;
constexpr uint32_t kLayout2Size = 261;

// Offsets of the sample fields: layout 2 puts every field one byte later.
struct SampleField {
    uint32_t offset1;
    uint32_t width;
    uint32_t value;
};
constexpr SampleField kSampleNumbers[] = {
    {4, 4, 12345},   // pad scans
    {8, 4, 2345},    // one-sided feeder scans
    {12, 4, 3456},   // two-sided feeder scans
    {20, 2, 17},     // leading edge, flatbed
    {32, 2, 6},      // born month
    {34, 2, 21},     // born day
    {36, 2, 2024},   // born year
    {74, 2, 15},     // power saving time
    {77, 4, 45678},  // roller count
    {126, 2, 240},   // power off time
};

}  // namespace

NvmService::NvmService(uint8_t layout) : layout_(layout == 1 ? 1 : 2)
{
    const uint32_t shift = layout_ == 1 ? 0 : 1;
    record_.assign(layout_ == 1 ? kLayout1Size : kLayout2Size, 0);
    SetHead(layout_, static_cast<uint16_t>(record_.size()));
    for (const SampleField &f : kSampleNumbers) {
        if (f.width == 2)
            SetU16(f.offset1 + shift, static_cast<uint16_t>(f.value));
        else
            SetU32(f.offset1 + shift, f.value);
    }
    SetText(50 + shift, "SIMNVM0001", 24);
    SetText(106 + shift, "KQSIM", 16);
    if (layout_ == 2) SetU32(168, 99);  // clean counter
}

void NvmService::SetU8(uint32_t offset, uint8_t value)
{
    if (offset < record_.size()) record_[offset] = value;
}

void NvmService::SetU16(uint32_t offset, uint16_t value)
{
    if (offset + 2 <= record_.size()) WriteBE16(record_.data() + offset, value);
}

void NvmService::SetU32(uint32_t offset, uint32_t value)
{
    if (offset + 4 <= record_.size()) WriteBE32(record_.data() + offset, value);
}

void NvmService::SetText(uint32_t offset, const std::string &text, uint32_t field)
{
    if (offset + field > record_.size()) return;
    std::memset(record_.data() + offset, 0, field);
    std::memcpy(record_.data() + offset, text.data(), std::min<size_t>(text.size(), field));
}

void NvmService::SetHead(uint8_t layout, uint16_t length)
{
    record_[2] = layout;
    if (layout == 1) {
        record_[3] = static_cast<uint8_t>(length);
        record_[4] = 0;
    } else {
        WriteBE16(record_.data() + 3, length);
    }
}

std::optional<SenseCondition> NvmService::Read(const CommandView &, uint8_t *data, uint32_t length)
{
    size_t n = std::min<size_t>(length, record_.size());
    std::memcpy(data, record_.data(), n);
    std::memset(data + n, 0, length - n);
    return std::nullopt;
}

std::optional<SenseCondition> NvmService::Send(const CommandView &, const uint8_t *, uint32_t)
{
    return InvalidField();
}

}  // namespace kqsim
