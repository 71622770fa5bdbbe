// Lines in a side's padding colour: the triple of the padding type from the
// inquiry data, averaged for gray, whole pixels for colour.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "driver/core/KQDrvByteOrder.h"
#include "driver/models/InquiryData.h"
#include "driver/scan/setup/PaddingLines.h"

namespace {

// Front 10, 20, 31; rear 100, 110, 121; flatbed 200, 201, 203: each type's
// mean (20, 110, 201) differs from its bytes and from the other types'.
InquiryRecord PaddingInquiry()
{
    uint8_t data[kInquirySize] = {};
    data[inquiry::kVersion] = kInquiryVersion;
    WriteBE16(data + inquiry::kLength, kInquirySize);
    const uint8_t triples[9] = {10, 20, 31, 100, 110, 121, 200, 201, 203};
    for (uint32_t i = 0; i < 9; ++i) data[103 + i] = triples[i];
    InquiryRecord record;
    EXPECT_TRUE(record.Store(data));
    return record;
}

struct PaddingCase {
    const char *name;
    uint32_t type;
    uint32_t scanMode;
    uint32_t length;
    std::vector<uint8_t> expected;  // the buffer after the call; it starts as 0xEE bytes
};

const PaddingCase kCases[] = {
    {"GrayFrontIsTheMean", 0, 2, 4, {20, 20, 20, 20}},
    {"GrayRearIsTheMean", 1, 2, 3, {110, 110, 110}},
    {"GrayFlatbedIsTheMean", 2, 2, 2, {201, 201}},
    {"ColourFrontWholePixelsOnly", 0, 4, 8, {10, 20, 31, 10, 20, 31, 0xEE, 0xEE}},
    {"ColourRearWholePixels", 1, 4, 6, {100, 110, 121, 100, 110, 121}},
    {"ColourFlatbedOneByteShortOfAPixel", 2, 4, 5, {200, 201, 203, 0xEE, 0xEE}},
    // Only the low 24 bits name the mode: a JPEG transfer of colour pads as colour.
    {"TransferByteIsIgnored", 0, 0x3000004, 3, {10, 20, 31}},
    {"LineArtIsLeftAlone", 0, 0, 3, {0xEE, 0xEE, 0xEE}},
    {"InfraredIsLeftAlone", 0, 6, 3, {0xEE, 0xEE, 0xEE}},
    {"UnknownTypeIsLeftAlone", 3, 2, 3, {0xEE, 0xEE, 0xEE}},
};

class PaddingLinesTest : public ::testing::TestWithParam<PaddingCase> {};

TEST_P(PaddingLinesTest, FillsWithTheTypesColour)
{
    const PaddingCase &c = GetParam();
    const InquiryRecord inquiry = PaddingInquiry();
    // One guard byte behind the length shows that nothing past it is written.
    std::vector<uint8_t> buffer(c.length + 1, 0xEE);
    PaddingLines(buffer.data(), c.length, c.type, inquiry, c.scanMode);
    std::vector<uint8_t> expected = c.expected;
    expected.push_back(0xEE);
    EXPECT_EQ(buffer, expected);
}

INSTANTIATE_TEST_SUITE_P(Types, PaddingLinesTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PaddingCase> &p) { return p.param.name; });

}  // namespace
