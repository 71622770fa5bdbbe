// KQSetParameter with every refusal of the parameter check reached through
// the exported function, and KQSetHWProcess.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "driver/core/KQDrvByteOrder.h"
#include "driver/models/CScanner.h"
#include "tests/driver/api/api_fixture.h"
#include "tests/driver/api/capable_device.h"

using namespace kqsim;

namespace {

// Gray, 8 bits, 300 dpi, one-sided feeder, 8.5 x 11 inches.
SCANPARAMETER_UNION BaseRequest()
{
    // The braces zero the record, so fields not set below, such as Compression, CtrlMode,
    // ColorFilter and the ExtParam fields, start at 0 and a case has to name only what it changes.
    SCANPARAMETER_UNION p{};
    p.Version = KQ_RECORD_VERSION;
    p.Size = sizeof p;
    // Width and Length come out equal to PixelNum and LineNum because the base and the scan
    // resolution are both 300: 8.5 x 300 = 2550 and 11 x 300 = 3300. At 8 bits a pixel the line
    // then takes 2550 bytes.
    p.BaseRes = 300;
    p.Width = 2550;
    p.Length = 3300;
    p.XRes = p.YRes = 300;
    p.PixelNum = 2550;
    p.LineNum = 3300;
    p.BytesPerLine = 2550;
    p.ScanMode = 2;
    p.ScanMethod = 1;
    p.BitsPerPixel = 8;
    return p;
}

// Changes mode and depth together with the line length that depends on them. The added 1 makes up
// for the remainder the division drops: at 1 bit, 2550 / 8 gives 318, so the line becomes 319
// bytes; at 24 bits it becomes 7651, one more than the pixels need. PixelNum must already be set,
// as the length is worked out from it here and does not follow later changes.
void Mode(SCANPARAMETER_UNION &p, uint32_t mode, uint8_t bits)
{
    p.ScanMode = mode;
    p.BitsPerPixel = bits;
    p.BytesPerLine = p.PixelNum * bits / 8 + 1;
}

// One row of the table: a device, a request and the outcome. An empty function means that side
// stays as CapableDevice() or BaseRequest() made it.
struct RefusalCase {
    const char *name;
    // Patches the header bytes of the simulated profile; it runs before the device is opened.
    std::function<void(uint8_t *head)> device;
    std::function<void(SCANPARAMETER_UNION &)> request;
    // Model features without the closing 0, which the test adds itself.
    std::vector<Device_Features> features;
    // Only the part after "Check Scan Parameter error = ", which the test puts in front.
    const char *text;  // nullptr: accepted
};

using H = uint8_t *;
using P = SCANPARAMETER_UNION &;

// Where a row patches the device, it usually takes away one ability and then asks for it. In byte
// 53, for example, 0xBE, 0xBD and 0xBB each differ from 0xBF in a single bit, for lineart,
// halftone and error diffusion. The low digit of the longer mode numbers repeats the plain mode:
// 0x7000001 and 0xB000001 are halftone like 1, and 0x7000005 is error diffusion like 5. A new row
// should leave the rest of the request acceptable, because only one text is expected and another
// refusal could come first.
const RefusalCase kRefusals[] = {
    {"GrayAccepted", nullptr, nullptr, {}, nullptr},
    {"Lineart", [](H h) { h[53] = 0xBE; }, [](P p) { Mode(p, 0, 1); }, {}, "Not support Lineart (threshold control)"},
    {"Halftone", [](H h) { h[53] = 0xBD; }, [](P p) { Mode(p, 1, 1); }, {}, "Not support Halftone"},
    {"Gray", [](H h) { h[53] = 0x87; }, nullptr, {}, "Not support Gray"},
    {"DynamicLineart",
     [](H h) { h[52] = 0xF7; },
     [](P p) { Mode(p, 3, 1); },
     {},
     "Not support Lineart (Dynamic threshold)"},
    {"Color", [](H h) { h[52] = 0xFC, h[53] = 0x3F; }, [](P p) { Mode(p, 4, 24); }, {}, "Not support color"},
    {"ErrorDiffusion", [](H h) { h[53] = 0xBB; }, [](P p) { Mode(p, 5, 1); }, {}, "Not support Error Diffusion"},
    {"Infrared", [](H h) { WriteBE16(h + 56, 0); }, [](P p) { Mode(p, 6, 8); }, {}, "Not support IR"},
    {"UltravioletReported",
     [](H h) { WriteBE16(h + 56, 0x2000); },
     [](P p) { Mode(p, 7, 8); },
     {},
     "Unknown scan mode"},
    {"Ultraviolet", nullptr, [](P p) { Mode(p, 7, 8); }, {}, "Not support UV"},
    {"UnknownMode", nullptr, [](P p) { Mode(p, 0x9000000, 8); }, {}, "Unknown scan mode"},
    {"Ycc", [](H h) { h[52] = 0xFB, h[93] = 0x40; }, [](P p) { Mode(p, 0x1000004, 24); }, {}, "Not support YCC"},
    {"Ycc422", [](H h) { h[93] = 0x80; }, [](P p) { Mode(p, 0x1000004, 24); }, {}, "Not support YCC422"},
    {"Ycc420", [](H h) { h[93] = 0x40; }, [](P p) { Mode(p, 0x2000004, 24); }, {}, "Not support YCC420"},
    {"YccCompression",
     nullptr,
     [](P p) { Mode(p, 0x2000004, 24), p.Compression = 1; },
     {},
     "Not support YCC compression argument"},
    {"JpegChosenByTheModel", nullptr, [](P p) { Mode(p, 0x6000002, 8); }, {64}, "Not supported JPEG"},
    {"JpegColorDepth",
     [](H h) { h[52] = 0xEF; },
     [](P p) { Mode(p, 0x3000004, 32); },
     {},
     "Not supported JPEG(Color mode)"},
    {"JpegGrayDepth",
     [](H h) { h[51] = 0x7E; },
     [](P p) { Mode(p, 0x6000002, 4); },
     {},
     "Not supported JPEG(Gray mode)"},
    {"JpegCompression",
     nullptr,
     [](P p) { Mode(p, 0x4000004, 24), p.Compression = 5; },
     {},
     "Not support Jpeg compression argument"},
    {"JbigLineart", [](H h) { h[52] = 0xDF; }, [](P p) { Mode(p, 0x7000003, 1); }, {}, "Not support JBIG Lineart"},
    {"JbigHalftone", [](H h) { h[52] = 0xBF; }, [](P p) { Mode(p, 0x7000001, 1); }, {}, "Not support JBIG Halftone"},
    {"JbigErrorDiffusion",
     [](H h) { h[52] = 0x7F; },
     [](P p) { Mode(p, 0x7000005, 1); },
     {},
     "Not support JBIG ErrorDiffusion"},
    {"G3Lineart",
     [](H h) { h[51] = 0x7D; },
     [](P p) { Mode(p, 0xC000000, 1); },
     {},
     "Not support CCITT Group 3 Lineart"},
    {"G3Halftone",
     [](H h) { h[51] = 0x7B; },
     [](P p) { Mode(p, 0xB000001, 1); },
     {},
     "Not support CCITT Group 3 Halftone"},
    {"G3ErrorDiffusion",
     [](H h) { h[51] = 0x77; },
     [](P p) { Mode(p, 0xB000005, 1); },
     {},
     "Not support CCITT Group 3 ErrorDiffusion"},
    {"G4Lineart",
     [](H h) { h[51] = 0x6F; },
     [](P p) { Mode(p, 0xD000003, 1); },
     {},
     "Not support CCITT Group 4 Lineart"},
    {"G4Halftone",
     [](H h) { h[51] = 0x5F; },
     [](P p) { Mode(p, 0xD000001, 1); },
     {},
     "Not support CCITT Group 4 Halftone"},
    {"G4ErrorDiffusion",
     [](H h) { h[51] = 0x3F; },
     [](P p) { Mode(p, 0xD000005, 1); },
     {},
     "Not support CCITT Group 4 ErrorDiffusion"},
    {"MethodAboveFive", nullptr, [](P p) { p.ScanMethod = 6; }, {}, "Device does not support this scan method"},
    {"MethodWithoutItsSource", nullptr, [](P p) { p.ScanMethod = 2; }, {}, "Device does not support this scan method"},
    {"Maximum", nullptr, [](P p) { p.XRes = p.YRes = 1200; }, {}, "Resolution exceed device's Maxmum resolution"},
    {"Minimum", nullptr, [](P p) { p.XRes = p.YRes = 50; }, {}, "Resolution exceed device's Minimum resolution"},
    {"MinimumOfTheModel",
     [](H h) { WriteBE16(h + 94, 50); },
     [](P p) { p.XRes = p.YRes = 60; },
     {66},
     "Resolution exceed device's Minimum resolution"},
    {"DifferentXY",
     [](H h) { h[88] = 0; },
     [](P p) { p.YRes = 200; },
     {},
     "Device does not support X/Y resolution different"},
    {"PixelBoundary", [](H h) { h[71] = 8; }, [](P p) { p.PixelNum = 2551; }, {}, "Pixel boundary is error"},
    {"LineCount", nullptr, [](P p) { p.ScanMethod = 4, p.LineNum = 0x80000000u; }, {}, "Line count is too large"},
    {"EjectDirection",
     [](H h) { h[92] = 0x01; },
     [](P p) { p.ExtParam0 = 2; },
     {},
     "FW not support this direction of paper eject"},
    {"ZeroBytesPerLine", nullptr, [](P p) { p.BytesPerLine = 0; }, {}, "Bytes per line is zero"},
    {"ZeroPixels", nullptr, [](P p) { p.PixelNum = 0; }, {}, "Pixel count is zero"},
    {"UnlistedDepth", nullptr, [](P p) { p.BitsPerPixel = 7; }, {}, "Bits per pixel is not supported"},
    {"ColorFilterAboveThree", nullptr, [](P p) { p.ColorFilter = 4; }, {}, "Color filter is out of range"},
};

class ParameterRefusalTest : public FrontCaseTest<RefusalCase> {};

}  // namespace

// The accepted row runs through the same body as the refused ones. Return code and log text depend
// on the row, but the stored record must equal the request either way, so a refusal here does not
// keep the old parameters.
TEST_P(ParameterRefusalTest, RefusedWithItsTextAndStoredAllTheSame)
{
    const RefusalCase &c = TheCase();
    SimulatedScannerSetup setup = CapableDevice();
    // The patch has to go into the profile before StartOpen takes the setup. The test for an empty
    // function is needed because calling an empty std::function throws.
    if (c.device) c.device(setup.profile.head);
    std::vector<Device_Features> features = c.features;
    // Closes the list: {64} becomes {64, 0}, and a row without features passes just {0}. The
    // vector is local to the test, so the pointer handed to StartOpen stays valid to its end.
    features.push_back(0);
    StartOpen(setup, features.data());
    SCANPARAMETER_UNION p = BaseRequest();
    if (c.request) c.request(p);

    EXPECT_EQ(KQSetParameter(0, &handle, &p), c.text != nullptr ? KQ_ERR_PARAMETER : 0);
    if (c.text != nullptr) {
        EXPECT_TRUE(LogHas(std::string("Check Scan Parameter error = ") + c.text));
    }
    // Read back from the scanner object and compared byte by byte over the whole record, so a
    // field lost or altered on the way in fails the test even if no case names it.
    SCANPARAMETER_UNION stored;
    Item()->pScanner->GetAPScanParameter(&stored);
    EXPECT_EQ(0, std::memcmp(&stored, &p, sizeof p));
    // The verdict must come from what the driver already knows about the device, for accepted
    // requests as well as refused ones.
    EXPECT_TRUE(Commands().empty()) << "no device command";
}

// Combines the rows with the fronts, so a row added to the table needs no further registration.
INSTANTIATE_TEST_SUITE_P(Checks, ParameterRefusalTest, KQ_FRONTS_AND(kRefusals), FrontName());

namespace {

class SetParameterTest : public FrontTest {
protected:
    // Returns a copy of what the scanner object holds now, for checking whether a call replaced
    // it.
    SCANPARAMETER_UNION Stored() const
    {
        SCANPARAMETER_UNION p;
        Item()->pScanner->GetAPScanParameter(&p);
        return p;
    }
};

}  // namespace

TEST_P(SetParameterTest, LogsEveryFieldInItsColumn)
{
    StartOpen(CapableDevice());
    SCANPARAMETER_UNION p = BaseRequest();
    // ExtParam4 and CtrlMode get values of their own to show the padding: 0xABCD is logged with
    // eight hex digits, 5 with four.
    p.ExtParam4 = 0xABCD;
    p.CtrlMode = 5;
    ASSERT_EQ(KQSetParameter(0, &handle, &p), 0);
    EXPECT_TRUE(LogHas("======= User set parameter version = 200 ======="));
    // The logged 116 is sizeof the record, which BaseRequest() put into Size, so a change of the
    // record's layout changes this text too.
    EXPECT_TRUE(LogHas("AP.ScanParameter.Size    = 116"));
    EXPECT_TRUE(LogHas("AP.ScanParameter.XRes    = 300"));
    EXPECT_TRUE(LogHas("AP.ScanParameter.ScanMode = 0x00000002"));
    EXPECT_TRUE(LogHas("AP.ScanParameter.CtrlMode = 0x0005"));
    EXPECT_TRUE(LogHas("\t\t\t// Bit 0 : 0-batch , 1-page"));
    EXPECT_TRUE(LogHas("AP.ScanParameter.ExtParam4 = 0x0000ABCD"));
}

// A wrong version is turned away earlier than the refusals in the table: those still store the
// request, this one leaves the scanner's record untouched.
TEST_P(SetParameterTest, AnotherVersionIsRefusedAndNotStored)
{
    StartOpen(CapableDevice());
    SCANPARAMETER_UNION p = BaseRequest();
    p.Version = 199;
    EXPECT_EQ(KQSetParameter(0, &handle, &p), KQ_ERR_PARAMETER);
    EXPECT_TRUE(LogHas("Not support version = 199"));
    // Nothing was set since opening, so the version is still 0. Had the refused record been
    // stored, it would read 199.
    EXPECT_EQ(Stored().Version, 0);
    EXPECT_EQ(KQSetParameter(0, &handle, nullptr), KQ_ERR_PARAMETER);
}

// While a job runs the call returns 0 whether or not the record matches; only the log tells the
// two apart, and the first record stays in force.
TEST_P(SetParameterTest, DuringAJobOnlyCompares)
{
    StartOpen(CapableDevice());
    SCANPARAMETER_UNION p = BaseRequest();
    ASSERT_EQ(KQSetParameter(0, &handle, &p), 0);
    // Raised by hand, so no scan has to be started to reach the job path.
    Item()->blJobRunning = 1;
    EXPECT_EQ(KQSetParameter(0, &handle, &p), 0);
    EXPECT_TRUE(LogHas("AP transfer same scan parameter, we bypass it"));

    SCANPARAMETER_UNION other = p;
    other.XRes = 1200;  // even one the check would refuse
    // 1200 dpi is what the "Maximum" row sees refused on the same device. The 0 here therefore
    // shows that the comparison comes before the parameter check.
    EXPECT_EQ(KQSetParameter(0, &handle, &other), 0);
    EXPECT_TRUE(
        LogHas("WARNING: AP transfer different scan parameter, we afread it will make error in the next steps."));
    EXPECT_EQ(Stored().XRes, 300);
    Item()->blJobRunning = 0;
}

namespace {

// BlurLevel doubles as a mark that tells the records apart when they are read back. With 0, no
// processing is asked for.
HWIMAGEPROCPARAMETER_UNION HwRecord(uint8_t blur)
{
    HWIMAGEPROCPARAMETER_UNION r{};
    r.Version = KQ_RECORD_VERSION;
    r.Size = sizeof r;
    r.BlurLevel = blur;
    return r;
}

// With this bit in the header KQSetHWProcess accepts a record; on the default setup the same kind
// of record is refused.
SimulatedScannerSetup ProcessingDevice()
{
    SimulatedScannerSetup setup;
    setup.profile.head[98] = 0x40;
    return setup;
}

}  // namespace

// The side is numbered differently in the two calls: KQSetHWProcess takes 0 for both, 1 for the
// front and 2 for the rear, while GetAPHWImageProcParm takes 0 for the front and 1 for the rear.
// Setting 1 on both, 2 on the rear and then 3 on the front takes the stored pair from 1/1 to 1/2
// to 3/2.
TEST_P(SetParameterTest, HWProcessStoresTheNamedSides)
{
    StartOpen(ProcessingDevice());
    CScanner &scanner = *Item()->pScanner;
    HWIMAGEPROCPARAMETER_UNION both = HwRecord(1), rear = HwRecord(2), front = HwRecord(3), got;
    ASSERT_EQ(KQSetHWProcess(0, &handle, &both, 0), 0);
    ASSERT_EQ(KQSetHWProcess(0, &handle, &rear, 2), 0);
    scanner.GetAPHWImageProcParm(&got, 0);
    EXPECT_EQ(got.BlurLevel, 1);
    scanner.GetAPHWImageProcParm(&got, 1);
    EXPECT_EQ(got.BlurLevel, 2);
    ASSERT_EQ(KQSetHWProcess(0, &handle, &front, 1), 0);
    scanner.GetAPHWImageProcParm(&got, 0);
    EXPECT_EQ(got.BlurLevel, 3);
    EXPECT_TRUE(scanner.GetHWProcessGiven());
    EXPECT_FALSE(scanner.GetHWProcessMayDeform());
    EXPECT_TRUE(LogHas(" Turn on HW image process"));
    EXPECT_TRUE(LogHas("AP.HWImageProcParam.BlurLevel              = 3"));
    // The first number past the valid sides.
    EXPECT_EQ(KQSetHWProcess(0, &handle, &front, 3), KQ_ERR_PARAMETER);
    EXPECT_TRUE(Commands().empty());
}

TEST_P(SetParameterTest, HWProcessThatMayDeformTheImage)
{
    StartOpen(ProcessingDevice());
    HWIMAGEPROCPARAMETER_UNION r = HwRecord(0);
    ASSERT_EQ(KQSetHWProcess(0, &handle, &r, 0), 0);
    EXPECT_TRUE(LogHas(" Turn off HW image process"));
    r.Rotate = 1;
    // Logged as -5, so the top bit is the sign and the rest the size: 0x85 is 0x80 plus 5. Read as
    // two's complement it would be -123.
    r.CropDeskewMarginLeft = 0x85;
    ASSERT_EQ(KQSetHWProcess(0, &handle, &r, 0), 0);
    EXPECT_TRUE(Item()->pScanner->GetHWProcessMayDeform());
    EXPECT_TRUE(LogHas(" May cause image deformed"));
    EXPECT_TRUE(LogHas("AP.HWImageProcParam.CropDeskewMarginLeft   = -5"));
}

// The refusal must also leave the "given" flag down, or later code would take the parameters as
// set.
TEST_P(SetParameterTest, HWProcessNeedsADeviceThatProcesses)
{
    StartOpen();
    HWIMAGEPROCPARAMETER_UNION r = HwRecord(1);
    EXPECT_EQ(KQSetHWProcess(0, &handle, &r, 0), KQ_ERR_PARAMETER);
    EXPECT_FALSE(Item()->pScanner->GetHWProcessGiven());
}

TEST_P(SetParameterTest, HWProcessDuringAJobOnlyCompares)
{
    StartOpen(ProcessingDevice());
    HWIMAGEPROCPARAMETER_UNION r = HwRecord(1), other = HwRecord(4), got;
    ASSERT_EQ(KQSetHWProcess(0, &handle, &r, 0), 0);
    Item()->blJobRunning = 1;
    // Side 2 was never set by itself; it matches because the call with side 0 stored the record
    // for the rear as well.
    EXPECT_EQ(KQSetHWProcess(0, &handle, &r, 2), 0);
    EXPECT_TRUE(LogHas("AP transfer same HW image process parameter, we bypass it"));
    EXPECT_EQ(KQSetHWProcess(0, &handle, &other, 1), 0);
    EXPECT_TRUE(LogHas(
        "WARNING: AP transfer different HW image process parameter, we afread it will make error in the next steps."));
    // Still 1 and not 4: the differing record got a warning and a 0, but was not stored.
    Item()->pScanner->GetAPHWImageProcParm(&got, 0);
    EXPECT_EQ(got.BlurLevel, 1);
    Item()->blJobRunning = 0;
}

// Covers the scan parameter and the HW process tests alike, since both use this fixture.
INSTANTIATE_TEST_SUITE_P(Fronts, SetParameterTest, KQ_FRONTS, FrontName());
