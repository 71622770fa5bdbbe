/*
 * Builds sample answers in the constructor, serves them to reads, and checks each record sent
 * before letting it change anything. Reads fall into two groups: the fixed 71-byte answers and the
 * NVM block, which a send can replace and which is therefore copied under the lock. An accepted
 * record is kept as the last of its type; head, motor and short mode records also set the state
 * the getters report.
 */
#include "sim/imprinter_service.h"

#include <algorithm>
#include <cstring>

#include "driver/core/KQDrvByteOrder.h"

namespace kqsim {

namespace {

enum : uint16_t {
    kStatus = 0x200,
    kInformation = 0x201,
    kParameters = 0x202,
    kMode = 0x203,
    kDateTime = 0x207,
    kNvmBlock = kImprinterNvmBlockType,
    kHead = 0x20C,
    kMotor = 0x20D,
};

// Bytes 0-2 of every record are 0, 0, 1.
bool HeadIsSound(const uint8_t *data, uint32_t length)
{
    // The minimum of 7 bytes also lets LengthIsSound read bytes 3-6, so this check has to come
    // first.
    return length >= 7 && data[0] == 0 && data[1] == 0 && data[2] == 1;
}

// A record with its length in bytes 3-6, which must be what was sent; the
// fixed records must have their own size too.
bool LengthIsSound(const uint8_t *data, uint32_t length, uint32_t fixed)
{
    return ReadBE32(data + 3) == length && (fixed == 0 || length == fixed);
}

}  // namespace

ImprinterService::ImprinterService(bool fitted, bool headFitted) : fitted_(fitted)
{
    // The head bit needs both flags, giving 3 with both, 1 without a head and 0 with no imprinter.
    status_[7] = static_cast<uint8_t>((fitted ? 0x01 : 0) | (fitted && headFitted ? 0x02 : 0));
    for (uint32_t i = 14; i < 34; ++i) status_[i] = static_cast<uint8_t>(0xA0 + i);
    const uint32_t numbers[] = {3, 7, 11, 15, 19};
    for (uint32_t i = 0; i < 5; ++i) WriteBE32(information_ + numbers[i], 1000 * (i + 1) + i);
    WriteBE16(information_ + 23, 256);  // the imprinter's NVM block
    WriteBE32(information_ + 26, 0x11223344);
    WriteBE16(information_ + 42, 0x5566);
    // The size comes from the information bytes just written, 256 + 7 = 263, so this must follow
    // them. It is fixed here: later changes to those bytes do not resize the block.
    nvmBlock_.assign(ReadBE16(information_ + 23) + 7u, 0);
    nvmBlock_[2] = 1;
    WriteBE32(nvmBlock_.data() + 3, static_cast<uint32_t>(nvmBlock_.size()));
    for (size_t i = 7; i < nvmBlock_.size(); ++i) nvmBlock_[i] = static_cast<uint8_t>(i);
}

std::vector<uint8_t> ImprinterService::NvmBlock() const
{
    std::lock_guard<std::mutex> lock(stateMutex_);
    return nvmBlock_;
}

bool ImprinterService::HeadEnabled() const
{
    std::lock_guard<std::mutex> lock(stateMutex_);
    return headEnabled_;
}

bool ImprinterService::MotorRunning() const
{
    std::lock_guard<std::mutex> lock(stateMutex_);
    return motorRunning_;
}

std::optional<uint8_t> ImprinterService::Mode() const
{
    std::lock_guard<std::mutex> lock(stateMutex_);
    return mode_;
}

std::optional<std::vector<uint8_t>> ImprinterService::Last(uint16_t type) const
{
    std::lock_guard<std::mutex> lock(stateMutex_);
    auto it = last_.find(type);
    if (it == last_.end()) return std::nullopt;
    return it->second;
}

std::optional<SenseCondition> ImprinterService::Read(const CommandView &command, uint8_t *data, uint32_t length)
{
    std::memset(data, 0, length);
    const uint16_t type = command.DataType();
    if (type == kNvmBlock && fitted_) {
        std::lock_guard<std::mutex> lock(stateMutex_);
        std::memcpy(data, nvmBlock_.data(), std::min<size_t>(length, nvmBlock_.size()));
        return std::nullopt;
    }
    // Status is answered even with no imprinter fitted, so a host can see that; information is
    // then refused.
    const uint8_t *answer = type == kStatus ? status_ : type == kInformation && fitted_ ? information_ : nullptr;
    if (answer == nullptr) return InvalidField();
    std::memcpy(data, answer, std::min<uint32_t>(length, kImprinterAnswerSize));
    return std::nullopt;
}

std::optional<SenseCondition> ImprinterService::Send(const CommandView &command, const uint8_t *data, uint32_t length)
{
    const uint16_t type = command.DataType();
    // The NVM block comes back as it was read, the control id in bytes 0-1.
    if (type == kNvmBlock) {
        std::lock_guard<std::mutex> lock(stateMutex_);
        // The exact length is tested before the bytes are read, and bytes 0-1 are accepted with
        // any value.
        if (!fitted_ || length != nvmBlock_.size() || data[2] != 1 || ReadBE32(data + 3) != length)
            return InvalidField();
        nvmBlock_.assign(data, data + length);
        last_[type] = nvmBlock_;
        return std::nullopt;
    }
    if (!fitted_ || !HeadIsSound(data, length)) return InvalidField();
    bool sound;
    switch (type) {
    case kHead:
    case kMotor: sound = LengthIsSound(data, length, 8); break;
    case kDateTime: sound = LengthIsSound(data, length, 14); break;
    case kParameters: sound = LengthIsSound(data, length, 39); break;
    // In the short record bytes 3-6 read as a length of 1, not 8, so LengthIsSound would refuse it
    // and it needs its own test.
    case kMode:
        // The short mode record (byte 6 = 1, no length), or a multi-page block.
        sound = (length == 8 && ReadBE24(data + 3) == 0 && data[6] == 1) || LengthIsSound(data, length, 0);
        break;
    default:  // the glyph, image and date-time blocks
        sound = LengthIsSound(data, length, 0);
        break;
    }
    if (!sound) return InvalidField();

    std::lock_guard<std::mutex> lock(stateMutex_);
    if (type == kHead) headEnabled_ = data[7] == 1;
    if (type == kMotor) motorRunning_ = data[7] == 1 || data[7] == 5;
    // An 8-byte block with a length field has 8 in byte 6, so testing for 1 keeps it from setting
    // the mode.
    if (type == kMode && length == 8 && data[6] == 1) mode_ = data[7];
    last_[type].assign(data, data + length);
    return std::nullopt;
}

}  // namespace kqsim
