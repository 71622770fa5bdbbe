// The simulated device's JPEG: a page side goes out as one baseline JPEG
// stream (the typical Huffman tables, the device's quantisation tables)
// coded in strips of a fixed number of lines, each strip one restart
// interval, so that RST markers stand between the strips and the DRI
// segment gives the MCUs of one strip. Test tooling: libjpeg-turbo does the
// coding, and decodes the reference of what the device sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/pages/quant_tables.h"
#include "sim/pages/scan_window.h"

namespace kqsim {

struct JpegStrips {
    // Lines of one strip, a multiple of the MCU height (16 serves every
    // sampling); 0: no restart markers at all.
    uint32_t dwStripLines = 64;
    // The frame header gives the height of one strip instead of the page's,
    // as a device that does not know the length of the paper writes it; the
    // driver puts the page's height in when it joins the stream.
    bool blStripHeightInFrame = false;
    bool operator==(const JpegStrips &) const = default;
};

struct EncodedJpeg {
    std::vector<uint8_t> bytes;
    uint16_t wRestartInterval = 0;  // MCUs of one strip, as the sense record reports it
    uint32_t dwStripLines = 0;      // as coded: rounded up to the MCU height
};

// Codes `lines` lines of `width` pixels (1 byte each for gray, 3 for RGB);
// none when the coder refuses them.
std::optional<EncodedJpeg> EncodeDeviceJpeg(const uint8_t *pixels, uint32_t width, uint32_t lines, JpegForm form,
                                            const QuantTables &tables, const JpegStrips &strips, uint16_t xres,
                                            uint16_t yres);

struct DecodedImage {
    uint32_t dwWidth = 0;
    uint32_t dwHeight = 0;
    uint32_t dwComponents = 0;
    std::vector<uint8_t> pixels;  // gray, or RGB, lines one after the other
};

// Writes a height into the baseline frame header (SOF0), found by walking
// the segments from SOI; a stream without one is left as it is.
void SetFrameHeight(std::vector<uint8_t> *jpeg, uint16_t height);

// Decodes a whole stream without fancy upsampling (chroma is replicated),
// with the accurate integer transform; none when it does not decode.
std::optional<DecodedImage> DecodeJpeg(const uint8_t *data, size_t size);

}  // namespace kqsim
