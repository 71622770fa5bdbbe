// A two-sided device JPEG sheet from the page source over the USB front:
// the driver's USB transport reads it through real libusb under umockdev,
// in the Trelix duplex mode whose two sides differ in length.
#include <gtest/gtest.h>

#include "driver/models/ScanMode.h"
#include "sim/pages/page_source.h"
#include "tests/driver/io/usb/usb_fixture.h"
#include "tests/sim/page_fixture.h"

using namespace kqsim;

class PageUsbTest : public UsbTest {
protected:
    ScannerModel model;
    PageSource pages{model};
};

TEST_F(PageUsbTest, TrelixSheetOverRealLibusb)
{
    PageSourceSettings settings;
    settings.bDuplexTransferMode = 7;
    pages.SetSettings(settings);
    pages.LoadBatch(1);
    Add(model);
    std::unique_ptr<CUsbIO> io = Open();
    ASSERT_NE(io, nullptr);
    KQ_WindowDataSet_VER2 window = WindowFor(ScanParams(scanmode::kColorJpeg2, 24, 150, 4));
    ASSERT_TRUE(io->SetWindow(window.bytes, sizeof window.bytes));
    ASSERT_TRUE(io->ReserveUnit(0));

    DuplexSheet sheet = ReadInTurn(*io, 16384);
    EXPECT_EQ(sheet.codes, (std::vector<long>{KQ_ERR_END_OF_PAGE, KQ_ERR_END_OF_PAGE}));
    EXPECT_EQ(sheet.front, pages.Reference(1, SheetSide::Front)->bytes);
    EXPECT_EQ(sheet.rear, pages.Reference(1, SheetSide::Rear)->bytes);
    EXPECT_TRUE(io->ReleaseUnit(2));
    EXPECT_EQ(pages.SheetsDone(), 1u);
    io.reset();
}
