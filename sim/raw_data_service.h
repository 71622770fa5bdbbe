// The sensor's raw-data mode of the simulated device: the control record it
// takes (data type 0x93, send: 0, 0, 1, 20, then 16 bytes; any other shape
// is refused), the five values of its answer, the shading data (0x99, read:
// 36 bytes, big-endian u16 values at bytes 4 to 13), and the flash RAM
// image that raw reads deliver (0x9A, read: the image's next bytes, zeros
// past its end; each control record starts the image again).
//
// The first value tells the image's size as the driver works it out from
// the data kind of the last control record (byte 12): bits for kinds 0 and
// 1 (8 per byte), thirds for kinds 3 and 4 (three channels), bytes for the
// others; the other four values are the setup's. The service is the handler
// of 0x99 and 0x9A for reads only: sends of those types belong to the
// paper release and the image sent.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "sim/data_type_handler.h"

namespace kqsim {

inline constexpr uint16_t kRawDataControlType = 0x93;
inline constexpr uint16_t kRawDataResultType = 0x99;
inline constexpr uint16_t kRawImageType = 0x9A;
inline constexpr uint32_t kRawDataControlSize = 20;
inline constexpr uint32_t kRawDataResultSize = 36;

struct RawDataSetup {
    // Values 2 to 5 of the answer (value 1 comes from the image size).
    uint16_t wValues[4] = {0x0123, 0x0456, 0x0789, 0x0ABC};
    // The flash RAM image; empty: 3000 bytes of a pattern.
    std::vector<uint8_t> flashImage;
};

class RawDataService : public DataTypeHandler {
public:
    explicit RawDataService(const RawDataSetup &setup = {});

    void SetSetup(const RawDataSetup &setup);
    std::vector<uint8_t> FlashImage() const;
    // The answer the device gives now (what a 0x99 read returns, bytes 4-13
    // as host values).
    std::vector<uint16_t> AnswerValues() const;
    // The control records taken, in order.
    std::vector<std::vector<uint8_t>> ControlRecords() const;

    bool Serves(const CommandView &command) const override;
    std::optional<SenseCondition> Read(const CommandView &command, uint8_t *data, uint32_t length) override;
    std::optional<SenseCondition> Send(const CommandView &command, const uint8_t *data, uint32_t length) override;

private:
    uint16_t SizeValue() const;
    std::vector<uint16_t> Values() const;

    // The test side may look while a front's thread serves the driver.
    mutable std::mutex mutex_;
    RawDataSetup setup_;
    std::vector<uint8_t> image_;
    std::vector<std::vector<uint8_t>> records_;
    uint8_t dataKind_ = 2;
    size_t position_ = 0;
};

}  // namespace kqsim
