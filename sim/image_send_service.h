// The simulated device's image-send unit: an application hands it an image
// to process and reads the result back through an ordinary image read.
//
// - 0x9A, send: the 36-byte header (bytes 0-1 zero, byte 2 = 100, byte 3 =
//   36; big-endian format flags at 4, width at 8, height at 12, size at
//   16); another shape is refused.
// - 0x00, send: the image's bytes. With a header and data the processed
//   image (every byte inverted) waits to be read; new data replaces it.
// - 0x00, read, while an image waits: its next bytes, then filler; the read
//   that carries its last byte ends with an end of page whose sense gives
//   the valid bytes and the image's facts. The image is then done.
// - 0x43, read: where the withdrawn paper was, 36 bytes with big-endian
//   fields: bytes delivered (4-7), width (8-11), height (12-15), the format
//   flags' low half (16-17), the image's size (18-21) and the bytes not
//   delivered (22-25). The waiting image is withdrawn with it.
//
// The unit is the service handler of 0x00 and 0x9A (ScannerModel::
// SetServiceHandler): it takes their sends, and the image reads only while
// an image waits; page data and raw data are served by the others.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "sim/data_type_handler.h"

namespace kqsim {

inline constexpr uint16_t kSendImageType = 0x00;
inline constexpr uint16_t kSendImageHeaderType = 0x9A;
inline constexpr uint16_t kWithdrawnPaperType = 0x43;
inline constexpr uint32_t kSendImageHeaderSize = 36;
inline constexpr uint32_t kWithdrawnPaperSize = 36;

class ImageSendService : public DataTypeHandler {
public:
    // The last header and data taken, the image made from them, and the last
    // withdrawn-paper record answered.
    std::vector<uint8_t> Header() const;
    std::vector<uint8_t> Received() const;
    std::vector<uint8_t> Processed() const;
    std::vector<uint8_t> LastWithdrawnRecord() const;
    bool ImageWaiting() const;

    bool Serves(const CommandView &command) const override;
    std::optional<SenseCondition> Read(const CommandView &command, uint8_t *data, uint32_t length) override;
    std::optional<SenseCondition> Send(const CommandView &command, const uint8_t *data, uint32_t length) override;

private:
    std::optional<SenseCondition> ReadImage(uint8_t *data, uint32_t length);
    void Withdraw(uint8_t *data, uint32_t length);

    mutable std::mutex mutex_;
    std::vector<uint8_t> header_;
    std::vector<uint8_t> received_;
    std::vector<uint8_t> processed_;
    std::vector<uint8_t> withdrawn_;
    bool waiting_ = false;
    size_t delivered_ = 0;
};

}  // namespace kqsim
