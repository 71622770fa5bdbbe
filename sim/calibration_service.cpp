/*
 * Answers calibration reads from the current setup and takes gain packets, checked against the
 * width in that same setup. A read zeroes the buffer first and the two writers then fill as much
 * of it as fits, so whatever they leave is zero. Gains are kept twice, by channel and as raw
 * packets, for inspection afterwards.
 */
#include "sim/calibration_service.h"

#include <algorithm>
#include <cstring>

#include "driver/core/KQDrvByteOrder.h"

namespace kqsim {

namespace {

constexpr uint32_t kWhiteHead = 5;
constexpr uint32_t kGainHead = 7;
constexpr uint8_t kNoCalibration = 3;

}  // namespace

uint32_t CalibrationService::WhiteReads(uint16_t type) const
{
    auto it = whiteReads_.find(type);
    return it != whiteReads_.end() ? it->second : 0;
}

bool CalibrationService::Serves(const CommandView &command) const
{
    const uint16_t type = command.DataType();
    // Gains are only sent to the device; the other types are only read.
    if (type == kShadingGainsType) return command.Opcode() == kOpSend;
    return command.Opcode() == kOpRead;
}

void CalibrationService::WriteInformation(uint8_t *data, uint32_t length) const
{
    uint8_t info[36] = {};
    WriteBE16(info + 4, setup_.wWidth);
    info[6] = setup_.bSampleBytes;
    info[7] = setup_.bLines;
    info[8] = setup_.blNeeded ? 0 : kNoCalibration;
    info[9] = setup_.bFlags;
    for (int c = 0; c < 3; ++c) WriteBE16(info + 13 + 2 * c, setup_.wTargets[c]);
    std::memcpy(data, info, std::min<uint32_t>(length, sizeof info));
}

void CalibrationService::WriteWhite(uint8_t *data, uint32_t length) const
{
    // Without this test the subtraction below would wrap for a read shorter than the head.
    if (length <= kWhiteHead) return;
    uint8_t *samples = data + kWhiteHead;
    const uint32_t room = length - kWhiteHead;
    if (!white_.empty()) {
        std::memcpy(samples, white_.data(), std::min<size_t>(room, white_.size()));
        return;
    }
    if (setup_.bSampleBytes == 1) {
        std::memset(samples, setup_.wWhiteLevel >> 8, room);
        return;
    }
    // Low byte first; when the room is odd, the last byte stays zero.
    for (uint32_t i = 0; i + 1 < room; i += 2) {
        samples[i] = static_cast<uint8_t>(setup_.wWhiteLevel);
        samples[i + 1] = static_cast<uint8_t>(setup_.wWhiteLevel >> 8);
    }
}

std::optional<SenseCondition> CalibrationService::Read(const CommandView &command, uint8_t *data, uint32_t length)
{
    std::memset(data, 0, length);
    const uint16_t type = command.DataType();
    if (type == kCalibrationInformationType) {
        WriteInformation(data, length);
        return std::nullopt;
    }
    ++whiteReads_[type];
    WriteWhite(data, length);
    return std::nullopt;
}

std::optional<SenseCondition> CalibrationService::Send(const CommandView &, const uint8_t *data, uint32_t length)
{
    const uint32_t w = setup_.wWidth;
    // The length is tested first, so that bytes 0 to 6 exist when they are read. With w = 64 a
    // packet has 2 * 64 + 7 = 135 bytes.
    const bool sound = length == 2 * w + kGainHead && data[0] == 0 && data[1] == 0 && data[2] == 0 &&
                       ReadBE16(data + 3) == length && data[5] == 0 && data[6] <= 2;
    if (!sound) return InvalidField();
    std::vector<uint16_t> gains(w);
    for (uint32_t i = 0; i < w; ++i)
        gains[i] = static_cast<uint16_t>(data[kGainHead + 2 * i] | (data[kGainHead + 2 * i + 1] << 8));
    // A later packet for the same channel replaces its gains, while packets_ grows with each
    // accepted packet.
    gains_[data[6]] = std::move(gains);
    packets_.emplace_back(data, data + length);
    return std::nullopt;
}

}  // namespace kqsim
