// A batch scanned from the page source over the companion service: the
// driver's TCP transport reads two two-sided sheets and a device JPEG page
// exactly as the in-process front does.
#include <gtest/gtest.h>

#include "driver/models/ScanMode.h"
#include "kqdriver.h"
#include "sim/pages/page_source.h"
#include "tests/driver/io/tcp/companion_fixture.h"
#include "tests/sim/page_fixture.h"

using namespace kqsim;

// Scans through the service with the page source attached to the fixture's model, and compares
// what the driver delivers with the page source's own reference images. The batch is loaded before
// the service starts and the driver is initialised after it, so the device is there to be found.
// One reservation with argument 2 encloses both jobs, while each sheet of the first has its own
// pair with argument 0.
class PageCompanionTest : public CompanionTest {
protected:
    PageSource pages{model};
};

TEST_F(PageCompanionTest, BatchOfTwoSidedSheetsAndAJpegPageOverTcp)
{
    pages.LoadBatch(2);
    StartService();
    ASSERT_EQ(KQInitializeDriver(0x1234), 0);
    IoObject *io = FirstDevice();
    ASSERT_NE(io, nullptr);

    KQ_WindowDataSet_VER2 window = WindowFor(ScanParams(scanmode::kColor, 24, 100, 4));  // 200 x 150, both sides
    ASSERT_TRUE(io->ReserveUnit(2));
    ASSERT_TRUE(io->SetWindow(window.bytes, sizeof window.bytes));
    uint8_t status[5] = {};
    for (uint32_t sheet = 1; sheet <= 2; ++sheet) {
        ASSERT_TRUE(io->MediaCheck(status, sizeof status, 0));
        EXPECT_EQ(status[4], 1) << "before sheet " << sheet;
        ASSERT_TRUE(io->ReserveUnit(0));
        // A side is 200 x 150 x 3 = 90000 bytes, so the fifth pair of reads carries the last 10000
        // of each side and the single end of page.
        DuplexSheet read = ReadBothBuffers(*io, 20000);
        EXPECT_EQ(read.codes, std::vector<long>{KQ_ERR_END_OF_PAGE});
        EXPECT_EQ(io->dwImageHeight, 150u);
        EXPECT_EQ(read.front, pages.Reference(sheet, SheetSide::Front)->bytes);
        EXPECT_EQ(read.rear, pages.Reference(sheet, SheetSide::Rear)->bytes);
        ASSERT_TRUE(io->ReleaseUnit(0));
    }
    ASSERT_TRUE(io->MediaCheck(status, sizeof status, 0));
    EXPECT_EQ(status[4], 0);

    // Loading again restarts the numbering and the count: the JPEG page is sheet 1, and SheetsDone
    // gives 1 at the end, not 3.
    pages.LoadBatch(1);
    window = WindowFor(ScanParams(scanmode::kColorJpeg1, 24, 100));
    ASSERT_TRUE(io->SetWindow(window.bytes, sizeof window.bytes));
    ASSERT_TRUE(io->ReserveUnit(0));
    std::vector<uint8_t> jpeg, block(4096);
    uint32_t got = 0;
    bool more = true;
    while (more) {
        more = io->ReadImage(nullptr, block.data(), nullptr, 4096, 0, &got);
        // Appended before the result is tested, because the read that reports the end of page
        // returns false and still carries the last bytes.
        jpeg.insert(jpeg.end(), block.begin(), block.begin() + got);
    }
    EXPECT_EQ(io->lErrorCode, KQ_ERR_END_OF_PAGE);
    std::optional<SideImage> ref = pages.Reference(1, SheetSide::Front);
    ASSERT_TRUE(ref.has_value());
    EXPECT_EQ(jpeg, ref->bytes);
    EXPECT_EQ(io->wImageJPEGDRI, ref->facts.wRestartInterval);
    std::optional<DecodedImage> decoded = DecodeJpeg(jpeg.data(), jpeg.size());
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->pixels, DecodeSide(*ref)->pixels);
    ASSERT_TRUE(io->ReleaseUnit(2));
    EXPECT_EQ(pages.SheetsDone(), 1u);
}
