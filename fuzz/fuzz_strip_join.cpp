// The strip joiners on any bytes: the strip JFIF writer and the crop slot's
// input, each given the input cut in two strips (A, B, then A again), then
// finished and fetched; and the same bytes as raw lines through the tail in
// compact mode. Nothing may be read past a strip, nor leak.
#include <cstdint>
#include <cstring>
#include <utility>

#include "imagelib/base/KVMemory.h"
#include "imagelib/crop/JPGInfoSettings.h"
#include "imagelib/crop/JPGKVJpegCrop.h"
#include "kelvane.h"

namespace {

const bool kStarted = (InitializeLib(), true);

void Writer(const uint8_t *a, size_t na, const uint8_t *b, size_t nb)
{
    JPGJFIFWriterState st{};
    st.nBitsPerPixel = 8;
    st.nWidth = 64;
    st.nHeight = 300;
    st.nStripHeight = 128;
    st.nRestartInterval = -1;
    static const uint8_t kQuant[64] = {16};
    st.pQuantLum = kQuant;
    jpgJFIFWrite(&st, a, static_cast<long>(na), 0);
    jpgJFIFWrite(&st, b, static_cast<long>(nb), 0);
    jpgJFIFWrite(&st, a, static_cast<long>(na), 1);
    jpgJFIFFree(&st);
}

void Fetch(uchar *id)
{
    for (int call = 0; call < 8; ++call) {
        NIDATA ni{};
        ni.KVJPGImageId = *id;
        ni.OutImage.Gray.Compression = ni.OutImage.Color.Compression = KV_COMPRESSION_JPEG;
        uchar *out = nullptr;
        u64 size = 0;
        long lines = 0, status = 0;
        const long message = jpgKVJpegCropStrip(1, 0, nullptr, 0, 0, &out, &size, &lines, &ni, nullptr, &status);
        FreeMemory(out);
        if (message != 0 || status != KVStatus_MoreStrips) break;
    }
}

void Slot(const uint8_t *a, size_t na, const uint8_t *b, size_t nb)
{
    uchar id = 0;
    if (jpgKVAssignedImageId(&id, nullptr) != 0) return;
    for (const auto &[p, n] : {std::pair{a, na}, std::pair{b, nb}, std::pair{a, na}})
        if (jpgKVSetInput(&id, 0, 1, 1, 0, 1, 0x1A, p, n, 0, 0, 0, 0, 0, 0, 0, nullptr) != 0) break;
    if (id != 0 && jpgKVFinishInput(&id, 0, 1, 0x1A, nullptr) == 0) Fetch(&id);
    jpgKVReset(&id, 0);
}

void RawTail(const uint8_t *data, size_t size, uint8_t pick)
{
    const long width = 1 + pick % 64, lines = static_cast<long>(size) / width;
    if (lines < 1) return;
    uchar id = 0;
    if (jpgKVAssignedImageId(&id, nullptr) != 0) return;
    const uchar quality = static_cast<uchar>(0x10 * (pick % 4) + 8);
    for (long top = 0; top < lines && id != 0; top += 7) {
        const long h = top + 7 <= lines ? 7 : lines - top;
        jpgKVSetInput(&id, 0, 0, 0, 1, 1, quality, data + top * width, 0, 8, 0, width, h, width, 300, 300, nullptr);
    }
    if (id != 0 && jpgKVFinishInput(&id, 0, 1, quality, nullptr) == 0) Fetch(&id);
    jpgKVReset(&id, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!kStarted || size < 2) return 0;
    // The last byte picks where A ends; every strip is its own exact copy, so
    // a read past one is seen.
    const uint8_t pick = data[size - 1];
    const size_t cut = (pick & 0x80) != 0 ? size : (size * pick) / 128;
    uint8_t *a = new uint8_t[cut + 1], *b = new uint8_t[size - cut + 1];
    std::memcpy(a, data, cut);
    std::memcpy(b, data + cut, size - cut);
    Writer(a, cut, b, size - cut);
    Slot(a, cut, b, size - cut);
    if ((pick & 0x03) == 0) RawTail(data, size, pick);
    delete[] a;
    delete[] b;
    return 0;
}
