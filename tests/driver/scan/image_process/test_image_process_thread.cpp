// The image-process thread between pipes the test fills and reads: blocks
// through the chain of their side, control packets forwarded, the page's
// image information describing the converted image, a chain failure that
// stops image data for the rest of the job while its pages still close,
// and the two-sided forms.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/core/test_seams.h"
#include "driver/image/CImageProcess.h"
#include "driver/image/stages/StageRecords.h"
#include "driver/scan/image_process/ImageProcessThread.h"
#include "driver/scan/job/job_buffer.h"
#include "driver/scan/pipe/CExtPipe.h"
#include "tests/driver/scan/read_fixture.h"

namespace {

constexpr uint32_t kPixels = 4;

using Packet = WrittenPacket;

class ImageProcessThreadTest : public ReadPipeTest {
protected:
    // Colour pages of `kPixels` pixels that the application takes as gray.
    void Job(bool duplex = false, bool ownRearPackets = false)
    {
        Page(4, 24, kPixels, 4, 3 * kPixels, duplex ? 4 : 1);
        SCANPARAMETER_UNION &ap = Model().Ap();
        ap.ScanMode = 2, ap.BitsPerPixel = 8, ap.BytesPerLine = kPixels;
        item.blDuplex = duplex ? 1 : 0;
        item.blEOFDuplexMode = item.blRearPackets = ownRearPackets ? 1 : 0;
        item.dwTransferSize = 256;
        item.pBlockBuffer = JobAllocate(8 * item.dwTransferSize);  // freed with the job
        item.pImageBuffer = item.pBlockBuffer;
        for (uint32_t side = 0; side < (duplex ? 2u : 1u); ++side) {
            item.pImageProcessInPipe[side] = NewPipe();
            item.pImageProcessOutPipe[side] = NewPipe();
            CImageProcess_InitializeParameter entry{kStageC24ToG8, &gray};
            item.pImageProcess[side] = new CImageProcess;
            ASSERT_TRUE(item.pImageProcess[side]->Initialize(1, &entry));
        }
    }

    void In(uint32_t side, const PipePacketHeader &h, const std::vector<uint8_t> &payload = {})
    {
        CExtPipe *in = item.pImageProcessInPipe[side];
        ASSERT_TRUE(in->Write(sizeof h, reinterpret_cast<const uint8_t *>(&h)));
        if (!payload.empty()) {
            ASSERT_TRUE(in->Write(static_cast<uint32_t>(payload.size()), payload.data()));
        }
    }
    static PipePacketHeader Header(uint32_t type, uint32_t size = 0)
    {
        PipePacketHeader h{};
        h.dwPacketType = type;
        h.bADFStatus = 1;
        h.dwSize = h.dwEffectiveSize = size;
        return h;
    }
    // A page as the IO thread writes it: image packets of two lines (their
    // rear bytes bare in the rear pipe when asked), its facts, the end mark
    // and the release unit.
    void FeedPage(uint32_t side, uint8_t value, bool finished, bool bareRear = false)
    {
        for (int block = 0; block < 2; ++block) {
            const std::vector<uint8_t> lines(2 * 3 * kPixels, value);
            In(side, Header(PipePacket_Image, static_cast<uint32_t>(lines.size())), lines);
            if (bareRear) {
                const std::vector<uint8_t> rear(lines.size(), static_cast<uint8_t>(value + 1));
                ASSERT_TRUE(item.pImageProcessInPipe[1]->Write(static_cast<uint32_t>(rear.size()), rear.data()));
            }
        }
        PipeImageInfo info{};
        info.dwImageWidth = kPixels;
        info.dwImageBytesPerLine = 3 * kPixels;
        info.dwImageScanMode = 128;
        const auto *raw = reinterpret_cast<const uint8_t *>(&info);
        In(side, Header(PipePacket_ImageInfo, sizeof info), std::vector<uint8_t>(raw, raw + sizeof info));
        In(side, Header(PipePacket_EOP));
        PipePacketHeader release = Header(PipePacket_ReleaseUnit);
        release.blJobFinished = finished ? 1 : 0;
        In(side, release);
    }
    // The packets of one page on a side's output, up to its release unit.
    std::vector<Packet> OutPage(uint32_t side) { return ReadPage(item.pImageProcessOutPipe[side]); }
    static std::vector<uint32_t> Types(const std::vector<Packet> &packets)
    {
        std::vector<uint32_t> types;
        for (const Packet &p : packets) types.push_back(p.header.dwPacketType);
        return types;
    }
    static PipeImageInfo InfoOf(const std::vector<Packet> &packets) { return ImageInfoOf(packets); }

    // Gray by picking the green channel.
    CImageProcess_Parameter_ColorToGray gray{kPixels, 0, 0, 0, 2};
};

const std::vector<uint32_t> kPageTypes = {PipePacket_Image, PipePacket_Image, PipePacket_ImageInfo, PipePacket_EOP,
                                          PipePacket_ReleaseUnit};

TEST_F(ImageProcessThreadTest, PagesAreConvertedAndDescribedAsConverted)
{
    Job();
    FeedPage(0, 7, false);
    FeedPage(0, 9, true);
    ImageProcesingThread(&item);
    for (uint8_t value : {uint8_t{7}, uint8_t{9}}) {
        const std::vector<Packet> page = OutPage(0);
        ASSERT_EQ(Types(page), kPageTypes);
        EXPECT_EQ(page[0].payload, std::vector<uint8_t>(2 * kPixels, value));
        EXPECT_EQ(page[0].header.dwEffectiveSize, 2 * kPixels);
        const PipeImageInfo info = InfoOf(page);
        EXPECT_EQ(uint32_t{info.dwImageWidth}, kPixels);
        EXPECT_EQ(uint32_t{info.dwImageBytesPerLine}, kPixels);
        EXPECT_EQ(uint32_t{info.dwImageSize}, 4 * kPixels);
        EXPECT_EQ(uint32_t{info.dwImageHeight}, 4u);
        EXPECT_EQ(uint32_t{info.dwImageScanMode}, 16u) << "8-bit gray";
    }
    EXPECT_EQ(item.pImageProcessOutPipe[0]->DataSize(), 0);
}

TEST_F(ImageProcessThreadTest, AChainFailureStopsImageDataButPagesStillClose)
{
    Job();
    for (int page = 1; page <= 3; ++page) FeedPage(0, static_cast<uint8_t>(page), page == 3);
    // The first packet of page 2 fails.
    kq::seams::FailNthStageBuffer(3);
    ImageProcesingThread(&item);
    kq::seams::FailNthStageBuffer(0);
    EXPECT_EQ(Types(OutPage(0)), kPageTypes);
    const std::vector<Packet> second = OutPage(0);
    ASSERT_EQ(Types(second),
              (std::vector<uint32_t>{PipePacket_Image, PipePacket_ImageInfo, PipePacket_EOP, PipePacket_ReleaseUnit}));
    EXPECT_EQ(second[0].header.dwSize, 0u);
    EXPECT_EQ(second[0].header.lStatusLong, KQ_ERR_NO_MEMORY);
    const std::vector<Packet> third = OutPage(0);
    EXPECT_EQ(Types(third), (std::vector<uint32_t>{PipePacket_ImageInfo, PipePacket_EOP, PipePacket_ReleaseUnit}));
    EXPECT_EQ(third.back().header.blJobFinished, 1);
}

// Image data dropped after a failure (or a cancel) still pass on what
// their headers say: a message or a status goes on in an empty packet.
TEST_F(ImageProcessThreadTest, DroppedImageDataStillPassOnTheirMessagesAndStatuses)
{
    Job();
    FeedPage(0, 1, false);
    PipePacketHeader withMessage = Header(PipePacket_Image, 6 * kPixels);
    withMessage.lMessageStatusLong = KQ_ERR_SKEW;
    In(0, withMessage, std::vector<uint8_t>(6 * kPixels, 2));
    PipePacketHeader withStatus = Header(PipePacket_Image, 6 * kPixels);
    withStatus.lStatusLong = KQ_ERR_PAPER_JAM;
    In(0, withStatus, std::vector<uint8_t>(6 * kPixels, 3));
    In(0, Header(PipePacket_Image, 6 * kPixels), std::vector<uint8_t>(6 * kPixels, 4));
    In(0, Header(PipePacket_EOP));
    PipePacketHeader release = Header(PipePacket_ReleaseUnit);
    release.blJobFinished = 1;
    In(0, release);
    kq::seams::FailNthStageBuffer(1);  // the first page's first packet fails: the job's image data stop
    ImageProcesingThread(&item);
    kq::seams::FailNthStageBuffer(0);
    OutPage(0);
    const std::vector<Packet> second = OutPage(0);
    ASSERT_EQ(Types(second),
              (std::vector<uint32_t>{PipePacket_Image, PipePacket_Image, PipePacket_EOP, PipePacket_ReleaseUnit}));
    EXPECT_EQ(second[0].header.dwSize, 0u);
    EXPECT_EQ(second[0].header.lMessageStatusLong, KQ_ERR_SKEW);
    EXPECT_EQ(second[0].header.lStatusLong, 0);
    EXPECT_EQ(second[1].header.dwSize, 0u);
    EXPECT_EQ(second[1].header.lStatusLong, KQ_ERR_PAPER_JAM);
}

TEST_F(ImageProcessThreadTest, TwoSidesWithABareRearPipeKeepInStep)
{
    Job(true);
    FeedPage(0, 20, true, true);
    ImageProcesingThread(&item);
    const std::vector<Packet> page = OutPage(0);
    ASSERT_EQ(Types(page), kPageTypes);
    EXPECT_EQ(page[0].payload, std::vector<uint8_t>(2 * kPixels, 20));
    std::vector<uint8_t> rear(4 * kPixels);
    ASSERT_TRUE(item.pImageProcessOutPipe[1]->Read(static_cast<uint32_t>(rear.size()), rear.data()));
    EXPECT_EQ(rear, std::vector<uint8_t>(4 * kPixels, 21));
    EXPECT_EQ(item.pImageProcessOutPipe[1]->DataSize(), 0) << "the rear pipe carries no headers";
    const PipeImageInfo info = InfoOf(page);
    EXPECT_EQ(uint32_t{info.dwImageSize}, 0u);
    EXPECT_EQ(uint32_t{info.dwImageHeight}, 0u);
}

TEST_F(ImageProcessThreadTest, RearPagesWithTheirOwnPacketsAreTakenSideBySide)
{
    Job(true, true);
    FeedPage(0, 30, false);
    FeedPage(1, 31, true);
    ImageProcesingThread(&item);
    for (uint32_t side : {0u, 1u}) {
        const std::vector<Packet> page = OutPage(side);
        ASSERT_EQ(Types(page), kPageTypes) << side;
        EXPECT_EQ(page[0].payload, std::vector<uint8_t>(2 * kPixels, static_cast<uint8_t>(30 + side)));
        EXPECT_EQ(uint32_t{InfoOf(page).dwImageHeight}, 4u);
    }
    EXPECT_EQ(item.pImageProcessOutPipe[0]->DataSize(), 0);
    EXPECT_EQ(item.pImageProcessOutPipe[1]->DataSize(), 0);
}

// Colour, infrared and ultraviolet pages in one stream: the first page
// (state 0) goes through the front chain; its image information makes the
// state 1 and the page end 2, and with no IR/UV chain the next page's data
// pass unchanged. Both pages' facts say infrared.
TEST_F(ImageProcessThreadTest, InfraredStreamsPassPagesWithoutTheirChain)
{
    Job();
    item.blIRUV = 1;
    FeedPage(0, 40, false);
    FeedPage(0, 50, true);
    ImageProcesingThread(&item);
    const std::vector<Packet> first = OutPage(0), second = OutPage(0);
    ASSERT_EQ(Types(first), kPageTypes);
    ASSERT_EQ(Types(second), kPageTypes);
    EXPECT_EQ(first[0].payload, std::vector<uint8_t>(2 * kPixels, 40));
    EXPECT_EQ(second[0].payload, std::vector<uint8_t>(2 * 3 * kPixels, 50));
    for (const std::vector<Packet> *page : {&first, &second}) {
        const PipeImageInfo info = InfoOf(*page);
        EXPECT_EQ(uint32_t{info.dwImageScanMode}, 1024u);
        EXPECT_EQ(uint32_t{info.dwImageWidth}, kPixels);
        EXPECT_EQ(uint32_t{info.dwImageBytesPerLine}, kPixels) << "8-bit: the line is not divided by 3";
    }
    EXPECT_EQ(uint32_t{InfoOf(first).dwImageHeight}, 4u);
    EXPECT_EQ(uint32_t{InfoOf(second).dwImageHeight}, 12u) << "the page total over its pixels";
}

}  // namespace
