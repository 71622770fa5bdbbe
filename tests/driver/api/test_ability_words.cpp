// The four ability words of the device ability record, bit by bit from the
// inquiry bytes and the extended ability table.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "driver/core/KQDrvByteOrder.h"
#include "driver/core/device/ability_words.h"
#include "tests/driver/models/case_name.h"

namespace {

// A case names the bytes it sets and the value the whole word must take, so a stray bit in that
// word fails it just as a missing one does.
struct WordCase {
    const char *name;
    std::vector<std::pair<uint16_t, uint8_t>> inquiry;  // offset, value; every other byte 0
    // Goes to the builder directly, so the Ext6 cases expect their bits although inquiry byte 125
    // is 0 in them.
    std::vector<std::pair<uint8_t, uint8_t>> ext;       // extended table byte, value
    int word;                                           // 0 to 3: tables A to D
    // Some values are written as sums of their parts: 0x25u << 23 puts bits 0, 2 and 5 at 23, 25
    // and 28, which is 0x12800000, and C_ThreeConditions comes to 0x4021000.
    uint32_t expected;                                  // the whole word
};

// Many bits come in pairs where one input bit enables and its neighbour picks which output bit is
// set, not both: byte 99 with 0x80 gives 0x400, with 0xC0 0x800 alone. In the first pair of byte
// 98 the enabling bit is the lower one, so 0x40 gives 0x4, 0xC0 gives 0x8 and 0x80 by itself gives
// nothing. Table C also pairs across bytes: byte 101 with 0x02 gives 0x80000, or 0x100000 once
// byte 100 has 0x01. B_Bit4000NeverSet leaves 0x40 out of byte 91, which keeps 0x8000 set and
// 0x10000 clear.
const WordCase kWordCases[] = {
    // Table A.
    {"A_89_01", {{89, 0x01}}, {}, 0, 0x1},
    {"A_90_10", {{90, 0x10}}, {}, 0, 0x2},
    {"A_98_40", {{98, 0x40}}, {}, 0, 0x4},
    {"A_98_C0", {{98, 0xC0}}, {}, 0, 0x8},
    {"A_98_80Alone", {{98, 0x80}}, {}, 0, 0},
    {"A_98_20", {{98, 0x20}}, {}, 0, 0x10},
    {"A_98_10", {{98, 0x10}}, {}, 0, 0x20},
    {"A_98_08", {{98, 0x08}}, {}, 0, 0x40},
    {"A_98_0C", {{98, 0x0C}}, {}, 0, 0x80},
    {"A_98_02", {{98, 0x02}}, {}, 0, 0x100},
    {"A_98_03", {{98, 0x03}}, {}, 0, 0x200},
    {"A_99_80", {{99, 0x80}}, {}, 0, 0x400},
    {"A_99_C0", {{99, 0xC0}}, {}, 0, 0x800},
    {"A_99_20", {{99, 0x20}}, {}, 0, 0x1000},
    {"A_99_30", {{99, 0x30}}, {}, 0, 0x2000},
    {"A_99_08", {{99, 0x08}}, {}, 0, 0x4000},
    {"A_99_0C", {{99, 0x0C}}, {}, 0, 0x8000},
    {"A_99_02", {{99, 0x02}}, {}, 0, 0x10000},
    {"A_99_03", {{99, 0x03}}, {}, 0, 0x20000},
    {"A_100_80", {{100, 0x80}}, {}, 0, 0x40000},
    {"A_100_C0", {{100, 0xC0}}, {}, 0, 0x80000},
    {"A_100_20", {{100, 0x20}}, {}, 0, 0x100000},
    {"A_100_30", {{100, 0x30}}, {}, 0, 0x200000},
    {"A_101_80", {{101, 0x80}}, {}, 0, 0x400000},
    {"A_101_C0", {{101, 0xC0}}, {}, 0, 0x800000},
    {"A_100_08", {{100, 0x08}}, {}, 0, 0x1000000},
    {"A_100_0C", {{100, 0x0C}}, {}, 0, 0x2000000},
    {"A_100_02", {{100, 0x02}}, {}, 0, 0x4000000},
    {"A_100_03", {{100, 0x03}}, {}, 0, 0x8000000},
    {"A_101_08", {{101, 0x08}}, {}, 0, 0x40000000},
    {"A_101_0C", {{101, 0x0C}}, {}, 0, 0x80000000},
    // Table B.
    {"B_88", {{88, 0xE6}}, {}, 1, 0x1F},
    {"B_89", {{89, 0xDE}}, {}, 1, 0x7E0},
    {"B_90_20", {{90, 0x20}}, {}, 1, 0x800},
    {"B_90_08", {{90, 0x08}}, {}, 1, 0x1000},
    {"B_96_10", {{96, 0x10}}, {}, 1, 0x2000},
    {"B_91_20", {{91, 0x20}}, {}, 1, 0x8000},
    {"B_91_60", {{91, 0x60}}, {}, 1, 0x10000},
    {"B_96_0C", {{96, 0x0C}}, {}, 1, 0x60000},
    {"B_91_02", {{91, 0x02}}, {}, 1, 0x80000},
    {"B_91_01", {{91, 0x01}}, {}, 1, 0x100000},
    {"B_92_80", {{92, 0x80}}, {}, 1, 0x200000},
    {"B_92_40", {{92, 0x40}}, {}, 1, 0x400000},
    {"B_92_LowSixBits", {{92, 0x25}}, {}, 1, 0x25u << 23},
    {"B_97", {{97, 0xE0}}, {}, 1, 0xE0000000},
    {"B_Bit4000NeverSet",
     {{88, 0xFF}, {89, 0xFF}, {90, 0xFF}, {91, 0xBF}, {92, 0xFF}, {96, 0xFF}, {97, 0xFF}},
     {},
     1,
     0xFFFEBFFF},
    // Table C.
    {"C_90_LowBits", {{90, 0x05}}, {}, 2, 0x5},
    {"C_91_Bits2To4", {{91, 0x14}}, {}, 2, 0x50},
    {"C_102_HighBits", {{102, 0xA0}}, {}, 2, 0xA00},
    {"C_97", {{97, 0x0F}}, {}, 2, 0xF000},
    {"C_120", {{120, 0x0F}}, {}, 2, 0x270000},
    {"C_101_02", {{101, 0x02}}, {}, 2, 0x80000},
    {"C_101_02With100_01", {{101, 0x02}, {100, 0x01}}, {}, 2, 0x100000},
    {"C_100_01Alone", {{100, 0x01}}, {}, 2, 0},
    {"C_102_08", {{102, 0x08}}, {}, 2, 0x400000},
    {"C_102_0C", {{102, 0x0C}}, {}, 2, 0x800000},
    {"C_102_02", {{102, 0x02}}, {}, 2, 0x1000000},
    {"C_102_03", {{102, 0x03}}, {}, 2, 0x2000000},
    {"C_ThreeConditions", {{97, 0x08}, {120, 0x04}, {125, 0x40}}, {}, 2, 0x4000000 | 0x1000 | 0x20000},
    {"C_TwoOfThree", {{97, 0x08}, {125, 0x40}}, {}, 2, 0x1000},
    {"C_125", {{125, 0x38}}, {}, 2, 0x58000000},
    {"C_90_80", {{90, 0x80}}, {}, 2, 0x20000000},
    // Table D.
    {"D_125_02", {{125, 0x02}}, {}, 3, 0x1},
    {"D_125_03", {{125, 0x03}}, {}, 3, 0x2},
    {"D_Ext6_01", {}, {{6, 0x01}}, 3, 0x4},
    {"D_Ext6_40", {}, {{6, 0x40}}, 3, 0x8},
    {"D_Ext6_80", {}, {{6, 0x80}}, 3, 0x10},
    {"D_Ext6_38", {}, {{6, 0x38}}, 3, 0xE0},
    {"D_Ext6_Unmapped", {}, {{6, 0x06}}, 3, 0},
};

class AbilityWordTest : public ::testing::TestWithParam<WordCase> {};

}  // namespace

TEST_P(AbilityWordTest, SetsExactlyTheTableBits)
{
    const WordCase &c = GetParam();
    uint8_t data[kInquirySize] = {};
    data[inquiry::kVersion] = kInquiryVersion;
    // The record states its full size as its length, so every offset a case sets lies inside the
    // data it claims to hold.
    WriteBE16(data + inquiry::kLength, kInquirySize);
    for (auto [offset, value] : c.inquiry) data[offset] = value;
    KQ_InquiryData_VER2_EAT ext{};
    for (auto [index, value] : c.ext) ext.bytes[index] = value;
    InquiryRecord record;
    // A record that is not stored ends the test here; the words would otherwise be built from
    // something other than the case's bytes.
    ASSERT_TRUE(record.Store(data));

    AbilityWords words = BuildAbilityWords(record, ext);
    // Only the case's own word is compared. The same input byte may feed several words, as byte 90
    // does for A, B and C, and the other three go unchecked.
    EXPECT_EQ(words.dwWord[c.word], c.expected) << std::hex << "word " << c.word << " = 0x" << words.dwWord[c.word];
}

INSTANTIATE_TEST_SUITE_P(Tables, AbilityWordTest, ::testing::ValuesIn(kWordCases), CaseName());
