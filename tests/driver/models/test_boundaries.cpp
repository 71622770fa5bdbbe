/*
 * Checks how a model turns inquiry bytes and a scan request into pixel boundaries, line boundaries
 * and the size of one read. Each test stores a built record in a model, sets the application's
 * request, transforms it and then queries the result. The same request often goes to a plain
 * CScanner and to a CRavusk_DynamicRes, whose answers differ.
 */
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "driver/models/lines/ModelClasses.h"
#include "tests/driver/models/case_name.h"
#include "tests/driver/models/inquiry_builder.h"

namespace {

// Pixel boundaries 10 to 15 and line boundaries 20 to 27, one per inquiry
// byte, so that every answer names the byte it came from.
InquiryBuilder NumberedDevice()
{
    InquiryBuilder b;
    for (uint32_t i = 0; i < 6; ++i) b.Byte(70 + i, static_cast<uint8_t>(10 + i));
    for (uint32_t i = 0; i < 8; ++i) b.Byte(112 + i, static_cast<uint8_t>(20 + i));
    return b;
}

SCANPARAMETER_UNION Mode(uint32_t mode, uint8_t bits)
{
    SCANPARAMETER_UNION p{};
    p.ScanMode = mode;
    p.BitsPerPixel = bits;
    return p;
}

struct BoundaryCase {
    uint32_t mode;
    uint8_t bits;
    uint8_t deviceSide;
    uint8_t applicationSide;  // with feature 28
    uint32_t lines;
    // Gives failure messages a readable case; the cast to int keeps the bit depth from being
    // printed as a character.
    friend void PrintTo(const BoundaryCase &c, std::ostream *os)
    {
        *os << "mode 0x" << std::hex << c.mode << std::dec << " at " << int(c.bits);
    }
};

}  // namespace

class BoundaryTest : public ::testing::TestWithParam<BoundaryCase> {};

TEST_P(BoundaryTest, PixelAndLineBoundariesOfAMode)
{
    const BoundaryCase &c = GetParam();
    CScanner plain;  // no feature 28: both sides answer the device's boundary
    std::unique_ptr<CScanner> live(CRavusk_DynamicRes::Create());
    NumberedDevice().StoreIn(plain);
    NumberedDevice().StoreIn(*live);
    SCANPARAMETER_UNION p = Mode(c.mode, c.bits);
    EXPECT_EQ(plain.GetPixelBoundaryFWSide(p), c.deviceSide);
    EXPECT_EQ(plain.GetPixelBoundaryAPSide(p), c.deviceSide);
    EXPECT_EQ(live->GetPixelBoundaryFWSide(p), c.deviceSide);
    EXPECT_EQ(live->GetPixelBoundaryAPSide(p), c.applicationSide);

    // The line boundary follows the device record's mode.
    p.LineNum = 0xFFFFFFFF;
    p.Length = 0xFFFFFFFF;
    // GetLineBoundary takes no request, so it answers from what these two calls leave in the
    // model; they have to come first and in this order.
    plain.SetAPScanParameter(&p);
    plain.TransformScanParameter(nullptr);
    EXPECT_EQ(plain.GetLineBoundary(), c.lines);
}

// Mode 5 at 1 bit reads the fifth byte of each group, hence 14 and 24. A device side of 16 lies
// outside the numbered 10 to 15, so it is a fixed answer and not a record byte, as is a line
// boundary of 1. The application side is the pixels that fill a byte: 8 at 1 bit, 2 at 4 bits,
// otherwise 1.
INSTANTIATE_TEST_SUITE_P(
    Modes, BoundaryTest,
    ::testing::Values(BoundaryCase{0, 1, 10, 8, 20}, BoundaryCase{3, 1, 10, 8, 20}, BoundaryCase{1, 1, 13, 8, 23},
                      BoundaryCase{5, 1, 14, 8, 24}, BoundaryCase{2, 8, 11, 1, 21}, BoundaryCase{2, 4, 15, 2, 25},
                      BoundaryCase{2, 16, 11, 1, 1}, BoundaryCase{6, 8, 11, 1, 21}, BoundaryCase{7, 4, 15, 2, 25},
                      BoundaryCase{4, 24, 12, 1, 22}, BoundaryCase{0x3000004, 24, 16, 1, 27},
                      BoundaryCase{0x4000004, 24, 16, 1, 27}, BoundaryCase{0x5000004, 24, 16, 1, 27},
                      BoundaryCase{0x6000002, 8, 16, 1, 26}, BoundaryCase{0x6000002, 4, 16, 2, 26},
                      BoundaryCase{0x1000004, 16, 16, 1, 1}, BoundaryCase{0xB000000, 1, 16, 1, 1},
                      BoundaryCase{8, 8, 16, 1, 1}));

TEST(Boundaries, ZeroBoundaryBytesMeanNoConstraint)
{
    CScanner model;
    InquiryBuilder inquiry;
    // These are the third byte of each group, the ones that mode 4 at 24 bits reads. The builder
    // presets boundaries to 1, so the zeros have to be written explicitly.
    inquiry.Byte(72, 0).Byte(114, 0);
    inquiry.StoreIn(model);
    SCANPARAMETER_UNION p = Mode(4, 24);
    // An odd count, so rounding to an even boundary would show in dwLineCount.
    p.LineNum = 1001;
    model.SetAPScanParameter(&p);
    model.TransformScanParameter(nullptr);
    EXPECT_EQ(model.GetPixelBoundaryFWSide(p), 1);
    EXPECT_EQ(model.GetLineBoundary(), 1u);
    EXPECT_EQ(model.GetJobValues().dwLineCount, 1001u);
}

struct TransferCase {
    const char *name;
    friend void PrintTo(const TransferCase &c, std::ostream *os) { *os << c.name; }
    uint32_t mode;
    uint8_t bits;
    uint16_t res;
    uint16_t method;
    uint16_t ctrl;
    uint32_t pixels;
    uint32_t want;
};

class TransferSizeTest : public ::testing::TestWithParam<TransferCase> {};

TEST_P(TransferSizeTest, ReadSizeOfTheLiveModel)
{
    const TransferCase &c = GetParam();
    std::unique_ptr<CScanner> model(CRavusk_DynamicRes::Create());
    InquiryBuilder inquiry;
    inquiry.Byte(51, 0).Byte(52, 0);  // no JPEG, so the requested mode is the device mode
    inquiry.StoreIn(*model);
    SCANPARAMETER_UNION p = MakeRequest(c.mode, c.bits, c.res);
    p.ScanMethod = c.method;
    p.CtrlMode = c.ctrl;
    p.PixelNum = c.pixels;
    // Keeps the width in step with the replaced pixel count: 10200 pixels at 1200 dpi are 2550
    // units of 1/300 inch.
    p.Width = static_cast<uint32_t>(uint64_t{c.pixels} * 300 / c.res);
    model->SetAPScanParameter(&p);
    model->TransformScanParameter(nullptr);
    EXPECT_EQ(model->GetTransferSize(), c.want);
}

// The base 0x40000 (262144) holds for 24 bits and shrinks with depth: a third for 8 bits, 262144 /
// 24 = 10922 for 1 bit. The compressed modes keep it whole and double it at 1200 dpi. The
// continuous sheet case is held to one inch, 300 lines of 300 bytes = 90000; the duplex line would
// need 2295000, so the base stays the smaller.
INSTANTIATE_TEST_SUITE_P(
    Requests, TransferSizeTest,
    ::testing::Values(TransferCase{"ColourBatch", 4, 24, 300, 1, 0, 2550, 0x40000},
                      TransferCase{"LineartBatch", 0, 1, 300, 1, 0, 2560, 10922},
                      TransferCase{"GrayBatch", 2, 8, 300, 1, 0, 2550, 0x40000 / 3},
                      TransferCase{"JpegGrayAt1200", 0x6000002, 8, 1200, 1, 0, 10200, 0x80000},
                      TransferCase{"JpegColourAt600", 0x5000004, 24, 600, 1, 0, 5100, 0x40000},
                      TransferCase{"G4At1200", 0xD000000, 1, 1200, 1, 0, 10200, 0x80000},
                      TransferCase{"ContinuousSheetColourAtMostAnInch", 4, 24, 300, 1, 4, 100, 100 * 3 * 300},
                      TransferCase{"ContinuousDuplexLargeLineKeepsTheBase", 4, 24, 300, 4, 4, 2550, 0x40000},
                      TransferCase{"ContinuousPageModeIsNotLimited", 0, 1, 300, 1, 5, 2560, 10922},
                      TransferCase{"ContinuousFlatbedIsNotLimited", 2, 8, 300, 0, 4, 80, 0x40000 / 3}),
    CaseName());

TEST(TransferSize, BaseObjectUsesItsOwnBase)
{
    CScanner model;
    InquiryBuilder().StoreIn(model);
    SCANPARAMETER_UNION p = MakeRequest(4, 24, 300);
    model.SetAPScanParameter(&p);
    model.TransformScanParameter(nullptr);
    EXPECT_EQ(model.GetTransferSize(), 0x10000u);
}

TEST(TransferSize, LargeContinuousLineDoesNotWrap)
{
    std::unique_ptr<CScanner> model(CRavusk_DynamicRes::Create());
    InquiryBuilder inquiry;
    inquiry.Byte(51, 0).Byte(52, 0);
    inquiry.StoreIn(*model);
    // 48-bit lines of 0x10000000 pixels at 1200 dpi: far beyond 32 bits.
    SCANPARAMETER_UNION p = MakeRequest(4, 48, 1200);
    p.CtrlMode = 4;
    // A line is 0x10000000 * 6 = 0x60000000 bytes, and 1200 of them make 225 * 2^33. The low 32
    // bits of that are 0, so a 32-bit product would seem smaller than the base and replace it.
    p.PixelNum = 0x10000000;
    p.Width = 0x4000000;
    model->SetAPScanParameter(&p);
    model->TransformScanParameter(nullptr);
    EXPECT_EQ(model->GetTransferSize(), 0x40000u);
}
