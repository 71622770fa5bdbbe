/*
 * Checks the encoding of single descriptor fields by calling BuildWindowDescriptor on a hand-made
 * record, with no model, inquiry or configuration in between. Each case changes a few inputs of a
 * common starting record and lists only the output fields that should differ. The test lays those
 * fields over the expected starting descriptor and compares every byte, so an unwanted change
 * elsewhere fails too.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "driver/models/WindowDescriptor.h"
#include "tests/driver/models/case_name.h"
#include "tests/driver/models/window_expect.h"

namespace {

constexpr uint16_t kCtrl = 0x4B51;

WindowBytes Bytes(const KQ_WindowDataSet_VER2 &w)
{
    WindowBytes b;
    std::memcpy(b.data(), w.bytes, b.size());
    return b;
}

}  // namespace

// Single fields of the descriptor, built straight from a record.
struct FieldCase {
    const char *name;
    friend void PrintTo(const FieldCase &c, std::ostream *os) { *os << c.name; }
    std::function<void(SCANPARAMETER_UNION &)> set;
    std::vector<WindowField> expected;  // replacing the starting fields
};

// The top byte of ScanMode selects the compression and the low byte the image type. Bits 6 to 8 of
// ExtParam0 form one feed source number and bits 4 to 5 one detection number, so they are tested
// as values and not as separate flags. Detection value 3 has no encoding and changes nothing.
const FieldCase kFieldCases[] = {
    {"JbigHalftoneFixedSize",
     [](auto &p) {
         // Top byte 7 gives code 6 at byte 45, and image type 1 gives flag 2 at byte 39.
         p.ScanMode = 0x7000001;
         p.CtrlMode = 2;
         // Byte 47 is not in the expected list, so this compression value must not be sent for
         // this mode.
         p.Compression = 0x84;
     },
     {{39, 4, 2}, {45, 1, 6}}},
    {"Group3ErrorDiffusionFirstCode", [](auto &p) { p.ScanMode = 0xB000005; }, {{39, 4, 4}, {45, 1, 7}, {46, 1, 1}}},
    {"Group3DynamicLineartSecondCodeFixed",
     [](auto &p) {
         // Top byte 0x0C gives code 8, with 2 at byte 46. Image type 3 has the same flag as
         // lineart and is told apart by byte 70.
         p.ScanMode = 0xC000003;
         p.CtrlMode = 2;
     },
     {{39, 4, 1}, {45, 1, 8}, {46, 1, 2}, {70, 1, 1}}},
    {"Group4Lineart", [](auto &p) { p.ScanMode = 0xD000000; }, {{39, 4, 1}, {45, 1, 9}}},
    {"Ycc422",
     [](auto &p) {
         p.ScanMode = 0x1000004;
         // Colour at 16 bits has no flag of its own, so byte 39 must be 0 and the format shows
         // only in bytes 45 and 46.
         p.BitsPerPixel = 16;
     },
     {{39, 4, 0}, {45, 1, 1}, {46, 1, 1}}},
    {"Ycc420Fixed",
     [](auto &p) {
         p.ScanMode = 0x2000004;
         p.CtrlMode = 2;
         p.BitsPerPixel = 12;
     },
     {{39, 4, 0}, {45, 1, 2}, {46, 1, 2}}},
    {"FirstJpegColourKeepsTheLowCompressionByte",
     [](auto &p) {
         p.ScanMode = 0x3000004;
         p.BitsPerPixel = 24;
         // Only the low byte fits the field: 0x0183 is sent as 0x83.
         p.Compression = 0x0183;
     },
     {{39, 4, 128}, {45, 1, 3}, {46, 1, 1}, {47, 1, 0x83}}},
    {"Gray4",
     [](auto &p) {
         p.ScanMode = 2;
         p.BitsPerPixel = 4;
     },
     {{39, 4, 8}}},
    {"Gray16",
     [](auto &p) {
         p.ScanMode = 2;
         p.BitsPerPixel = 16;
     },
     {{39, 4, 32}}},
    {"Gray12HasNoFlag",
     [](auto &p) {
         p.ScanMode = 2;
         // A depth without a flag clears the field instead of falling back to a neighbouring
         // depth.
         p.BitsPerPixel = 12;
     },
     {{39, 4, 0}}},
    {"Colour8",
     [](auto &p) {
         p.ScanMode = 4;
         p.BitsPerPixel = 8;
     },
     {{39, 4, 64}}},
    {"Colour48",
     [](auto &p) {
         p.ScanMode = 4;
         p.BitsPerPixel = 48;
     },
     {{39, 4, 512}}},
    {"Infrared", [](auto &p) { p.ScanMode = 6; }, {{39, 4, 1024}}},
    {"Ultraviolet", [](auto &p) { p.ScanMode = 7; }, {{39, 4, 2048}}},
    {"UnknownBaseMode", [](auto &p) { p.ScanMode = 9; }, {{39, 4, 0}}},
    {"SimplexPagesLow16Bits", [](auto &p) { p.JobPages = 0x12345; }, {{57, 2, 0x2345}}},
    {"DuplexPagesCountSheets",
     [](auto &p) {
         p.ScanMethod = 4;
         // Pages are halved and rounded up: (3 + 1) / 2 = 2 sheets.
         p.JobPages = 3;
     },
     {{43, 2, 4}, {57, 2, 2}}},
    {"DuplexWithoutLimit",
     [](auto &p) {
         p.ScanMethod = 4;
         // All bits set means no limit, so the sheet field stays as it started.
         p.JobPages = 0xFFFFFFFF;
     },
     {{43, 2, 4}}},
    {"ContinuousPageMode", [](auto &p) { p.CtrlMode = 5; }, {{63, 1, 0x04}}},
    {"EjectDirectionAndSpeed",
     [](auto &p) {
         // The low three bits go to the top of byte 63: 5 << 5 is 0xA0, which joins the starting
         // 0x05 to give 0xA5.
         p.ExtParam0 = 5;
         // Speed takes the top three bits of byte 55: 7 << 5 = 0xE0.
         p.SpeedMode = 7;
     },
     {{55, 1, 0xE0}, {63, 1, 0xA5}}},
    {"SingleOptionBits",
     [](auto &p) { p.ExtParam0 = (1u << 3) | (1u << 16) | (1u << 10); },
     {{62, 1, 0x12}, {63, 1, 0x15}}},
    {"ByteSixtyFourBits",
     [](auto &p) { p.ExtParam0 = (1u << 11) | (1u << 12) | (1u << 13) | (1u << 15) | (1u << 17); },
     {{64, 1, 0xF8}}},
    {"UnreadOptionBits", [](auto &p) { p.ExtParam0 = (1u << 14) | (1u << 18) | 0xFFF80000u; }, {}},
    {"FeedSourceOne", [](auto &p) { p.ExtParam0 = 1u << 6; }, {{62, 1, 0xA0}}},
    {"FeedSourceThree", [](auto &p) { p.ExtParam0 = 3u << 6; }, {{62, 1, 0xC0}}},
    {"FeedSourceSeven", [](auto &p) { p.ExtParam0 = 7u << 6; }, {{62, 1, 0x80}}},
    {"FeedDetectTwo", [](auto &p) { p.ExtParam0 = 2u << 4; }, {{62, 1, 0x08}}},
    {"FeedDetectThree", [](auto &p) { p.ExtParam0 = 3u << 4; }, {}},
    {"FeedLengthBelowTheLengthWraps", [](auto &p) { p.DetectFeedLength = 100; }, {{60, 2, 0xFFFF & (100 - 3300)}}},
    {"ToneExtremes",
     [](auto &p) {
         p.Contrast = 127;
         // Adding 128 turns -1 into 127, just below the neutral 128.
         p.Brightness = -1;
         p.Highlight = 250;
         p.Shadow = 5;
     },
     {{50, 1, 255}, {51, 1, 127}, {53, 1, 250}, {54, 1, 5}}},
    {"FilterKeepsFourBits",
     [](auto &p) {
         // 0x1F is cut to 0x0F and shifted left by one, giving 0x1E. Bit 0 stays free for Invert.
         p.ColorFilter = 0x1F;
         p.DitherIndex = 3;
     },
     {{52, 1, 3}, {55, 1, 0x1E}}},
};

class WindowFieldTest : public ::testing::TestWithParam<FieldCase> {};

TEST_P(WindowFieldTest, FieldIsEncoded)
{
    const FieldCase &c = GetParam();
    // Lineart at 300 dpi, zero-sized, batch: the fields every case starts from.
    SCANPARAMETER_UNION p{};
    // The feed length is sent relative to this. A DetectFeedLength of 100 gives -3200, which wraps
    // to 62336 in 16 bits, while 0 leaves the field unset.
    p.Length = 3300;
    p.BitsPerPixel = 1;
    p.ScanMethod = 1;
    // Applied after the starting values so that a case can override them.
    c.set(p);
    KQ_WindowDataSet_VER2 window;
    BuildWindowDescriptor(kCtrl, p, &window);

    WindowBytes want = ExpectedWindow(
        kCtrl, {{19, 4, 3300}, {43, 2, 1}, {39, 4, 1}, {50, 1, 128}, {51, 1, 128}, {63, 1, 0x05}});
    // A case's own fields replace the starting ones.
    for (const WindowField &f : c.expected) {
        WindowBytes single = ExpectedWindow(kCtrl, {f});
        // Copies just the bytes of this field. A listed zero therefore matters: it replaces a
        // starting value such as the lineart flag at 39.
        for (uint32_t i = 0; i < f.width; ++i) want[f.offset + i] = single[f.offset + i];
    }
    EXPECT_EQ(Bytes(window), want) << WindowDiff(Bytes(window), want);
}

INSTANTIATE_TEST_SUITE_P(Fields, WindowFieldTest, ::testing::ValuesIn(kFieldCases), CaseName());
