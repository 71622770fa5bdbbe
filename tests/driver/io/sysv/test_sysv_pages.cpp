// A batch scanned from the page source through the System V transport: two
// two-sided sheets read exactly as the in-process front reads them.
#include <gtest/gtest.h>

#include "driver/models/ScanMode.h"
#include "kqdriver.h"
#include "sim/pages/page_source.h"
#include "tests/driver/io/sysv/sysv_fixture.h"
#include "tests/sim/page_fixture.h"

using namespace kqsim;

class SysvPageTest : public SysvTest {
protected:
    // Built on the base class's model, which is constructed before this member and destroyed after
    // it.
    PageSource pages{model};
};

TEST_F(SysvPageTest, BatchOfTwoSidedSheets)
{
    pages.LoadBatch(3);
    StartFront();
    std::unique_ptr<IoObject> io = Open();
    ASSERT_NE(io, nullptr);

    KQ_WindowDataSet_VER2 window = WindowFor(ScanParams(scanmode::kColor, 24, 100, 4));  // 200 x 150, both sides
    // Reservations nest: unit 2 is held for the whole batch, unit 0 is taken and released around
    // each sheet.
    ASSERT_TRUE(io->ReserveUnit(2));
    ASSERT_TRUE(io->SetWindow(window.bytes, sizeof window.bytes));
    uint8_t status[5] = {};
    for (uint32_t sheet = 1; sheet <= 3; ++sheet) {
        ASSERT_TRUE(io->MediaCheck(status, sizeof status, 0));
        EXPECT_EQ(status[4], 1) << "before sheet " << sheet;
        ASSERT_TRUE(io->ReserveUnit(0));
        DuplexSheet read = ReadBothBuffers(*io, 20000);
        // The one code expected for the sheet is the end of page; an extra code or another error
        // fails here.
        EXPECT_EQ(read.codes, std::vector<long>{KQ_ERR_END_OF_PAGE});
        EXPECT_EQ(io->dwImageHeight, 150u);
        // References are looked up by sheet number from 1, so the second pass must match sheet 2,
        // side for side.
        EXPECT_EQ(read.front, pages.Reference(sheet, SheetSide::Front)->bytes);
        EXPECT_EQ(read.rear, pages.Reference(sheet, SheetSide::Rear)->bytes);
        ASSERT_TRUE(io->ReleaseUnit(0));
    }
    // The byte that was 1 before each sheet must be 0 once the third is read.
    ASSERT_TRUE(io->MediaCheck(status, sizeof status, 0));
    EXPECT_EQ(status[4], 0);
    ASSERT_TRUE(io->ReleaseUnit(2));
    EXPECT_EQ(pages.SheetsDone(), 3u);
}
