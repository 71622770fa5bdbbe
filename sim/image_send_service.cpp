/*
 * Takes a header and then an image, inverts the image, and hands it back over as many reads as the
 * host needs. One mutex guards all the state; the two private helpers rely on Read already holding
 * it, since it cannot be locked twice. The waiting flag opens image reads when data arrives and
 * closes them when the last byte is delivered or the paper is withdrawn.
 */
#include "sim/image_send_service.h"

#include <algorithm>
#include <cstring>

#include "driver/core/KQDrvByteOrder.h"

namespace kqsim {

namespace {

constexpr uint8_t kFiller = 0xA5;

}  // namespace

std::vector<uint8_t> ImageSendService::Header() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return header_;
}

std::vector<uint8_t> ImageSendService::Received() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

std::vector<uint8_t> ImageSendService::Processed() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return processed_;
}

std::vector<uint8_t> ImageSendService::LastWithdrawnRecord() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return withdrawn_;
}

bool ImageSendService::ImageWaiting() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return waiting_;
}

bool ImageSendService::Serves(const CommandView &command) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    switch (command.DataType()) {
    case kSendImageHeaderType: return command.Opcode() == kOpSend;
    case kSendImageType: return command.Opcode() == kOpSend || (command.Opcode() == kOpRead && waiting_);
    case kWithdrawnPaperType: return command.Opcode() == kOpRead;
    default: return false;
    }
}

std::optional<SenseCondition> ImageSendService::Send(const CommandView &command, const uint8_t *data, uint32_t length)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (command.DataType() == kSendImageHeaderType) {
        if (length != kSendImageHeaderSize || data[0] != 0 || data[1] != 0 || data[2] != 100 ||
            data[3] != kSendImageHeaderSize)
            return InvalidField();
        header_.assign(data, data + length);
        return std::nullopt;
    }
    // Data before any header is refused, as the end-of-page facts are later read from the header's
    // bytes.
    if (header_.empty()) return CommandSequenceError();
    received_.assign(data, data + length);
    processed_.resize(received_.size());
    std::transform(received_.begin(), received_.end(), processed_.begin(),
                   [](uint8_t b) { return static_cast<uint8_t>(~b); });
    waiting_ = true;
    // New data restarts delivery at its first byte, even if the previous image was only partly
    // read.
    delivered_ = 0;
    return std::nullopt;
}

std::optional<SenseCondition> ImageSendService::Read(const CommandView &command, uint8_t *data, uint32_t length)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (command.DataType() == kWithdrawnPaperType) {
        Withdraw(data, length);
        return std::nullopt;
    }
    return ReadImage(data, length);
}

std::optional<SenseCondition> ImageSendService::ReadImage(uint8_t *data, uint32_t length)
{
    // A 10-byte image read 4 bytes at a time delivers 4, 4 and 2 with two filler bytes; only the
    // third read ends the page, with n = 2. An empty image ends on its first read, all filler.
    const size_t left = processed_.size() - delivered_;
    const size_t n = std::min<size_t>(length, left);
    if (n != 0) std::memcpy(data, processed_.data() + delivered_, n);
    std::memset(data + n, kFiller, length - n);
    delivered_ += n;
    if (delivered_ < processed_.size()) return std::nullopt;
    waiting_ = false;
    SenseCondition end = EndOfPage(static_cast<uint32_t>(n));
    end.dwImageWidth = ReadBE32(header_.data() + 8);
    end.dwImageHeight = ReadBE32(header_.data() + 12);
    end.dwImageSize = static_cast<uint32_t>(processed_.size());
    // Bytes per row: 1000 bytes at height 10 give 100. The test avoids dividing by a zero height.
    end.dwExtra = end.dwImageHeight != 0 ? end.dwImageSize / end.dwImageHeight : 0;
    end.dwScanMode = ReadBE32(header_.data() + 4);
    return end;
}

void ImageSendService::Withdraw(uint8_t *data, uint32_t length)
{
    uint8_t record[kWithdrawnPaperSize] = {};
    // Without a header the record stays all zeros.
    if (!header_.empty()) {
        WriteBE32(record + 4, static_cast<uint32_t>(delivered_));
        std::memcpy(record + 8, header_.data() + 8, 8);  // width and height
        WriteBE16(record + 16, static_cast<uint16_t>(ReadBE32(header_.data() + 4)));
        WriteBE32(record + 18, static_cast<uint32_t>(processed_.size()));
        WriteBE32(record + 22, static_cast<uint32_t>(processed_.size() - delivered_));
    }
    std::memset(data, 0, length);
    std::memcpy(data, record, std::min<uint32_t>(length, kWithdrawnPaperSize));
    // The full record is kept even if the read asked for fewer bytes. The counters stay as they
    // are, so a second withdrawal reports the same figures.
    withdrawn_.assign(record, record + kWithdrawnPaperSize);
    waiting_ = false;
}

}  // namespace kqsim
