// A backing-plate image kept from one job, and a later job of other
// settings that reads no plate of its own: its padding never comes from
// the other job's image.
#include <gtest/gtest.h>

#include <vector>

#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/models/lines/HolvekModels.h"
#include "tests/driver/scan/io_thread/scan_fixture.h"

using namespace kqsim;

namespace {

class PlateReuseTest : public ScanApiTest {};

SCANPARAMETER_UNION LiveRequest(uint32_t mode, uint8_t bits, uint16_t method)
{
    SCANPARAMETER_UNION p = SmallRequest();
    p.XRes = p.YRes = 200;
    p.PixelNum = 200;
    p.Width = 300;
    p.LineNum = 200;
    p.ScanMode = mode;
    p.BitsPerPixel = bits;
    p.BytesPerLine = 200u * bits / 8;
    p.ScanMethod = method;
    return p;
}

// A raw gray one-sided job keeps the plate (one gray line); the colour
// two-sided job after it comes as device JPEG, which reads no plate. Its
// padding is the gamma tables' colour, not the gray plate's.
TEST_P(PlateReuseTest, JobWithoutPlateReadIgnoresAnImageOfOtherSettings)
{
    UseModel([](const Device_Features *) -> CScanner * { return new CRavusk_DynamicRes(); });
    WriteConfig("DebugLevel 1\nBufferedLog 0\nLLDScanRealRaw 1\n");
    SimulatedScannerSetup setup = CapableDevice();
    PageSourceSettings settings;
    setup.bDuplexMode = settings.bDuplexTransferMode = 7;
    OpenScanner(setup, LiveRequest(2, 8, 1), settings);
    Pages().LoadBatch(1);
    ASSERT_EQ(ScanBatch().size(), 1u);
    CScannerManagerScannerItem *item = Item();
    ASSERT_NE(item->pBackgroundBuffer, nullptr);
    const uint8_t plateGray = item->bPaddingValue[0];
    ASSERT_EQ(item->dwBackgroundSideSize, 200u);

    WriteConfig("DebugLevel 1\nBufferedLog 0\n");
    SetRequest(LiveRequest(4, 24, 4));
    Pages().LoadBatch(1);
    Model().ClearTranscript();
    std::vector<DeliveredPage> pages = ScanBatch();
    ASSERT_EQ(pages.size(), 2u);
    for (const DeliveredPage &p : pages) EXPECT_EQ(p.lStop, 0);
    EXPECT_TRUE(LogHas("JpegDecodeThread") || LogHas("Create JPEG decode thread"));
    for (const std::string &c : Commands()) EXPECT_NE(c.rfind("read 9B ", 0), 0u) << c;
    // The gamma path: the three channels' levels, on both sides alike.
    const uint8_t *pad = item->bPaddingValue;
    EXPECT_EQ(std::vector<uint8_t>(pad, pad + 3), std::vector<uint8_t>(pad + 3, pad + 6));
    EXPECT_FALSE(pad[0] == plateGray && pad[1] == 0 && pad[2] == 0) << "the colour job kept the gray plate's padding";
}

INSTANTIATE_TEST_SUITE_P(Fronts, PlateReuseTest, KQ_FRONTS, FrontName());

}  // namespace
