// Scans with the live model of the default device table: gray and colour
// on a feeder come from the device as JPEG strips that the driver decodes
// into raw lines, unless "LLDScanRealRaw" keeps the device in its raw
// modes; raw pages then come with a backing-plate read first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/models/lines/HolvekModels.h"
#include "tests/driver/scan/io_thread/scan_fixture.h"

using namespace kqsim;

namespace {

struct LiveCase {
    const char *name;
    uint32_t dwScanMode;
    uint8_t bBitsPerPixel;
    uint16_t wMethod;
    bool blRealRaw;
    unsigned long dwBlock;
    uint8_t bDuplexMode = 7;  // two-sided cases
};

const LiveCase kLiveCases[] = {
    {"GrayJpeg", 2, 8, 1, false, 0},
    {"ColourJpegBlocks", 4, 24, 1, false, 10000},
    {"ColourJpegDuplexTrelix", 4, 24, 4, false, 0},
    {"GrayJpegDuplexEndOfFile", 2, 8, 4, false, 5000, 6},
    {"GrayRaw", 2, 8, 1, true, 0},
    {"ColourRawDuplex", 4, 24, 4, true, 4096},
};

void PrintTo(const LiveCase &c, std::ostream *os) { *os << c.name; }

constexpr uint16_t kDpi = 200;
constexpr uint32_t kPixels = 200;  // one inch
constexpr uint32_t kLines = 200;

SCANPARAMETER_UNION LiveRequest(const LiveCase &c)
{
    SCANPARAMETER_UNION p = SmallRequest();
    p.XRes = p.YRes = kDpi;
    p.PixelNum = kPixels;
    p.LineNum = kLines;
    p.ScanMode = c.dwScanMode;
    p.BitsPerPixel = c.bBitsPerPixel;
    p.BytesPerLine = kPixels * c.bBitsPerPixel / 8;
    p.ScanMethod = c.wMethod;
    return p;
}

// Decoded pages match what the device coded within what baseline JPEG
// loses; raw pages match byte for byte.
void ExpectNear(const std::vector<uint8_t> &got, const std::vector<uint8_t> &want, const char *what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    uint64_t sum = 0;
    int worst = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        const int d = std::abs(int{got[i]} - int{want[i]});
        sum += static_cast<uint64_t>(d);
        worst = std::max(worst, d);
    }
    EXPECT_LE(sum / got.size(), 2u) << what;
    EXPECT_LE(worst, 32) << what;
}

class LiveModelScan : public ScanCaseTest<LiveCase> {};

TEST_P(LiveModelScan, PagesMatchWhatTheDeviceScanned)
{
    const LiveCase &c = TheCase();
    UseModel([](const Device_Features *) -> CScanner * { return new CRavusk_DynamicRes(); });
    if (c.blRealRaw) WriteConfig("DebugLevel 1\nBufferedLog 0\nLLDScanRealRaw 1\n");
    SimulatedScannerSetup setup = CapableDevice();
    PageSourceSettings settings;
    if (c.wMethod == 4) setup.bDuplexMode = settings.bDuplexTransferMode = c.bDuplexMode;
    OpenScanner(setup, LiveRequest(c), settings);
    Pages().LoadBatch(2);
    std::vector<DeliveredPage> pages = ScanBatch(c.dwBlock);
    const bool twoSided = c.wMethod == 4;
    ASSERT_EQ(pages.size(), twoSided ? 4u : 2u);
    for (uint32_t i = 0; i < pages.size(); ++i) {
        const SheetPage at = PageOfBatch(i, twoSided);
        EXPECT_EQ(pages[i].lStop, 0) << i;
        std::optional<SideImage> image = Pages().Reference(at.dwSheet, at.side);
        ASSERT_TRUE(image.has_value()) << i;
        EXPECT_EQ(image->blJpeg, !c.blRealRaw) << i;
        if (c.blRealRaw)
            EXPECT_EQ(pages[i].bytes, image->bytes) << i;
        else
            ExpectNear(pages[i].bytes, image->source, "decoded page");
        EXPECT_EQ(pages[i].LastCodes(), std::vector<long>{KQ_ERR_END_OF_PAGE}) << i;
    }
    // The live model reads the backing plate of raw gray and colour jobs
    // on the feeder.
    const std::vector<std::string> commands = Commands();
    const bool plateRead = std::any_of(commands.begin(), commands.end(),
                                       [](const std::string &k) { return k.rfind("read 9B ", 0) == 0; });
    EXPECT_EQ(plateRead, c.blRealRaw);
    EXPECT_EQ(LogHas("Create JPEG decode thread") || LogHas("JpegDecodeThread"), !c.blRealRaw);
    // The job codes with the driver's JPEG tables: they go to the device
    // once, before the first page.
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "send 8B 132"), c.blRealRaw ? 0 : 1);
    EXPECT_TRUE(JobGoneAndUnitReleased());
}

INSTANTIATE_TEST_SUITE_P(Live, LiveModelScan, KQ_FRONTS_AND(kLiveCases), FrontName());

}  // namespace
