/*
 * Plays the raw-data mode as a small state machine under one mutex. An accepted control record
 * sets the data kind and rewinds the image; image reads then move position_ forward, and result
 * reads report the size in the unit of that kind.
 */
#include "sim/raw_data_service.h"

#include <algorithm>
#include <cstring>

#include "driver/core/KQDrvByteOrder.h"

namespace kqsim {

RawDataService::RawDataService(const RawDataSetup &setup) { SetSetup(setup); }

void RawDataService::SetSetup(const RawDataSetup &setup)
{
    std::lock_guard<std::mutex> lock(mutex_);
    setup_ = setup;
    image_ = setup.flashImage;
    if (image_.empty()) {
        image_.resize(3000);
        // The i / 251 term breaks the 256-byte period of i * 7: byte 0 is 0 but byte 256 is 1, so
        // a block delivered from a wrong offset shows up.
        for (size_t i = 0; i < image_.size(); ++i) image_[i] = static_cast<uint8_t>(i * 7 + i / 251);
    }
    position_ = 0;
}

// Needs mutex_ held. An image of 3000 bytes gives 24000 for kind 0, 1000 for kind 3 and 3000 for
// kind 2; larger results stop at 65535, for kind 0 from 8192 bytes on.
uint16_t RawDataService::SizeValue() const
{
    const size_t n = image_.size();
    size_t value = n;
    if (dataKind_ == 0 || dataKind_ == 1) value = n * 8;
    if (dataKind_ == 3 || dataKind_ == 4) value = n / 3;
    return static_cast<uint16_t>(std::min<size_t>(value, UINT16_MAX));
}

std::vector<uint8_t> RawDataService::FlashImage() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return image_;
}

std::vector<std::vector<uint8_t>> RawDataService::ControlRecords() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
}

std::vector<uint16_t> RawDataService::AnswerValues() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return Values();
}

std::vector<uint16_t> RawDataService::Values() const
{
    return {SizeValue(), setup_.wValues[0], setup_.wValues[1], setup_.wValues[2], setup_.wValues[3]};
}

bool RawDataService::Serves(const CommandView &command) const
{
    if (command.DataType() == kRawDataControlType) return command.Opcode() == kOpSend;
    return command.Opcode() == kOpRead;
}

std::optional<SenseCondition> RawDataService::Read(const CommandView &command, uint8_t *data, uint32_t length)
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::memset(data, 0, length);
    if (command.DataType() == kRawImageType) {
        // With 3000 bytes, two reads of 2000 deliver 2000, then 1000 and zeros.
        const size_t n = std::min<size_t>(length, image_.size() - std::min(position_, image_.size()));
        if (n != 0) std::memcpy(data, image_.data() + position_, n);
        position_ += n;
        return std::nullopt;
    }
    if (length < kRawDataResultSize) return InvalidField();
    data[2] = 1;
    data[3] = kRawDataResultSize;
    const std::vector<uint16_t> values = Values();
    for (size_t i = 0; i < values.size(); ++i) WriteBE16(data + 4 + 2 * i, values[i]);
    return std::nullopt;
}

std::optional<SenseCondition> RawDataService::Send(const CommandView &, const uint8_t *data, uint32_t length)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The length is tested first, so a short record is not read past its end. A refused record
    // leaves kind and position alone.
    if (length != kRawDataControlSize || data[0] != 0 || data[1] != 0 || data[2] != 1 || data[3] != kRawDataControlSize)
        return InvalidField();
    records_.emplace_back(data, data + length);
    dataKind_ = data[12];
    position_ = 0;
    return std::nullopt;
}

}  // namespace kqsim
