/*
 * Builds a test picture and a matching request record, and runs them through whichever decode and
 * encode functions the caller supplies. Encode makes one call; Decode repeats its call with a
 * moving start line and joins the strips. Both work on a record of their own, which comes back in
 * the result with the message and status. Buffers the library allocates are copied and then
 * released through the same function table.
 */
#include "tests/imagelib/kv_calls.h"

#include <algorithm>
#include <cstring>

Bytes Gradient(int width, int height, int components)
{
    Bytes image(static_cast<size_t>(width) * height * components);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c) {
                // The first two components are ramps along x and y; the third wraps to 0 after
                // 255, giving sharp edges.
                int v = c == 0 ? x * 255 / std::max(1, width - 1)
                               : (c == 1 ? y * 255 / std::max(1, height - 1) : (x + y) % 256);
                // Flat 8 x 8 blocks on every fifth diagonal, at 30, 70 and 110 for the first three
                // components.
                if ((x / 8 + y / 8) % 5 == 0) v = 30 + 40 * c;
                image[(static_cast<size_t>(y) * width + x) * components + c] = static_cast<uint8_t>(v);
            }
    return image;
}

NIDATA EncodeRecord(int width, int height, int kind)
{
    NIDATA ni;
    std::memset(&ni, 0, sizeof ni);
    const int bits = kind == KV_KIND_GRAY8 ? 8 : (kind == KV_KIND_RGB24 ? 24 : 32);
    ni.InImage.ScanMode = static_cast<uint8_t>(kind);
    ni.InImage.BitsPerPixel = static_cast<uint8_t>(bits);
    ni.InImage.Pixel = static_cast<uint32_t>(width);
    ni.InImage.Line = static_cast<uint32_t>(height);
    // Lines carry no padding: 96 pixels of 24 bits make 288 bytes, matching what Gradient packs.
    ni.InImage.BytesPerLine = static_cast<uint32_t>(width * bits / 8);
    ni.InImage.XRes = ni.InImage.YRes = 300;
    ni.OutImage.Gray.Compression = ni.OutImage.Color.Compression = KV_COMPRESSION_JPEG;
    ni.OutImage.Gray.JPEGQuality = ni.OutImage.Color.JPEGQuality = 0x1A;  // level 10, 1x1 sampling
    return ni;
}

KvResult Encode(const KvFunctions &kv, const Bytes &pixels, const NIDATA &request)
{
    KvResult r;
    r.ni = request;
    // Null asks the library to allocate. The buffer must go back through kv.freeMemory, as a copy
    // loaded with dlopen may have an allocator of its own.
    unsigned char *out = nullptr;
    uint64_t size = 0;
    r.message = kv.encode(const_cast<uint8_t *>(pixels.data()), &out, &r.ni, &size, &r.status);
    if (out != nullptr) {
        r.data.assign(out, out + size);
        kv.freeMemory(out);
    }
    return r;
}

KvResult Decode(const KvFunctions &kv, const Bytes &jpeg, int kind, int stripLines)
{
    KvResult r;
    std::memset(&r.ni, 0, sizeof r.ni);
    r.ni.OutImage.OutMode = static_cast<uint16_t>(kind);
    r.ni.Jpeg.JPEGDecodeLines = static_cast<uint16_t>(stripLines);
    uint64_t size = jpeg.size();
    long start = 0;
    // The line count is known only once a call has filled the record, so the test comes after the
    // first call.
    do {
        r.ni.Jpeg.JPEGDecodeStartLine = static_cast<uint16_t>(start);
        unsigned char *strip = nullptr;
        r.message = kv.decode(const_cast<uint8_t *>(jpeg.data()), &strip, &r.ni, &size, &r.status);
        if (strip != nullptr) {
            // The last strip may be short: 120 lines in strips of 48 end with 24.
            const long lines = std::min<long>(stripLines > 0 ? stripLines : r.ni.InImage.Line,
                                              static_cast<long>(r.ni.InImage.Line) - start);
            if (r.message == 0) r.data.insert(r.data.end(), strip, strip + lines * r.ni.InImage.BytesPerLine);
            kv.freeMemory(strip);
        }
        start += stripLines;
    } while (r.message == 0 && stripLines > 0 && start < static_cast<long>(r.ni.InImage.Line));
    return r;
}
