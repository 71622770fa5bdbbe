/*
 * Runs CheckScanParameter() over a table of requests and checks both its verdict and the exact
 * text it gives. Every row starts from the same capable device and the same 300 dpi gray request,
 * then alters the device, the request or the model's feature list. The device data has to be
 * stored in the model and the request set on it before the check, since the model is the check's
 * only input. Because the texts are compared literally, a changed message in the checker needs the
 * same change in the table.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "driver/models/CScanner.h"
#include "driver/scan/job/ParameterCheck.h"
#include "tests/driver/models/inquiry_builder.h"

namespace {

// A model with exactly the features a case names.
class FeatureModel : public CScanner {
public:
    // Taken by value and moved, so the model keeps its own list, independent of the table row it
    // came from.
    explicit FeatureModel(std::vector<uint32_t> features) : features_(std::move(features)) {}
    // Answers from the list alone, so an empty list means that no feature-dependent rule applies
    // and the outcome rests on the device data and the request.
    bool GetFeature(Device_Features id) const override
    {
        for (uint32_t f : features_)
            if (f == id) return true;
        return false;
    }

private:
    std::vector<uint32_t> features_;
};

// A device that can do everything the request below asks for.
InquiryBuilder CapableDevice()
{
    // Rows take abilities away by writing a byte again with a bit cleared, so a value changed here
    // must be changed in those rows too. Byte 53 is 0xBF here and 0xBE in NoLineart, which clears
    // just the lowest bit; the word at 54 goes from 0x00F4 to 0x00F0 to take away duplex.
    InquiryBuilder b;
    b.Byte(51, 0x7F).Byte(52, 0xFF).Byte(53, 0xBF).BE16(54, 0x00F4).BE16(56, 0x1000);
    // With 600 as the maximum, the rows asking for 1200 exceed it and the 300 of the common
    // request does not. Byte 88 holds the bit that allows different X and Y resolutions.
    b.BE16(58, 600).Resolutions(75, 600, 600).Byte(88, 0x04).Byte(92, 0x7F).Byte(93, 0xC0);
    return b;
}

struct CheckCase {
    // Becomes part of the GoogleTest name, so it must be unique in the table and made of letters
    // and digits.
    const char *name;
    // Changes the capable device before it is stored in the model; nullptr leaves it as it is.
    std::function<void(InquiryBuilder &)> device;
    // Changes the common request before it is handed to the model. Rows that call Mode() and then
    // set PixelNum keep the line size worked out from the earlier pixel count.
    std::function<void(SCANPARAMETER_UNION &)> request;
    // Feature numbers can loosen a rule or tighten one: 69 lets 1200 dpi pass the sheet maximum,
    // while 66 refuses 60 dpi on a device whose own minimum was lowered to 50.
    std::vector<uint32_t> features;
    const char *failure;  // nullptr: passes
};

class ParameterCheckTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(ParameterCheckTest, GivesTheFirstFailingText)
{
    const CheckCase &c = GetParam();
    InquiryBuilder device = CapableDevice();
    // A std::function made from nullptr is empty, and calling it would throw, hence the test
    // before each call.
    if (c.device) c.device(device);
    FeatureModel model(c.features);
    // Has to follow the row's changes, which act on the builder and not on the model.
    device.StoreIn(model);
    SCANPARAMETER_UNION p = MakeRequest(2, 8, 300);
    if (c.request) c.request(p);
    model.SetAPScanParameter(&p);
    // A marker that matches no text in the table, so a check that fails without giving a reason is
    // caught by the comparison.
    const char *failure = "not set";
    bool ok = CheckScanParameter(model, &failure);
    if (c.failure == nullptr) {
        EXPECT_TRUE(ok) << failure;
    } else {
        EXPECT_FALSE(ok);
        ASSERT_NE(failure, nullptr);
        EXPECT_STREQ(failure, c.failure);
    }
}

void Mode(SCANPARAMETER_UNION &p, uint32_t mode, uint8_t bits)
{
    p.ScanMode = mode;
    p.BitsPerPixel = bits;
    // The division drops a partial byte and the 1 makes up for it: 2500 pixels at 1 bit give 312 +
    // 1 = 313 bytes. A whole number of bytes gets one spare, and the result is never zero, so
    // these rows do not run into the zero line size check.
    p.BytesPerLine = p.PixelNum * bits / 8 + 1;
}

// Neighbouring rows often mark the two sides of a limit. With a boundary of 8, 2501 pixels leave a
// remainder of 5 and fail, while a boundary of 0 accepts them and must not be used as a divisor.
// In duplex, 0x80000000 lines doubled no longer fit in 32 bits and are refused, but 0xFFFFFFFF
// stands for an unknown length and passes.
INSTANTIATE_TEST_SUITE_P(
    Checks, ParameterCheckTest,
    ::testing::Values(
        CheckCase{"GrayPasses", nullptr, nullptr, {}, nullptr},
        CheckCase{"NoLineart",
                  [](auto &d) { d.Byte(53, 0xBE); },
                  [](auto &p) { Mode(p, 0, 1); },
                  {},
                  "Not support Lineart (threshold control)"},
        CheckCase{"NoGray", [](auto &d) { d.Byte(53, 0x87); }, nullptr, {}, "Not support Gray"},
        CheckCase{"NoColor",
                  [](auto &d) { d.Byte(52, 0xFC).Byte(53, 0x3F); },
                  [](auto &p) { Mode(p, 4, 24); },
                  {},
                  "Not support color"},
        CheckCase{
            "IRNeedsItsBit", [](auto &d) { d.BE16(56, 0); }, [](auto &p) { Mode(p, 6, 8); }, {}, "Not support IR"},
        CheckCase{"UVReportedIsUnknown",
                  [](auto &d) { d.BE16(56, 0x2000); },
                  [](auto &p) { Mode(p, 7, 8); },
                  {},
                  "Unknown scan mode"},
        CheckCase{"UVNotReported", nullptr, [](auto &p) { Mode(p, 7, 8); }, {}, "Not support UV"},
        CheckCase{"UnknownMode", nullptr, [](auto &p) { Mode(p, 0x9000000, 8); }, {}, "Unknown scan mode"},
        CheckCase{"Ycc422NeedsItsBit",
                  [](auto &d) { d.Byte(93, 0x80); },
                  [](auto &p) { Mode(p, 0x1000004, 24); },
                  {},
                  "Not support YCC422"},
        CheckCase{"YccCompression",
                  nullptr,
                  [](auto &p) { Mode(p, 0x2000004, 24), p.Compression = 1; },
                  {},
                  "Not support YCC compression argument"},
        CheckCase{"NoYcc",
                  [](auto &d) { d.Byte(52, 0xFB).Byte(93, 0x40); },
                  [](auto &p) { Mode(p, 0x1000004, 24); },
                  {},
                  "Not support YCC"},
        CheckCase{"JpegRefusedWhenTheModelPicksIt",
                  nullptr,
                  [](auto &p) { Mode(p, 0x6000002, 8); },
                  {64},
                  "Not supported JPEG"},
        CheckCase{"JpegColorDepth",
                  [](auto &d) { d.Byte(52, 0xEF); },
                  [](auto &p) { Mode(p, 0x3000004, 32); },
                  {},
                  "Not supported JPEG(Color mode)"},
        CheckCase{"JpegGrayDepth",
                  [](auto &d) { d.Byte(51, 0x7E); },
                  [](auto &p) { Mode(p, 0x6000002, 4); },
                  {},
                  "Not supported JPEG(Gray mode)"},
        CheckCase{"JpegCompression",
                  nullptr,
                  [](auto &p) { Mode(p, 0x4000004, 24), p.Compression = 5; },
                  {},
                  "Not support Jpeg compression argument"},
        CheckCase{"JbigHalftone",
                  [](auto &d) { d.Byte(52, 0xBF); },
                  [](auto &p) { Mode(p, 0x7000001, 1); },
                  {},
                  "Not support JBIG Halftone"},
        CheckCase{"G4ErrorDiffusion",
                  [](auto &d) { d.Byte(51, 0x3F); },
                  [](auto &p) { Mode(p, 0xD000005, 1); },
                  {},
                  "Not support CCITT Group 4 ErrorDiffusion"},
        CheckCase{"MethodAboveFive",
                  nullptr,
                  [](auto &p) { p.ScanMethod = 6; },
                  {},
                  "Device does not support this scan method"},
        CheckCase{"DuplexNeedsItsBit",
                  [](auto &d) { d.BE16(54, 0x00F0); },
                  [](auto &p) { p.ScanMethod = 4; },
                  {},
                  "Device does not support this scan method"},
        CheckCase{"SheetMaximum",
                  nullptr,
                  [](auto &p) { p.XRes = p.YRes = 1200; },
                  {},
                  "Resolution exceed device's Maxmum resolution"},
        CheckCase{"SheetMaximumSkippedByFeature", nullptr, [](auto &p) { p.XRes = p.YRes = 1200; }, {69}, nullptr},
        CheckCase{"FlatbedUsesTheExtensionWidth",
                  [](auto &d) {
                      // The sheet maximum of 600 would refuse this 1200 dpi request; scan method 0
                      // is measured against the flatbed's own figures instead, so the row passes
                      // without feature 69.
                      d.Byte(125, 0x80).BE16(62, 1200);
                      // The two bytes are 1200 with the high byte first: 0x04B0 = 1024 + 176.
                      // ext() gives read-only access, so the cast is needed to write there, and it
                      // must happen before StoreIn().
                      const_cast<uint8_t *>(d.ext())[2] = 0x04, const_cast<uint8_t *>(d.ext())[3] = 0xB0;
                  },
                  [](auto &p) { p.ScanMethod = 0, p.XRes = p.YRes = 1200; },
                  {},
                  nullptr},
        CheckCase{"Minimum",
                  nullptr,
                  [](auto &p) { p.XRes = p.YRes = 50; },
                  {},
                  "Resolution exceed device's Minimum resolution"},
        CheckCase{"MinimumOfSeventyFiveByFeature",
                  [](auto &d) { d.BE16(94, 50); },
                  [](auto &p) { p.XRes = p.YRes = 60; },
                  {66},
                  "Resolution exceed device's Minimum resolution"},
        CheckCase{"DifferentXY",
                  [](auto &d) { d.Byte(88, 0); },
                  [](auto &p) { p.YRes = 200; },
                  {},
                  "Device does not support X/Y resolution different"},
        CheckCase{"PixelBoundary",
                  [](auto &d) { d.Byte(71, 8); },
                  [](auto &p) { p.PixelNum = 2501; },
                  {},
                  "Pixel boundary is error"},
        CheckCase{"ZeroBoundaryAcceptsAnyCount",
                  [](auto &d) { d.Byte(71, 0); },
                  [](auto &p) { p.PixelNum = 2501; },
                  {},
                  nullptr},
        CheckCase{"FeatureBoundaryForLineart",
                  nullptr,
                  [](auto &p) { Mode(p, 0, 1), p.PixelNum = 2500; },
                  {28},
                  "Pixel boundary is error"},
        CheckCase{"LineCountTooLargeInDuplex",
                  nullptr,
                  [](auto &p) { p.ScanMethod = 4, p.LineNum = 0x80000000u; },
                  {},
                  "Line count is too large"},
        CheckCase{
            "UnknownLengthPasses", nullptr, [](auto &p) { p.ScanMethod = 4, p.LineNum = 0xFFFFFFFFu; }, {}, nullptr},
        CheckCase{"EjectDirection",
                  [](auto &d) { d.Byte(92, 0x01); },
                  [](auto &p) { p.ExtParam0 = 2; },
                  {},
                  "FW not support this direction of paper eject"},
        CheckCase{"ZeroBytesPerLine", nullptr, [](auto &p) { p.BytesPerLine = 0; }, {}, "Bytes per line is zero"},
        CheckCase{"ZeroPixels", nullptr, [](auto &p) { p.PixelNum = 0; }, {}, "Pixel count is zero"},
        CheckCase{"UnlistedDepth", nullptr, [](auto &p) { p.BitsPerPixel = 7; }, {}, "Bits per pixel is not supported"},
        CheckCase{
            "ColorFilterAboveThree", nullptr, [](auto &p) { p.ColorFilter = 4; }, {}, "Color filter is out of range"}),
    [](const auto &p) { return std::string(p.param.name); });

}  // namespace
