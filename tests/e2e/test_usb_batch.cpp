// One two-sided batch over the USB transport: the driver reaches the
// simulated scanner through real libusb, against a device umockdev emulates.
#include <gtest/gtest.h>

#include "tests/e2e/scan_fixture.h"

namespace {

class UsbBatchTest : public ScanTest {};

TEST_F(UsbBatchTest, DuplexBatchOverUsbArrivesAsRendered)
{
    UseFront("Umockdev");
    FeederSetup feeder;
    feeder.bDuplexMode = 7;
    feeder.dwSheets = 2;
    StartScanner(feeder);
    PageRequest request;
    request.kind = ScanKind::Color;
    request.blDuplex = true;
    SetRequest(request);

    std::vector<ScannedPage> got = ScanJob(32768);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_FALSE(JobRunning());
    for (uint32_t n = 1; n <= got.size(); ++n) {
        SCOPED_TRACE("page " + std::to_string(n) + ", calls:\n" + DescribeCalls(got[n - 1].calls));
        EXPECT_EQ(got[n - 1].lStopResult, 0);
        ASSERT_FALSE(got[n - 1].calls.empty());
        EXPECT_TRUE(got[n - 1].calls.back().Has(KQ_ERR_END_OF_PAGE));
        std::optional<kqsim::SideImage> side = Reference(n);
        ASSERT_TRUE(side.has_value());
        EXPECT_TRUE(side->blJpeg);
        ExpectSameAsRendered(got[n - 1], *side, n);
    }
}

}  // namespace

namespace {

// The interleaved duplex mode over USB: one stream of both sides in
// chunks, split by the de-duplex thread, with the short last chunk and the
// gap of mode 3.
TEST_F(UsbBatchTest, InterleavedDuplexBatchOverUsbArrivesAsRendered)
{
    UseFront("Umockdev");
    FeederSetup feeder;
    feeder.transfer = Transfer::RawByProfile;
    feeder.bDuplexMode = 3;
    feeder.dwSheets = 2;
    StartScanner(feeder);
    PageRequest request;
    request.kind = ScanKind::Color;
    request.blDuplex = true;
    request.dwLines = 410;  // 25 whole chunks of 16 lines and a short one
    SetRequest(request);
    pages->LoadSheets(std::vector<kqsim::PaperSheet>(2, kqsim::PaperSheet{true, false, request.dwLines}));

    std::vector<ScannedPage> got = ScanJob(32768);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_FALSE(JobRunning());
    for (uint32_t n = 1; n <= got.size(); ++n) {
        SCOPED_TRACE("page " + std::to_string(n) + ", calls:\n" + DescribeCalls(got[n - 1].calls));
        EXPECT_EQ(got[n - 1].lStopResult, 0);
        ASSERT_FALSE(got[n - 1].calls.empty());
        EXPECT_TRUE(got[n - 1].calls.back().Has(KQ_ERR_END_OF_PAGE));
        std::optional<kqsim::SideImage> side = Reference(n);
        ASSERT_TRUE(side.has_value());
        ExpectSameAsRendered(got[n - 1], *side, n);
    }
}

}  // namespace
