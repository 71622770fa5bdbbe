// The Exif reader and writer of the own codec on any bytes: every offset
// of the Exif block is bounded by the segment it sits in.
#include <cstdint>
#include <cstring>
#include <vector>

#include "imagelib/codec/JPGCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) return 0;
    EXIFImageInfo info{};
    KVJPGReadEXIFImageInfo(&info, data, size);
    KVJPGWriteJFIF(nullptr, data, size, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr);

    std::memcpy(info.szSoftware, "fuzz", 5);
    std::vector<uint8_t> out(size + JPGExifSegmentMaxSize);
    u64 written = 0;
    if (JPGSucceeded(KVJPGWriteEXIFImageInfo(&info, data, size, out.data(), out.size(), &written))) {
        EXIFImageInfo back{};
        KVJPGReadEXIFImageInfo(&back, out.data(), written);
    }
    return 0;
}
