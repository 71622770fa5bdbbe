#include "sim/nvm_service.h"

#include <algorithm>
#include <cstring>

#include "driver/core/KQDrvByteOrder.h"

namespace kqsim {

namespace {

constexpr uint32_t kLayout1Size = 132;
constexpr uint32_t kLayout2Size = 261;
// A whole write: the record's bytes from 4 (layout 1) or 5 (layout 2) on,
// after a head of control id, layout, length and qualifier.
constexpr uint32_t kWhole1Size = 134;
constexpr uint32_t kWhole2Size = 263;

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

// The record field each tagged item is, at its layout-1 offset (items 1 to
// 10) or its layout-2 offset (items 11 to 22, layout 2 only). The device
// chooses this map; the driver only knows each item's width.
struct ItemField {
    uint32_t offset;
    uint32_t width;
};
constexpr ItemField kItems[kNvmItemCount] = {
    {90, 16},   // 1 identify info
    {106, 16},  // 2 formal name
    {38, 6},    // 3 first scan month, day, year
    {77, 4},    // 4 roller count
    {81, 4},    // 5 multi-feed count
    {74, 2},    // 6 power saving time
    {126, 2},   // 7 power off time
    {123, 1},   // 8 pre-feed
    {124, 1},   // 9 pre-feed time
    {128, 4},   // 10 power on time
    {133, 4},   // 11 reverse roller count
    {137, 4},   // 12 pick-up roller count
    {141, 4},   // 13 pad life
    {145, 4},   // 14 reverse roller life
    {149, 4},   // 15 pick-up roller life
    {153, 2},   // 16 ERP setting time
    {155, 4},   // 17 ADF roller life
    {159, 4},   // 18 friction roller count
    {163, 4},   // 19 friction roller life
    {167, 1},   // 20 low ink warning
    {168, 4},   // 21 clean counter
    {172, 1},   // 22 the first of the remaining bytes
};
constexpr uint8_t kLayout1Items = 10;

bool IsItemType(uint16_t type) { return type >= kNvmItemTypeFirst && type <= kNvmItemTypeLast; }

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

std::vector<uint8_t> NvmService::Record() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return record_;
}

std::optional<NvmItemPlace> NvmService::ItemPlace(uint8_t item) const
{
    if (item < 1 || item > kNvmItemCount) return std::nullopt;
    if (layout_ == 1 && item > kLayout1Items) return std::nullopt;
    const ItemField &f = kItems[item - 1];
    const uint32_t shift = layout_ == 2 && item <= kLayout1Items ? 1 : 0;
    return NvmItemPlace{f.offset + shift, f.width};
}

std::vector<uint8_t> NvmService::Item(uint8_t item) const
{
    std::optional<NvmItemPlace> place = ItemPlace(item);
    if (!place) return {};
    std::lock_guard<std::mutex> lock(mutex_);
    auto at = record_.begin() + place->dwOffset;
    return {at, at + place->dwWidth};
}

std::optional<uint16_t> NvmService::LastQualifier() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lastQualifier_;
}

uint32_t NvmService::WholeWrites() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return wholeWrites_;
}

uint32_t NvmService::ItemWrites() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return itemWrites_;
}

void NvmService::SetU8(uint32_t offset, uint8_t value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (offset < record_.size()) record_[offset] = value;
}

void NvmService::SetU16(uint32_t offset, uint16_t value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (offset + 2 <= record_.size()) WriteBE16(record_.data() + offset, value);
}

void NvmService::SetU32(uint32_t offset, uint32_t value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (offset + 4 <= record_.size()) WriteBE32(record_.data() + offset, value);
}

void NvmService::SetText(uint32_t offset, const std::string &text, uint32_t field)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (offset + field > record_.size()) return;
    std::memset(record_.data() + offset, 0, field);
    std::memcpy(record_.data() + offset, text.data(), std::min<size_t>(text.size(), field));
}

void NvmService::SetStuckBytes(uint32_t offset, uint32_t length)
{
    std::lock_guard<std::mutex> lock(mutex_);
    stuck_.resize(record_.size(), false);
    for (uint32_t i = offset; i < offset + length && i < record_.size(); ++i) stuck_[i] = true;
}

void NvmService::KeepStuck(const std::vector<uint8_t> &before)
{
    for (size_t i = 0; i < stuck_.size(); ++i)
        if (stuck_[i]) record_[i] = before[i];
}

void NvmService::SetHead(uint8_t layout, uint16_t length)
{
    std::lock_guard<std::mutex> lock(mutex_);
    record_[2] = layout;
    // Layout 1 keeps its length in byte 3 alone; byte 4 is its first field.
    if (layout == 1)
        record_[3] = static_cast<uint8_t>(length);
    else
        WriteBE16(record_.data() + 3, length);
}

bool NvmService::Serves(const CommandView &command) const
{
    const uint16_t type = command.DataType();
    if (type == kNvmRecordType) return command.Opcode() == kOpRead || command.Opcode() == kOpSend;
    if (type == kNvmWholeWriteType) return command.Opcode() == kOpSend;
    return IsItemType(type) && command.IsReadOrSend();
}

std::optional<SenseCondition> NvmService::Read(const CommandView &command, uint8_t *data, uint32_t length)
{
    std::memset(data, 0, length);
    const uint16_t type = command.DataType();
    std::lock_guard<std::mutex> lock(mutex_);
    if (type == kNvmRecordType) {
        std::memcpy(data, record_.data(), std::min<size_t>(length, record_.size()));
        return std::nullopt;
    }
    // A tagged item: 1, its width, the value.
    const uint8_t item = static_cast<uint8_t>(type - 0xFF);
    std::optional<NvmItemPlace> place = ItemPlace(item);
    if (!place) return InvalidField();
    uint8_t answer[kNvmItemHeadSize + 16] = {0, 0, 1, static_cast<uint8_t>(place->dwWidth)};
    std::memcpy(answer + kNvmItemHeadSize, record_.data() + place->dwOffset, place->dwWidth);
    std::memcpy(data, answer, std::min<uint32_t>(length, kNvmItemHeadSize + place->dwWidth));
    return std::nullopt;
}

std::optional<SenseCondition> NvmService::Send(const CommandView &command, const uint8_t *data, uint32_t length)
{
    const uint16_t type = command.DataType();
    // The record is written whole with its own type, never with the read's.
    if (type == kNvmRecordType) return InvalidField();
    std::lock_guard<std::mutex> lock(mutex_);
    if (type == kNvmWholeWriteType) return WriteWhole(data, length);
    return WriteItem(static_cast<uint8_t>(type - 0xFF), data, length);
}

std::optional<SenseCondition> NvmService::WriteWhole(const uint8_t *data, uint32_t length)
{
    const bool one = layout_ == 1;
    const uint32_t size = one ? kWhole1Size : kWhole2Size;
    const uint32_t declared = one ? (length > 3 ? data[3] : 0) : (length > 4 ? ReadBE16(data + 3) : 0);
    if (length != size || data[2] != layout_ || declared != size) return InvalidField();
    const uint32_t from = one ? 4 : 5;  // the record's first byte after its head
    lastQualifier_ = ReadBE16(data + from);
    const std::vector<uint8_t> before = record_;
    std::memcpy(record_.data() + from, data + from + 2, record_.size() - from);
    KeepStuck(before);
    ++wholeWrites_;
    return std::nullopt;
}

std::optional<SenseCondition> NvmService::WriteItem(uint8_t item, const uint8_t *data, uint32_t length)
{
    std::optional<NvmItemPlace> place = ItemPlace(item);
    if (!place || length != kNvmItemHeadSize + place->dwWidth || data[0] != 0 || data[1] != 0 || data[2] != 1 ||
        data[3] != place->dwWidth)
        return InvalidField();
    const std::vector<uint8_t> before = record_;
    std::memcpy(record_.data() + place->dwOffset, data + kNvmItemHeadSize, place->dwWidth);
    KeepStuck(before);
    ++itemWrites_;
    return std::nullopt;
}

}  // namespace kqsim
