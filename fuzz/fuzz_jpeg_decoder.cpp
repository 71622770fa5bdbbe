// The own decoder on any bytes: the facts-only parse, then opening and
// strip decoding in every layout. It must never read past the stream.
#include <cstdint>
#include <cstring>
#include <vector>

#include "imagelib/JPGCodec.h"

namespace {

// Images larger than this are only parsed, to keep every run short.
constexpr long kMaxPixels = 1 << 20;

struct Layout {
    long bits, seq;
};

void DecodeInStrips(const uint8_t *data, size_t size, const Layout &layout, long stripLines)
{
    int id = 0;
    long bpp = 0, width = 0, height = 0;
    if (!JPGSucceeded(KVJPGWriteJFIF(&id, data, size, 0, &bpp, &width, &height, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr)))
        return;
    if (width * height > kMaxPixels) {
        KVJPGResetJpeg(&id);
        return;
    }
    const long bpl = (layout.bits * width + 7) / 8;
    const long lines = stripLines < height ? stripLines : height;
    std::vector<uint8_t> strip(static_cast<size_t>(bpl * lines));
    for (long y = 0; y < height && id != 0; y += lines) {
        if (!JPGSucceeded(KVJPGJpegDecoderStrip(&id, strip.data(), layout.bits, layout.seq, y, lines, bpl)))
            break;
    }
    KVJPGResetJpeg(&id);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) return 0;
    long facts[10] = {};
    KVJPGWriteJFIF(nullptr, data, size, 1, &facts[0], &facts[1], &facts[2], &facts[3], &facts[4], &facts[5],
                   &facts[6], &facts[7], &facts[8], &facts[9]);
    // The last input byte picks the layout and the strip height.
    static constexpr Layout kLayouts[] = {{8, 0}, {24, 1}, {24, 3}, {32, 2}, {32, 4}, {32, 5}};
    const Layout &layout = kLayouts[data[size - 1] % 6];
    DecodeInStrips(data, size, layout, (data[size - 1] & 0x40) != 0 ? 16 : 65536);
    return 0;
}
