/*
 * Builds an inquiry record and its extension in two zero-filled buffers and hands both to a model
 * through StoreIn. The constructor sets a baseline that tests override by chaining setters, the
 * later write winning. MakeRequest covers the application's side, deriving pixel, line and byte
 * counts from size and resolution.
 */
#include "tests/driver/models/inquiry_builder.h"

#include <gtest/gtest.h>

#include "driver/core/KQDrvByteOrder.h"

InquiryBuilder::InquiryBuilder() : data_(kInquirySize, 0), ext_(kInquiryExtensionSize, 0)
{
    Byte(inquiry::kVersion, 2);
    Length(kInquirySize);
    for (uint32_t off = inquiry::kPixelBoundaryLineart; off <= inquiry::kPixelBoundaryGray4; ++off) Byte(off, 1);
    for (uint32_t off = inquiry::kLineBoundaryLineart; off <= inquiry::kLineBoundaryJpegColor; ++off) Byte(off, 1);
    Byte(inquiry::kCompressionAbilities, 0x01);
    Byte(inquiry::kColorAbilities, 0x10);
    Resolutions(75, 600, 600);
}

InquiryBuilder &InquiryBuilder::Byte(uint32_t offset, uint8_t value)
{
    data_.at(offset) = value;
    return *this;
}

InquiryBuilder &InquiryBuilder::BE16(uint32_t offset, uint16_t value)
{
    (void)data_.at(offset + 1);  // both bytes inside the record
    WriteBE16(data_.data() + offset, value);
    return *this;
}

InquiryBuilder &InquiryBuilder::Resolutions(uint16_t lowest, uint16_t highestSheet, uint16_t highestFlatbed)
{
    BE16(inquiry::kMinResolution, lowest);
    BE16(inquiry::kMaxYResolutionSheet, highestSheet);
    return BE16(inquiry::kMaxYResolutionFlatbed, highestFlatbed);
}

// Layout is one count byte, then four bytes per pair, x before y, both big-endian. With `at` 200
// the count is at 200, the first pair at 201 and 203, the second at 205 and 207. The count byte
// limits a list to 255 pairs.
void InquiryBuilder::WritePairs(uint16_t at, const std::vector<std::pair<uint16_t, uint16_t>> &pairs)
{
    Byte(at, static_cast<uint8_t>(pairs.size()));
    uint32_t off = at + 1u;
    for (const auto &[x, y] : pairs) {
        BE16(off, x);
        BE16(off + 2, y);
        off += 4;
    }
}

InquiryBuilder &InquiryBuilder::SheetPairs(uint16_t at, const std::vector<std::pair<uint16_t, uint16_t>> &pairs)
{
    WritePairs(at, pairs);
    return BE16(inquiry::kSheetResolutionList, at);
}

InquiryBuilder &InquiryBuilder::FlatbedPairs(uint16_t at, const std::vector<std::pair<uint16_t, uint16_t>> &pairs)
{
    WritePairs(at, pairs);
    // The pairs lie in the main record; just their offset goes into the extension.
    WriteBE16(ext_.data() + inquiry::kExtFlatbedResolutionList, at);
    return *this;
}

void InquiryBuilder::StoreIn(CScanner &model) const { ASSERT_TRUE(model.SetInquiryData(data(), ext())); }

SCANPARAMETER_UNION MakeRequest(uint32_t mode, uint8_t bitsPerPixel, uint16_t res, uint32_t width, uint32_t length)
{
    SCANPARAMETER_UNION p{};
    p.Version = KQ_RECORD_VERSION;
    p.Size = sizeof p;
    p.BaseRes = 300;
    p.Width = width;
    p.Length = length;
    p.XRes = res;
    p.YRes = res;
    // Sizes are in 1/300 inch: a width of 2550 at 600 dpi gives 5100 pixels. The product is formed
    // in 64 bits so that large test sizes do not wrap before the division.
    p.PixelNum = static_cast<uint32_t>(uint64_t{width} * res / 300);
    p.LineNum = static_cast<uint32_t>(uint64_t{length} * res / 300);
    p.BytesPerLine = static_cast<uint32_t>(uint64_t{p.PixelNum} * bitsPerPixel / 8);
    p.ScanMode = mode;
    p.ScanMethod = 1;
    p.BitsPerPixel = bitsPerPixel;
    return p;
}
