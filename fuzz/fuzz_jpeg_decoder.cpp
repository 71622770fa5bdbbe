// The own decoder on any bytes: the facts-only parse, then opening and
// strip decoding in every layout. It must never read past the stream, and
// never hand out a byte it did not write.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "imagelib/base/JPGEngineSwitch.h"
#include "imagelib/codec/JPGCodec.h"

namespace {

struct Layout {
    long bits, seq;
};

// The lines of every strip delivered (with success or damaged data),
// decoded into buffers first filled with `fill`: gray images as gray,
// colour images in the layout `pick` chooses.
std::vector<uint8_t> DecodeInStrips(const uint8_t *data, size_t size, unsigned pick, long stripLines, uint8_t fill)
{
    static constexpr Layout kColourLayouts[] = {{24, 1}, {24, 3}, {32, 2}, {32, 4}, {32, 5}};
    std::vector<uint8_t> delivered;
    int id = 0;
    long bpp = 0, width = 0, height = 0;
    if (!JPGSucceeded(KVJPGWriteJFIF(&id, data, size, 0, &bpp, &width, &height, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr)))
        return delivered;
    // No size is skipped: an image the stream's data cannot hold is refused
    // at its opening, and what opens runs under the fuzzer's memory limit.
    const Layout layout = bpp == 8 ? Layout{8, 0} : kColourLayouts[pick % 5];
    const long bpl = (layout.bits * width + 7) / 8;
    const long lines = stripLines < height ? stripLines : height;
    std::vector<uint8_t> strip(static_cast<size_t>(bpl * lines));
    for (long y = 0; y < height && id != 0; y += lines) {
        std::fill(strip.begin(), strip.end(), fill);
        JPGMsg result = KVJPGJpegDecoderStrip(&id, strip.data(), layout.bits, layout.seq, y, lines, bpl);
        if (result != JPGMsg_Ok && result != JPGMsg_DamagedData) break;
        const long count = (y + lines < height ? lines : height - y) * bpl;
        delivered.insert(delivered.end(), strip.begin(), strip.begin() + count);
        if (result != JPGMsg_Ok) break;
    }
    KVJPGResetJpeg(&id);
    return delivered;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) return 0;
    // The last input byte and the size pick the layout, the strip height,
    // and whether the facts are read as while libjpeg-turbo is in use (the
    // lenient parse of other sequential frames). Every stream ends alike,
    // so the size takes part.
    const unsigned pick = data[size - 1] + static_cast<unsigned>(size);
    long facts[10] = {};
    jpgSetLibJPEGLoaded((pick & 0x80) != 0);
    KVJPGWriteJFIF(nullptr, data, size, 1, &facts[0], &facts[1], &facts[2], &facts[3], &facts[4], &facts[5], &facts[6],
                   &facts[7], &facts[8], &facts[9]);
    jpgSetLibJPEGLoaded(0);
    // Every byte of a delivered strip is written, whatever the buffer held.
    const long lines = (pick & 0x40) != 0 ? 16 : 65536;
    if (DecodeInStrips(data, size, pick, lines, 0x00) != DecodeInStrips(data, size, pick, lines, 0xFF))
        __builtin_trap();
    return 0;
}
