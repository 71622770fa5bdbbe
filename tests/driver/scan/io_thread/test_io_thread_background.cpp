// The backing plate of the live model's raw feeder jobs: read once per
// setting (data type 0x9B) and kept, dropped by DoClearBackground, its
// middle giving the padding colour of short pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "driver/models/lines/HolvekModels.h"
#include "driver/scan/setup/BackgroundImage.h"
#include "tests/driver/scan/io_thread/scan_fixture.h"

using namespace kqsim;

namespace {

class BackgroundTest : public ScanApiTest {
protected:
    static SCANPARAMETER_UNION Request(uint32_t mode = 2, uint8_t bits = 8, uint32_t pixels = 200)
    {
        SCANPARAMETER_UNION p = SmallRequest();
        p.XRes = p.YRes = 200;
        p.PixelNum = pixels;
        p.Width = pixels * 300 / 200;
        p.LineNum = 200;
        p.ScanMode = mode;
        p.BitsPerPixel = bits;
        p.BytesPerLine = (pixels * bits + 7) / 8;
        return p;
    }
    void OpenLive(const SCANPARAMETER_UNION &request, const Device_Features *features = nullptr,
                  const SimulatedScannerSetup &setup = CapableDevice())
    {
        static const Device_Features *gFeatures;
        gFeatures = features;
        UseModel([](const Device_Features *) -> CScanner * {
            return gFeatures != nullptr ? new CRavusk_DynamicRes(gFeatures) : new CRavusk_DynamicRes();
        });
        WriteConfig("DebugLevel 1\nBufferedLog 0\nLLDScanRealRaw 1\n");
        OpenScanner(setup, request);
    }
    // One sheet scanned as a job of its own.
    DeliveredPage OneSheetJob(const PaperSheet &paper = {})
    {
        Pages().LoadSheets({paper});
        Model().ClearTranscript();
        DeliveredPage page = ScanPage();
        EXPECT_EQ(page.lStop, 0);
        EXPECT_EQ(Item()->blJobRunning, 0u);
        return page;
    }
    size_t PlateReads() const
    {
        const std::vector<std::string> c = Commands();
        return static_cast<size_t>(
            std::count_if(c.begin(), c.end(), [](const std::string &k) { return k.rfind("read 9B ", 0) == 0; }));
    }
};

// The plate's gray where the sheet is not: the middle of each line.
constexpr uint8_t kPlateGray = 203;

TEST_P(BackgroundTest, PlateIsReadOncePerSetting)
{
    OpenLive(Request());
    OneSheetJob();
    EXPECT_EQ(PlateReads(), 1u);
    CScannerManagerScannerItem *item = Item();
    ASSERT_NE(item->pBackgroundBuffer, nullptr);
    EXPECT_EQ(item->dwBackgroundSideSize, 200u);  // one line of 200 gray pixels
    EXPECT_EQ(item->pBackgroundBuffer[100], kPlateGray);
    EXPECT_EQ(item->bPaddingValue[0], kPlateGray);

    OneSheetJob();
    EXPECT_EQ(PlateReads(), 0u);  // the kept image serves

    SCANPARAMETER_UNION narrower = Request(2, 8, 160);
    SetRequest(narrower);
    OneSheetJob();
    EXPECT_EQ(PlateReads(), 1u);
    EXPECT_EQ(item->dwBackgroundSideSize, 160u);
}

TEST_P(BackgroundTest, ClearedImageIsReadAgain)
{
    OpenLive(Request());
    OneSheetJob();
    CScannerManagerScannerItem *item = Item();
    DoClearBackground(item);
    EXPECT_EQ(item->pBackgroundBuffer, nullptr);
    EXPECT_EQ(item->pBackgroundRear, nullptr);
    EXPECT_EQ(item->dwBackgroundSideSize, 0u);
    EXPECT_EQ(item->blBackgroundStale, 1u);
    for (int32_t key : item->lBackgroundCacheKey) EXPECT_EQ(key, -1);
    DoClearBackground(item);  // nothing kept: only the keys and the flag
    EXPECT_EQ(item->blBackgroundStale, 1u);
    OneSheetJob();
    EXPECT_EQ(PlateReads(), 1u);
    EXPECT_EQ(item->blBackgroundStale, 0u);
}

// A fixed-size page (CtrlMode bit 1) whose sheet is half as long as the
// window, read whole, with another sheet behind it: the rest of the page is
// the plate's colour. (Behind the last sheet the rest is zeros.)
TEST_P(BackgroundTest, ShortPageIsPaddedWithThePlateColour)
{
    SCANPARAMETER_UNION fixed = Request();
    fixed.CtrlMode = 2;
    OpenLive(fixed);
    PaperSheet half;
    half.dwLength = 150;
    Pages().LoadSheets({half, PaperSheet{}});
    DeliveredPage page = ScanPage();
    EXPECT_EQ(page.lStop, 0);
    ASSERT_EQ(page.bytes.size(), 200u * 200u);
    const std::vector<uint8_t> sheet = Rendered(1, SheetSide::Front);
    ASSERT_LT(sheet.size(), page.bytes.size());
    EXPECT_TRUE(std::equal(sheet.begin(), sheet.end(), page.bytes.begin()));
    EXPECT_TRUE(std::all_of(page.bytes.begin() + static_cast<long>(sheet.size()), page.bytes.end(),
                            [](uint8_t b) { return b == kPlateGray; }));
}

TEST_P(BackgroundTest, FailedPlateReadLeavesABlankImageReadAgainNextJob)
{
    OpenLive(Request());
    Model().AddFault({FaultTrigger::OnRead(0x9B), FaultAction::Report(InvalidField())});
    DeliveredPage page = OneSheetJob();
    EXPECT_EQ(page.bytes, Rendered(1, SheetSide::Front));  // the job goes on
    CScannerManagerScannerItem *item = Item();
    ASSERT_NE(item->pBackgroundBuffer, nullptr);
    EXPECT_EQ(item->blBackgroundFailed, 1u);
    EXPECT_EQ(item->pBackgroundBuffer[100], 0u);
    OneSheetJob();
    EXPECT_EQ(PlateReads(), 1u);
    EXPECT_EQ(item->blBackgroundFailed, 0u);
    EXPECT_EQ(item->pBackgroundBuffer[100], kPlateGray);
}

// Line art keeps no image; its padding comes from the gamma table (an
// even table gives a light level at the plate's entry: white, 0).
TEST_P(BackgroundTest, LineArtTakesItsPaddingFromTheGammaTable)
{
    OpenLive(Request(0, 1, 200));
    OneSheetJob();
    EXPECT_EQ(PlateReads(), 0u);
    EXPECT_EQ(Item()->pBackgroundBuffer, nullptr);
    EXPECT_EQ(Item()->bPaddingValue[0], 0u);
}

// A colour plate goes through the background plan, which parts its
// channels into rows: each channel's padding is its own row's average.
TEST_P(BackgroundTest, ColourPaddingIsThePlatesColour)
{
    OpenLive(Request(4, 24, 200));
    OneSheetJob();
    EXPECT_EQ(PlateReads(), 1u);
    EXPECT_TRUE(LogHas("Background Front Page Image Process Count = 1"));
    const uint8_t *pad = Item()->bPaddingValue;
    EXPECT_EQ(std::vector<uint8_t>(pad, pad + 3), (std::vector<uint8_t>{200, 204, 208}));
}

// Two sides in the Trelix mode: a read per side, each its own colour.
TEST_P(BackgroundTest, TwoSidedJobKeepsBothPlates)
{
    SimulatedScannerSetup setup = CapableDevice();
    setup.bDuplexMode = 7;
    SCANPARAMETER_UNION request = Request();
    request.ScanMethod = 4;
    UseModel([](const Device_Features *) -> CScanner * { return new CRavusk_DynamicRes(); });
    WriteConfig("DebugLevel 1\nBufferedLog 0\nLLDScanRealRaw 1\n");
    PageSourceSettings settings;
    settings.bDuplexTransferMode = 7;
    OpenScanner(setup, request, settings);
    Pages().LoadBatch(1);
    std::vector<DeliveredPage> pages = ScanBatch();
    ASSERT_EQ(pages.size(), 2u);
    CScannerManagerScannerItem *item = Item();
    ASSERT_NE(item->pBackgroundRear, nullptr);
    EXPECT_EQ(item->pBackgroundRear, item->pBackgroundBuffer + item->dwBackgroundSideSize);
    EXPECT_EQ(item->bPaddingValue[0], kPlateGray);
    EXPECT_EQ(item->bPaddingValue[3], item->pBackgroundRear[100]);
    EXPECT_NE(item->bPaddingValue[3], kPlateGray);
    EXPECT_EQ(PlateReads(), 2u);
}

// A model without feature 19 takes the plate's width from the inquiry's
// full scan width; a width that would size a plate beyond any line is not
// read, and the job scans all the same.
const Device_Features kWidthFromInquiry[] = {9, 8, 12, 10, 25, 29, 15, 61, 66, 63, 64, 28, 0};

TEST_P(BackgroundTest, DeviceWidthBeyondReasonIsNotRead)
{
    SimulatedScannerSetup setup = CapableDevice();
    setup.profile.head[24] = setup.profile.head[25] = setup.profile.head[26] = 0xFF;
    setup.profile.head[16] = 0;
    setup.profile.head[17] = 1;  // one dot per inch as the width's unit
    OpenLive(Request(), kWidthFromInquiry, setup);
    DeliveredPage page = OneSheetJob();
    EXPECT_EQ(page.bytes, Rendered(1, SheetSide::Front));
    EXPECT_EQ(PlateReads(), 0u);
    EXPECT_TRUE(LogHas("Background read size"));
    EXPECT_EQ(Item()->blBackgroundFailed, 1u);
}

INSTANTIATE_TEST_SUITE_P(Fronts, BackgroundTest, KQ_FRONTS, FrontName());

}  // namespace
