/*
 * Runs complete scan requests through real model classes and compares the window descriptor that
 * each would send, byte for byte. A model receives the inquiry data first, then the application's
 * request, then transforms it, and only after that is the descriptor taken. The differences
 * between the cases come from how a model changes resolution, compression and rounding before the
 * descriptor is built. The configuration directory and the control id are process-wide, so the
 * fixture sets them before each case.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "driver/core/CScannerManager.h"
#include "driver/core/log/dbg.h"
#include "driver/models/lines/ModelClasses.h"
#include "tests/driver/models/case_name.h"
#include "tests/driver/models/inquiry_builder.h"
#include "tests/driver/models/window_expect.h"
#include "tests/support/temp_dir.h"

namespace {

// Given to the scanner manager and to ExpectedWindow alike, so both descriptors carry the same id.
constexpr uint16_t kCtrl = 0x4B51;

WindowBytes Bytes(const KQ_WindowDataSet_VER2 &w)
{
    WindowBytes b;
    std::memcpy(b.data(), w.bytes, b.size());
    return b;
}

// A device with realistic boundaries: pixels by 32 for binary modes, 8 for
// gray, 16 for colour; lines by 16 for JPEG colour and 8 for JPEG gray and
// colour.
InquiryBuilder Device()
{
    InquiryBuilder b;
    b.Byte(70, 32).Byte(71, 8).Byte(72, 16).Byte(73, 32).Byte(74, 32).Byte(75, 8);
    b.Byte(114, 8).Byte(118, 8).Byte(119, 16);
    return b;
}

// One request and the descriptor expected for it. `create` chooses the model, and `request` builds
// the record when the test runs.
struct ModelWindowCase {
    const char *name;
    friend void PrintTo(const ModelWindowCase &c, std::ostream *os) { *os << c.name; }
    CScannerFactory create;
    bool realRaw;  // "LLDScanRealRaw 1" in the debug configuration
    std::function<SCANPARAMETER_UNION()> request;
    std::vector<WindowField> expected;
};

// Each expected entry is offset, width in bytes, value. Bytes 15 and 19 hold the requested width
// and length in 1/300 inch, 23 and 25 the resolutions, 27 and 31 the pixels and lines after
// rounding, and 35 the bytes in a line. For the first case, 2550 pixels go up to 160 * 16 = 2560,
// 3300 lines up to 207 * 16 = 3312, and a line takes 2560 * 3 = 7680 bytes. Left raw, the second
// case rounds lines by 8 instead, giving 3304, and has no compression fields at 45 to 47.
const ModelWindowCase kModelWindows[] = {
    {"LiveColorBecomesJpegAndWidthIsCutBack",
     CRavusk_DynamicRes::Create,
     false,
     [] { return MakeRequest(4, 24, 300); },
     {{15, 4, 2550},
      {19, 4, 3300},
      {23, 2, 300},
      {25, 2, 300},
      {27, 4, 2560},
      {31, 4, 3312},
      {35, 4, 7680},
      {39, 4, 128},
      {43, 2, 1},
      {45, 1, 3},
      {46, 1, 3},
      {47, 1, 0x84},
      {50, 1, 128},
      {51, 1, 128},
      {59, 1, 1},
      {63, 1, 0x05}}},
    {"LiveColorStaysRawWhenTheConfigurationSaysSo",
     CRavusk_DynamicRes::Create,
     true,
     [] { return MakeRequest(4, 24, 300); },
     {{15, 4, 2550},
      {19, 4, 3300},
      {23, 2, 300},
      {25, 2, 300},
      {27, 4, 2560},
      {31, 4, 3304},
      {35, 4, 7680},
      {39, 4, 128},
      {43, 2, 1},
      {50, 1, 128},
      {51, 1, 128},
      {59, 1, 1},
      {63, 1, 0x05}}},
    {"LiveDuplexGrayAt150IsJpegAt300By200",
     CRavusk_DynamicRes::Create,
     false,
     [] {
         // The 150 dpi request is scanned at 300 by 200. 2550 pixels go up to 319 * 8 = 2552, and
         // 3300 * 200 / 300 = 2200 lines is already a multiple of 8.
         SCANPARAMETER_UNION p = MakeRequest(2, 8, 150);
         p.ScanMethod = 4;
         // A duplex sheet has two pages, so 3 pages need 2 sheets at byte 57.
         p.JobPages = 3;
         return p;
     },
     {{15, 4, 2550},
      {19, 4, 3300},
      {23, 2, 300},
      {25, 2, 200},
      {27, 4, 2552},
      {31, 4, 2200},
      {35, 4, 2552},
      {39, 4, 16},
      {43, 2, 4},
      {45, 1, 3},
      {46, 1, 4},
      {47, 1, 0x84},
      {50, 1, 128},
      {51, 1, 128},
      {57, 2, 2},
      {59, 1, 1},
      {63, 1, 0x05}}},
    {"LiveLineartOddWidthWithTone",
     CRavusk_DynamicRes::Create,
     false,
     [] {
         // The width of 1001 goes up to 32 * 32 = 1024 pixels, which at one bit each make 128
         // bytes in a line.
         SCANPARAMETER_UNION p = MakeRequest(0, 1, 200, 1001);
         // Signed tone values are sent with 128 added: -128 becomes 0 and 127 becomes 255.
         p.Contrast = -128;
         p.Brightness = 127;
         p.Threshold = 128;
         // Byte 55 packs three settings: speed 2 << 5 is 0x40, filter 2 << 1 is 0x04 and Invert is
         // bit 0, together 0x45.
         p.Invert = 1;
         p.SpeedMode = 2;
         p.ColorFilter = 2;
         p.byBackgroundLines = 150;
         return p;
     },
     {{15, 4, 1001},
      {19, 4, 3300},
      {23, 2, 300},
      {25, 2, 200},
      {27, 4, 1024},
      {31, 4, 2200},
      {35, 4, 128},
      {39, 4, 1},
      {43, 2, 1},
      {50, 1, 0},
      {51, 1, 255},
      {55, 1, 0x45},
      {56, 1, 128},
      {59, 1, 100},
      {63, 1, 0x05}}},
    {"BaseFormContinuousFlatbedWithOptions",
     CKestova::Create,
     false,
     [] {
         // This model keeps 200 dpi and does not round the width: 1502 * 200 / 300 gives 1001
         // pixels and 3003 bytes in a line, despite the colour boundary of 16.
         SCANPARAMETER_UNION p = MakeRequest(4, 24, 200, 1502, 3301);
         p.ScanMethod = 0;
         // 2201 lines go up to 276 * 8 = 2208.
         p.LineNum = 2201;
         p.CtrlMode = 0x4;
         // Sent as the distance beyond the requested length: 3500 - 3301 = 199.
         p.DetectFeedLength = 3500;
         p.ExtParam0 = 0xA93;
         p.DeviceOptionWord = 0xBEEF;
         p.DeviceOptionByte = 0x42;
         // The three bits move to the top of byte 65: 5 << 5 = 0xA0.
         p.DeviceOptionBits = 5;
         p.Left = 10;
         p.Top = 20;
         return p;
     },
     {{7, 4, 10},    {11, 4, 20},   {15, 4, 1502}, {19, 4, 3301}, {23, 2, 200},    {25, 2, 200}, {27, 4, 1001},
      {31, 4, 2208}, {35, 4, 3003}, {39, 4, 128},  {50, 1, 128},  {51, 1, 128},    {59, 1, 1},   {60, 2, 199},
      {62, 1, 0xED}, {63, 1, 0x6C}, {64, 1, 0x80}, {65, 1, 0xA0}, {66, 2, 0xBEEF}, {68, 1, 0x42}}},
    {"GriselRoundsTheWidthDownAndNeverUsesJpeg",
     CGrisel::Create,
     false,
     [] { return MakeRequest(4, 24, 200); },
     {{15, 4, 2550},
      {19, 4, 3300},
      {23, 2, 300},
      {25, 2, 300},
      {27, 4, 2544},
      {31, 4, 3304},
      {35, 4, 7632},
      {39, 4, 128},
      {43, 2, 1},
      {50, 1, 128},
      {51, 1, 128},
      {59, 1, 1},
      {63, 1, 0x05}}},
    {"ZandorDynamicLineartCutOnTheLeft",
     CZandor::Create,
     false,
     [] {
         // 2550 pixels go up to 80 * 32 = 2560, or 320 bytes in a line. Byte 70 is set for this
         // scan mode, unlike for plain lineart.
         SCANPARAMETER_UNION p = MakeRequest(3, 1, 300);
         p.Threshold = 90;
         return p;
     },
     {{15, 4, 2550},
      {19, 4, 3300},
      {23, 2, 300},
      {25, 2, 300},
      {27, 4, 2560},
      {31, 4, 3300},
      {35, 4, 320},
      {39, 4, 1},
      {43, 2, 1},
      {50, 1, 128},
      {51, 1, 128},
      {56, 1, 90},
      {59, 1, 1},
      {63, 1, 0x05},
      {70, 1, 1}}},
};

}  // namespace

class ModelWindowTest : public ::testing::TestWithParam<ModelWindowCase> {
protected:
    void SetUp() override
    {
        // The path is worked out from this variable, so it must be set before
        // FormatConfigFilePath.
        setenv("KQDRV_LOG_DIR", dir.path().c_str(), 1);
        ASSERT_TRUE(FormatConfigFilePath());
        CScannerManager::CtrlID = kCtrl;
    }
    void TearDown() override { unsetenv("KQDRV_LOG_DIR"); }

    TempDir dir;
};

TEST_P(ModelWindowTest, DescriptorOfTheDeviceScan)
{
    const ModelWindowCase &c = GetParam();
    // Written before the model is created; without the file, the case runs with raw colour
    // switched off.
    if (c.realRaw) dir.Write("Debug.conf", "LLDScanRealRaw 1\n");
    std::unique_ptr<CScanner> model(c.create());
    Device().StoreIn(*model);
    SCANPARAMETER_UNION request = c.request();
    // The request has to be stored before TransformScanParameter, which turns it into the device
    // scan that the descriptor describes.
    model->SetAPScanParameter(&request);
    model->TransformScanParameter(nullptr);

    KQ_WindowDataSet_VER2 window;
    // A byte that the model fails to write keeps 0xCC and shows up in the comparison.
    std::memset(&window, 0xCC, sizeof window);
    model->GetWindowDescriptor(&window);
    WindowBytes want = ExpectedWindow(kCtrl, c.expected);
    EXPECT_EQ(Bytes(window), want) << WindowDiff(Bytes(window), want);
}

INSTANTIATE_TEST_SUITE_P(Requests, ModelWindowTest, ::testing::ValuesIn(kModelWindows), CaseName());
