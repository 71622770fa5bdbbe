// An application's image sent to the device and read back through the scan
// machinery as the device processed it, over the companion service: the
// header and data on the wire, the unit reserved and released with control
// link 3, and, when the read-back is withdrawn, the device's record of the
// withdrawn paper kept in the device's record.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/core/CScannerManager.h"
#include "driver/core/KQDrvByteOrder.h"
#include "driver/core/driver_state.h"
#include "driver/io/command_set.h"
#include "tests/e2e/scan_fixture.h"

using ::testing::ElementsAre;

namespace {

// A gray page of several read blocks.
constexpr uint32_t kPixels = 320;
constexpr uint32_t kLines = 400;

class ImageSendTest : public ScanTest {
protected:
    void SetUp() override
    {
        ScanTest::SetUp();
        StartScanner({Transfer::RawByProfile, 0, 0});
        PageRequest request;
        request.kind = ScanKind::Gray;
        request.dwPixels = kPixels;
        request.dwLines = kLines;
        SetRequest(request);
        for (size_t i = 0; i < image_.size(); ++i) image_[i] = static_cast<uint8_t>(i * 13 + i / kPixels);
    }
    void SendImage()
    {
        SENDIMAGEINFORMATION_UNION info{};
        info.Version = 200;
        info.Size = sizeof info;
        info.ImageMode = 2;
        info.ImageWidth = kPixels;
        info.ImageHeight = kLines;
        info.BitsPerPixel = 8;
        ASSERT_EQ(KQSendImageInfo(0, &handle, &info), 0);
        ASSERT_EQ(KQStartSend(0, &handle), 0);
        // In two pieces: the device takes them as one.
        const uint32_t half = static_cast<uint32_t>(image_.size() / 2);
        ASSERT_EQ(KQSendImageData(0, &handle, image_.data(), half), 0);
        ASSERT_EQ(KQSendImageData(0, &handle, image_.data() + half, static_cast<uint32_t>(image_.size()) - half), 0);
        ASSERT_EQ(KQStopSend(0, &handle), 0);
    }
    CScannerManagerScannerItem *Item() const { return pManager->GetTargetScannerItem(handle); }
    // The commands of a kind as "op XX" of the transcript: reserve and
    // release with their argument, the sends with their data type.
    std::vector<std::string> UnitAndSendCommands() const
    {
        std::vector<std::string> out;
        for (const kqsim::TranscriptEntry &e : scanner->Model().Transcript()) {
            const uint8_t op = e.bCommand[0];
            if (op == kOpReserveUnit || op == kOpReleaseUnit)
                out.push_back(std::string(op == kOpReserveUnit ? "reserve " : "release ") +
                              std::to_string(e.bCommand[11]));
            if (op == kOpSend) {
                const uint16_t type = ReadBE16(&e.bCommand[3]);
                if (type == 0x9A || type == 0x00) out.push_back("send " + std::to_string(type));
            }
        }
        return out;
    }

    std::vector<uint8_t> image_ = std::vector<uint8_t>(size_t{kPixels} * kLines);
};

}  // namespace

TEST_F(ImageSendTest, ReadBackIsTheDevicesProcessedImage)
{
    SendImage();
    collector.BeginPage();
    ASSERT_EQ(KQStartRead(0, &handle, PageCollector::Callback, 0), 0);
    ASSERT_TRUE(collector.WaitForPageEnd());
    EXPECT_EQ(KQStopRead(0, &handle), 0);
    ScannedPage page = collector.TakePage();

    const kqsim::ImageSendService &unit = scanner->ImageSend();
    EXPECT_EQ(unit.Received(), image_);
    ASSERT_EQ(unit.Processed().size(), image_.size());
    EXPECT_EQ(page.data, unit.Processed()) << DescribeCalls(page.calls);
    const std::vector<uint8_t> header = unit.Header();
    ASSERT_EQ(header.size(), 36u);
    EXPECT_EQ(header[2], 100);
    EXPECT_EQ(header[3], 36);
    EXPECT_EQ(ReadBE32(&header[4]), 16u) << "gray, 8 bits";
    EXPECT_EQ(ReadBE32(&header[8]), kPixels);
    EXPECT_EQ(ReadBE32(&header[12]), kLines);
    EXPECT_EQ(ReadBE32(&header[16]), kPixels * kLines);
    EXPECT_THAT(UnitAndSendCommands(),
                ElementsAre("reserve 2", "send 154", "send 0", "reserve 3", "release 3", "release 2"));
    EXPECT_EQ(Item()->pSendData, nullptr) << "the job start sent and freed the pending data";
    EXPECT_EQ(Item()->blSendRead, 0);
}

// Without a callback the read-back is withdrawn at once: the unit is
// released with control link 3 and the device's record of the withdrawn
// paper is kept.
TEST_F(ImageSendTest, AWithdrawnReadBackKeepsTheWithdrawnPaperFields)
{
    SendImage();
    EXPECT_EQ(KQStartRead(0, &handle, nullptr, 0), 0);
    EXPECT_EQ(Item()->blSendNoCallback, 1);
    const long stopped = KQStopRead(0, &handle);
    EXPECT_EQ(Item()->blSendRead, 0);
    EXPECT_EQ(Item()->blSendNoCallback, 0);
    // The page had nowhere to go: the job ends it as a bad request.
    EXPECT_EQ(stopped, KQ_ERR_PARAMETER);

    const std::vector<uint8_t> record = scanner->ImageSend().LastWithdrawnRecord();
    ASSERT_EQ(record.size(), 36u);
    const WithdrawnPaperInfo &w = Item()->WithdrawnPaper;
    EXPECT_EQ(w.dwField4, 0u) << "nothing was read back";
    EXPECT_EQ(w.dwField8, kPixels);
    EXPECT_EQ(w.dwField12, kLines);
    EXPECT_EQ(w.wField16, 16u);
    EXPECT_EQ(w.dwField18, kPixels * kLines);
    EXPECT_EQ(w.dwField22, kPixels * kLines) << "all of it withdrawn";
    EXPECT_EQ(ReadBE32(&record[22]), w.dwField22);
    EXPECT_THAT(UnitAndSendCommands(),
                ElementsAre("reserve 2", "send 154", "send 0", "reserve 3", "release 3", "release 2"));
}

// The device refuses the read-back's reserve with a jam: the read-back is
// withdrawn, the page ends with the jam, and the device's record of the
// withdrawn paper is kept.
TEST_F(ImageSendTest, AReadBackWithdrawnAtItsReserveKeepsTheWithdrawnPaperFields)
{
    SendImage();
    // The job start's reserve passes, the IO thread's is refused.
    scanner->Model().AddFault(
        {kqsim::FaultTrigger::OnCommand(kOpReserveUnit), kqsim::FaultAction::Report(kqsim::PaperJam()), 1});
    collector.BeginPage();
    ASSERT_EQ(KQStartRead(0, &handle, PageCollector::Callback, 0), 0);
    ASSERT_TRUE(collector.WaitForPageEnd());
    EXPECT_EQ(KQStopRead(0, &handle), KQ_ERR_PAPER_JAM);
    ScannedPage page = collector.TakePage();
    ASSERT_FALSE(page.calls.empty());
    EXPECT_TRUE(page.calls.back().Has(KQ_ERR_PAPER_JAM)) << DescribeCalls(page.calls);

    const WithdrawnPaperInfo &w = Item()->WithdrawnPaper;
    EXPECT_EQ(w.dwField4, 0u);
    EXPECT_EQ(w.dwField8, kPixels);
    EXPECT_EQ(w.dwField12, kLines);
    EXPECT_EQ(w.wField16, 16u);
    EXPECT_EQ(w.dwField18, kPixels * kLines);
    EXPECT_EQ(w.dwField22, kPixels * kLines);
    EXPECT_THAT(UnitAndSendCommands(),
                ElementsAre("reserve 2", "send 154", "send 0", "reserve 3", "release 3", "release 2"));
}
