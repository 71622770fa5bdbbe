// The exported decoder on any bytes, strip by strip, with libjpeg-turbo
// loaded from beside the fuzzer: the bridge, its fallback to the own codec
// and the front's checks. It must never read past the stream nor leak.
#include <cstdint>
#include <cstring>

#include "kelvane.h"

namespace {

const bool kStarted = (InitializeLib(), true);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!kStarted || size == 0) return 0;
    uint8_t *stream = const_cast<uint8_t *>(data);
    uint64_t length = size;
    NIDATA ni;
    std::memset(&ni, 0, sizeof ni);
    if (JpegDecoder(stream, nullptr, &ni, &length, nullptr) != 0) return 0;
    // No size is skipped: the decoder bounds the output a frame header
    // claims by the stream's data, and the fuzzer's memory limit holds it.
    // The last input byte picks the kind asked for and the strip height.
    static constexpr uint16_t kKinds[] = {0, KV_KIND_GRAY8, KV_KIND_RGB24, KV_KIND_RGBX32, KV_KIND_XRGB32};
    const uint8_t pick = data[size - 1];
    std::memset(&ni, 0, sizeof ni);
    ni.OutImage.OutMode = kKinds[pick % 5];
    ni.Jpeg.JPEGDecodeLines = (pick & 0x40) != 0 ? 16 : 0;
    long start = 0;
    do {
        ni.Jpeg.JPEGDecodeStartLine = static_cast<uint16_t>(start);
        unsigned char *strip = nullptr;
        long message = JpegDecoder(stream, &strip, &ni, &length, nullptr);
        FreeMemory(strip);
        if (message != 0) break;
        start += ni.Jpeg.JPEGDecodeLines;
    } while (ni.Jpeg.JPEGDecodeLines != 0 && start < static_cast<long>(ni.InImage.Line) && start < 65536);
    JpegDecoder(nullptr, nullptr, &ni, nullptr, nullptr);
    return 0;
}
