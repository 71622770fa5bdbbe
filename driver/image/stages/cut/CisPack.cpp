/*
 * Rearranges sensor lines by lookup: a table entry holds the source offset of one output byte.
 * Init builds the table from the record, mirrored if asked, and Do applies it to each whole line
 * from dwLeft onward. Do works the line sizes out from the record again, so the record must stay
 * as it was at Init.
 */
#include "driver/image/stages/cut/CisPack.h"

#include <algorithm>

#include "driver/image/stages/StageSupport.h"

namespace {

// Offsets are 16 bits: a sensor line of more bytes is refused.
constexpr uint32_t kMaxSensorBytes = 0x10000;

struct OffsetTable {
    uint32_t dwEntries;
    uint16_t wOffset[1];  // dwEntries of them
};

OffsetTable *MakeTable(CImageProcess_StageInformation *s, uint32_t entries)
{
    if (!stage::MakeState(s, sizeof(OffsetTable) + sizeof(uint16_t) * uint64_t{entries}, stage::kInitNoMemory))
        return nullptr;
    OffsetTable *t = stage::StateOf<OffsetTable>(s);
    // This is the full capacity; DremlaRgbCisPack_Init lowers it once it knows how many entries it
    // filled.
    t->dwEntries = entries;
    return t;
}

// Pixels of `bytes` bytes in reverse order, each keeping its byte order.
void ReversePixels(uint16_t *entries, uint32_t count, uint32_t bytes)
{
    // At least one whole pixel must be there: with none, pixels - 1 wraps round and the loop would
    // run far past the table.
    const uint32_t pixels = count / bytes;
    for (uint32_t a = 0, b = pixels - 1; a < b; ++a, --b)
        for (uint32_t k = 0; k < bytes; ++k) std::swap(entries[a * bytes + k], entries[b * bytes + k]);
}

uint32_t TolvaSlots(const CImageProcess_Parameter_TolvaCisPack &r) { return r.dwResolution == 600 ? 5160 : 2580; }

}  // namespace

void TolvaCisPack_Init(CImageProcess_StageInformation *s)
{
    const auto &r = stage::RecordOf<CImageProcess_Parameter_TolvaCisPack>(s);
    const uint32_t slots = TolvaSlots(r);
    // Do does not test for the table's end; the bound on dwLeft and dwPixels keeps it inside.
    if (r.dwPixelSize == 0 || uint64_t{slots} * r.dwPixelSize > kMaxSensorBytes || r.dwPixels == 0 ||
        uint64_t{r.dwLeft} + r.dwPixels > slots)
        return stage::Refuse(s);
    OffsetTable *t = MakeTable(s, slots * r.dwPixelSize);
    if (t == nullptr) return;
    uint32_t e = 0;
    const uint32_t perSegment = slots / 3;
    // Source pixels alternate between the segments, while the output holds one segment after
    // another. With 2580 slots of one byte, output pixel 860 comes from source pixel 1 and 861
    // from source pixel 4.
    for (uint32_t seg = 0; seg < 3; ++seg)
        for (uint32_t g = 0; g < perSegment; ++g)
            for (uint32_t k = 0; k < r.dwPixelSize; ++k)
                t->wOffset[e++] = static_cast<uint16_t>((3 * g + seg) * r.dwPixelSize + k);
    // The full line is mirrored before Do applies dwLeft, so dwLeft counts in the mirrored line.
    if (r.blReverse) ReversePixels(t->wOffset, e, r.dwPixelSize);
}

void TolvaCisPack_Reset(CImageProcess_StageInformation *) {}

void TolvaCisPack_Do(CImageProcess_StageInformation *s)
{
    const auto &r = stage::RecordOf<CImageProcess_Parameter_TolvaCisPack>(s);
    const OffsetTable &t = *stage::StateOf<OffsetTable>(s);
    const uint32_t in = TolvaSlots(r) * r.dwPixelSize, outLine = r.dwPixels * r.dwPixelSize;
    const uint32_t lines = s->dwInputSize / in;
    if (!stage::TakeOutput(s, uint64_t{lines} * outLine)) return;
    const uint16_t *table = t.wOffset + r.dwLeft * r.dwPixelSize;
    for (uint32_t k = 0; k < lines; ++k) {
        const uint8_t *src = s->pInput + uint64_t{k} * in;
        uint8_t *out = s->pOutput + uint64_t{k} * outLine;
        for (uint32_t i = 0; i < outLine; ++i) out[i] = src[table[i]];
    }
}

void DremlaRgbCisPack_Init(CImageProcess_StageInformation *s)
{
    const auto &r = stage::RecordOf<CImageProcess_Parameter_DremlaRgbCisPack>(s);
    const uint64_t line = 4 * uint64_t{r.dwPixelsPerSection} * r.dwBytesPerPixel;
    if (line == 0 || line > kMaxSensorBytes || r.dwPixels == 0 ||
        uint64_t{r.dwPixels} * r.dwBytesPerPixel > stage::kMaxLineBytes)
        return stage::Refuse(s);
    // Section numbers index bCutSection and enter the offsets, so they must be 0 to 3. A repeated
    // number is accepted, and its section then comes out twice.
    for (uint8_t g : r.bSectionOrder)
        if (!r.blNotReorderSection && g > 3) return stage::Refuse(s);
    const uint32_t pps = r.dwPixelsPerSection, bpp = r.dwBytesPerPixel;
    OffsetTable *t = MakeTable(s, static_cast<uint32_t>(line));
    if (t == nullptr) return;
    uint32_t e = 0;
    for (uint32_t n = 0; n < 4; ++n) {
        const uint32_t g = r.blNotReorderSection ? n : r.bSectionOrder[n];
        uint32_t first = 0, count = pps;
        if (!r.blNotCutUnUsedPixels) {
            // Cuts belong to source section g, not to its place n in the output. With 100 pixels
            // and cuts of 5 and 7, the 88 pixels from 5 to 92 remain.
            const uint32_t cut = uint32_t{r.bCutSection[g][0]} + r.bCutSection[g][1];
            first = r.bCutSection[g][0];
            count = cut < pps ? pps - cut : 0;
        }
        // Byte k of a pixel lies in plane k, each plane being 4 * pps bytes. With pps 100, j 10
        // and g 2 the offsets are 42, 442 and 842.
        for (uint32_t j = first; j < first + count; ++j)
            for (uint32_t k = 0; k < bpp && e < line; ++k)
                t->wOffset[e++] = static_cast<uint16_t>(4 * j + g + k * 4 * pps);
    }
    // Cuts leave fewer entries than were allocated. Reversing just the filled ones keeps the white
    // at the end of the line.
    t->dwEntries = e;
    if (r.blReverse && e > bpp) ReversePixels(t->wOffset, e, bpp);
}

void DremlaRgbCisPack_Reset(CImageProcess_StageInformation *) {}

// Bytes past the table's end are white (255).
void DremlaRgbCisPack_Do(CImageProcess_StageInformation *s)
{
    const auto &r = stage::RecordOf<CImageProcess_Parameter_DremlaRgbCisPack>(s);
    const OffsetTable &t = *stage::StateOf<OffsetTable>(s);
    const uint32_t in = 4 * r.dwPixelsPerSection * r.dwBytesPerPixel, outLine = r.dwPixels * r.dwBytesPerPixel;
    const uint32_t lines = s->dwInputSize / in;
    if (!stage::TakeOutput(s, uint64_t{lines} * outLine)) return;
    const uint64_t from = uint64_t{r.dwLeft} * r.dwBytesPerPixel;
    // With 300 entries, a start of 60 and 300 output bytes, 240 are looked up and 60 are white. A
    // start past the end gives a white line.
    const uint32_t have = from < t.dwEntries ? static_cast<uint32_t>(std::min<uint64_t>(t.dwEntries - from, outLine))
                                             : 0;
    for (uint32_t k = 0; k < lines; ++k) {
        const uint8_t *src = s->pInput + uint64_t{k} * in;
        uint8_t *out = s->pOutput + uint64_t{k} * outLine;
        for (uint32_t i = 0; i < have; ++i) out[i] = src[t.wOffset[from + i]];
        for (uint32_t i = have; i < outLine; ++i) out[i] = 255;
    }
}
