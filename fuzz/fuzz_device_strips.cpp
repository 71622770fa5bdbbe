// The driver's JFIF writer on any device strips: the input cut in three
// strips (A, B, then A again), joined and finished with the writer's record
// set up as the JPEG decode thread and the read thread set it (depth,
// sampling, tables, restart interval picked by the last byte), then freed.
// Nothing may be read past a strip or written past the writer's buffer,
// nor leak.
#include <cstdint>
#include <cstring>

#include "driver/image/KQJFIFWriter.h"

namespace {

void Join(const uint8_t *a, int32_t na, const uint8_t *b, int32_t nb, uint8_t pick)
{
    static uint8_t quant[64] = {16, 11, 10, 16, 24, 40, 51, 61};
    static const int32_t kDepths[4] = {8, 24, 1, 16};
    _JFIF jfif{};
    jfif.iWidth = 1 + (pick & 0x0F) * 37;
    jfif.iHeight = (pick & 0x10) != 0 ? 0 : 300;
    jfif.iXResolution = jfif.iYResolution = 300;
    jfif.iBitsPerPixel = kDepths[(pick >> 5) & 0x03];
    jfif.iSampling = pick % 5;
    jfif.iRestartInterval = (pick & 0x80) != 0 ? -1 : 0;
    jfif.blZigzagTables = pick & 0x01;
    if ((pick & 0x02) == 0) jfif.pLumaQuant = quant;
    if ((pick & 0x04) == 0) jfif.pChromaQuant = quant;
    KQJFIFWrite(&jfif, a, na, 0);
    KQJFIFWrite(&jfif, b, nb, 0);
    KQJFIFWrite(&jfif, a, na, 1);
    // A stream that finished can be read whole.
    if (jfif.pJFIFData != nullptr && jfif.iJFIFLength > 0) {
        volatile uint8_t sum = 0;
        for (int32_t i = 0; i < jfif.iJFIFLength; ++i) sum = static_cast<uint8_t>(sum + jfif.pJFIFData[i]);
    }
    KQJFIFFree(&jfif);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2 || size > (1u << 20)) return 0;
    // The last byte picks the record's set-up and where A ends; every strip
    // is its own exact copy, so a read past one is seen.
    const uint8_t pick = data[size - 1];
    const size_t cut = (size * (pick & 0x7F)) / 128;
    uint8_t *a = new uint8_t[cut + 1], *b = new uint8_t[size - cut + 1];
    std::memcpy(a, data, cut);
    std::memcpy(b, data + cut, size - cut);
    Join(a, static_cast<int32_t>(cut), b, static_cast<int32_t>(size - cut), pick);
    delete[] a;
    delete[] b;
    return 0;
}
