// The JPEG encode thread between two pipes that the test fills and reads:
// raw lines of a page, in packets of any size, become the page's JPEG
// written on as image packets of at most one transfer block, one JFIF
// stream after the other when the page is longer than one stream holds; a
// failed strip feed or fetch gives its page -2999 and lets every control
// packet through; the sides of a two-sided job alternate; messages and
// statuses of the packets it rewrites go on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "driver/core/CKelvane.h"
#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/core/driver_state.h"
#include "driver/core/log/dbg.h"
#include "driver/core/test_seams.h"
#include "driver/scan/job/JobResources.h"
#include "driver/scan/job/JobThreads.h"
#include "driver/scan/job/job_buffer.h"
#include "driver/scan/jpeg_encode/JpegEncodeThread.h"
#include "driver/scan/pipe/CExtPipe.h"
#include "sim/pages/device_jpeg.h"
#include "tests/driver/scan/read_fixture.h"
#include "tests/support/jfif_streams.h"

namespace {

using Packet = WrittenPacket;

class JpegEncodeTest : public ReadPipeTest {
protected:
    void SetUp() override
    {
        ReadPipeTest::SetUp();
        kelvane = new CKelvane();
        ASSERT_TRUE(kelvane->Initialize());
        pKelvane = kelvane;
    }
    void TearDown() override
    {
        kq::seams::FailNthCropFeed(0);
        kq::seams::FailNthCropFetch(0);
        ReadPipeTest::TearDown();
        pKelvane = nullptr;
        kelvane->Terminate();
        delete kelvane;
    }

    // The application asks for `mode` (0x6000002 gray JPEG, 0x3000004 to
    // 0x5000004 colour JPEG); the raw lines come `width` pixels wide.
    void Job(uint32_t mode, uint32_t width, uint32_t lines, uint32_t chunk = 4096)
    {
        channels = mode == 0x6000002 ? 1 : 3;
        bpl = width * channels;
        this->width = width;
        Page(mode, static_cast<uint8_t>(8 * channels), width, lines, bpl);
        for (uint32_t side : {0u, 1u}) {
            item.pJpegEncodeInPipe[side] = NewPipe();
            item.pJpegEncodeOutPipe[side] = NewPipe();
        }
        item.dwJpegDecodeBufferSize = 16 * bpl;
        item.pJpegEncodeBuffer = JobAllocate(2 * uint64_t{item.dwJpegDecodeBufferSize});
        item.dwTransferSize = chunk;
    }
    // Smooth lines (a JPEG keeps them closely), different for each page;
    // every sample stays below 228.
    std::vector<uint8_t> Lines(uint32_t lines, uint32_t page = 1) const
    {
        std::vector<uint8_t> v(size_t{lines} * bpl);
        for (uint32_t y = 0; y < lines; ++y)
            for (uint32_t x = 0; x < width; ++x)
                for (uint32_t c = 0; c < channels; ++c)
                    v[size_t{y} * bpl + x * channels + c] = static_cast<uint8_t>(20 + x * 100 / width + (y % 64) +
                                                                                 15 * c + 5 * (page % 4));
        return v;
    }
    void In(uint32_t side, const PipePacketHeader &h, const std::vector<uint8_t> &payload = {})
    {
        CExtPipe *in = item.pJpegEncodeInPipe[side];
        ASSERT_TRUE(in->Write(sizeof h, reinterpret_cast<const uint8_t *>(&h)));
        if (!payload.empty()) {
            ASSERT_TRUE(in->Write(static_cast<uint32_t>(payload.size()), payload.data()));
        }
    }
    // A page as the thread upstream writes it: raw packets of `piece`
    // bytes (the first with `message` and `status`), image information,
    // end of page, release unit.
    void FeedPage(uint32_t side, const std::vector<uint8_t> &raw, uint32_t piece, bool finished, int32_t message = 0,
                  int32_t status = 0)
    {
        for (size_t at = 0; at < raw.size(); at += piece) {
            PipePacketHeader h{};
            h.dwPacketType = PipePacket_Image;
            h.bADFStatus = 1;
            const size_t n = std::min<size_t>(piece, raw.size() - at);
            h.dwSize = h.dwEffectiveSize = static_cast<uint32_t>(n);
            if (at == 0) {
                h.lMessageStatusLong = message;
                h.lStatusLong = status;
            }
            In(side, h,
               std::vector<uint8_t>(raw.begin() + static_cast<long>(at), raw.begin() + static_cast<long>(at + n)));
        }
        Info(side, static_cast<uint32_t>(raw.size() / bpl));
        PipePacketHeader eop{};
        eop.dwPacketType = PipePacket_EOP;
        eop.bADFStatus = 1;
        In(side, eop);
        PipePacketHeader release{};
        release.dwPacketType = PipePacket_ReleaseUnit;
        release.bADFStatus = finished ? 0 : 1;
        release.blJobFinished = finished ? 1 : 0;
        In(side, release);
    }
    void Info(uint32_t side, uint32_t height)
    {
        PipeImageInfo info{};
        info.dwImageWidth = width;
        info.dwImageHeight = height;
        info.dwImageSize = height * bpl;
        info.dwImageBytesPerLine = bpl;
        PipePacketHeader h{};
        h.dwPacketType = PipePacket_ImageInfo;
        h.dwSize = sizeof info;
        const auto *raw = reinterpret_cast<const uint8_t *>(&info);
        In(side, h, std::vector<uint8_t>(raw, raw + sizeof info));
    }
    // Every packet the thread wrote on a side, up to its release unit.
    std::vector<Packet> Out(uint32_t side = 0) { return ReadPage(item.pJpegEncodeOutPipe[side]); }
    static const Packet *Find(const std::vector<Packet> &packets, uint32_t type) { return FindPacket(packets, type); }
    static PipeImageInfo InfoOf(const std::vector<Packet> &packets)
    {
        EXPECT_NE(FindPacket(packets, PipePacket_ImageInfo), nullptr);
        return ImageInfoOf(packets);
    }
    // The streams decoded and joined, checked against the raw lines.
    void ExpectEncodes(const std::vector<uint8_t> &jpeg, const std::vector<uint8_t> &raw, size_t streams)
    {
        const auto split = SplitJfifStreams(jpeg);
        ASSERT_TRUE(split.has_value()) << "the bytes are no JFIF streams end to end";
        ASSERT_EQ(split->size(), streams);
        std::vector<uint8_t> pixels;
        for (const std::vector<uint8_t> &stream : *split) {
            const auto image = kqsim::DecodeJpeg(stream.data(), stream.size());
            ASSERT_TRUE(image.has_value()) << "a stream does not decode";
            EXPECT_EQ(image->dwWidth, width);
            EXPECT_EQ(image->dwComponents, channels);
            EXPECT_LE(image->dwHeight, 65408u);
            pixels.insert(pixels.end(), image->pixels.begin(), image->pixels.end());
        }
        ASSERT_EQ(pixels.size(), raw.size());
        int worst = 0;
        for (size_t i = 0; i < raw.size(); ++i) worst = std::max(worst, std::abs(pixels[i] - raw[i]));
        EXPECT_LE(worst, 16) << "the JPEG differs from the lines beyond a JPEG tolerance";
    }

    CKelvane *kelvane = nullptr;
    uint32_t width = 0, bpl = 0, channels = 1;
};

struct EncodeCase {
    const char *name;
    uint32_t mode;
    uint32_t width, lines;
    uint32_t piece;  // bytes of the raw packets: not whole lines
};

const EncodeCase kEncodeCases[] = {
    {"Gray", 0x6000002, 64, 100, 1000},
    {"Colour420", 0x3000004, 48, 70, 3000},
    {"Colour422", 0x4000004, 48, 33, 777},
    {"Colour444", 0x5000004, 32, 129, 5000},
};

class JpegEncodeModes : public JpegEncodeTest, public ::testing::WithParamInterface<EncodeCase> {};

// Every application JPEG mode: the page's lines come out as one JFIF
// stream in packets of at most a transfer block, the image information
// says its height and size, and the end packets follow.
TEST_P(JpegEncodeModes, RawLinesBecomeOneStreamOfThePage)
{
    const EncodeCase &c = GetParam();
    Job(c.mode, c.width, c.lines, 512);
    const std::vector<uint8_t> raw = Lines(c.lines);
    FeedPage(0, raw, c.piece, true);
    JpegEncodeThread(&item);
    const std::vector<Packet> out = Out();
    for (const Packet &p : out)
        if (p.header.dwPacketType == PipePacket_Image) {
            EXPECT_LE(p.header.dwSize, 512u);
            EXPECT_EQ(p.header.dwEffectiveSize, p.header.dwSize);
            EXPECT_EQ(p.header.bADFStatus, 1);
        }
    const std::vector<uint8_t> jpeg = ImageBytesOf(out);
    ExpectEncodes(jpeg, raw, 1);
    const PipeImageInfo info = InfoOf(out);
    EXPECT_EQ(info.dwImageHeight, c.lines);
    EXPECT_EQ(info.dwImageSize, jpeg.size());
    ASSERT_NE(Find(out, PipePacket_EOP), nullptr);
    EXPECT_EQ(out.back().header.blJobFinished, 1);
}

INSTANTIATE_TEST_SUITE_P(Modes, JpegEncodeModes, ::testing::ValuesIn(kEncodeCases),
                         [](const ::testing::TestParamInfo<EncodeCase> &i) { return std::string(i.param.name); });

// An image information with height 0: one empty image packet, and the
// information says size 0.
TEST_F(JpegEncodeTest, PageOfNoLinesGivesOneEmptyImagePacket)
{
    Job(0x6000002, 64, 16);
    Info(0, 0);
    PipePacketHeader release{};
    release.dwPacketType = PipePacket_ReleaseUnit;
    release.blJobFinished = 1;
    In(0, release);
    JpegEncodeThread(&item);
    const std::vector<Packet> out = Out();
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].header.dwPacketType, static_cast<uint32_t>(PipePacket_Image));
    EXPECT_EQ(out[0].header.dwSize, 0u);
    EXPECT_EQ(out[0].header.lStatusLong, 0);
    EXPECT_EQ(InfoOf(out).dwImageSize, 0u);
}

// A JPEG of 2.5 transfer blocks: three image packets, the last half a block.
TEST_F(JpegEncodeTest, JpegOfTwoAndAHalfBlocksIsThreePackets)
{
    Job(0x5000004, 64, 96);
    const std::vector<uint8_t> raw = Lines(96);
    FeedPage(0, raw, 4096, true);
    JpegEncodeThread(&item);
    const size_t size = ImageBytesOf(Out()).size();

    // The same page again, the block two fifths of its JPEG.
    TearDown();
    SetUp();
    const auto block = static_cast<uint32_t>(size * 2 / 5);
    Job(0x5000004, 64, 96, block);
    FeedPage(0, raw, 4096, true);
    JpegEncodeThread(&item);
    std::vector<uint32_t> sizes;
    for (const Packet &p : Out())
        if (p.header.dwPacketType == PipePacket_Image) sizes.push_back(p.header.dwSize);
    ASSERT_EQ(sizes.size(), 3u);
    EXPECT_EQ(sizes[0], block);
    EXPECT_EQ(sizes[1], block);
    EXPECT_EQ(sizes[2], size - 2 * block);
}

// A page longer than one stream holds: two JFIF streams one after the
// other, the first of 65408 lines, and together every line.
TEST_F(JpegEncodeTest, LongPageComesOutAsConsecutiveStreams)
{
    constexpr uint32_t kLines = 65408 + 300;
    Job(0x6000002, 16, kLines, 65536);
    const std::vector<uint8_t> raw = Lines(kLines);
    FeedPage(0, raw, 16 * 1000, true);
    JpegEncodeThread(&item);
    const std::vector<Packet> out = Out();
    const std::vector<uint8_t> jpeg = ImageBytesOf(out);
    ExpectEncodes(jpeg, raw, 2);
    const auto streams = SplitJfifStreams(jpeg);
    ASSERT_TRUE(streams.has_value());
    EXPECT_EQ(kqsim::DecodeJpeg((*streams)[0].data(), (*streams)[0].size())->dwHeight, 65408u);
    const PipeImageInfo info = InfoOf(out);
    EXPECT_EQ(info.dwImageHeight, kLines);
    EXPECT_EQ(info.dwImageSize, jpeg.size());
    EXPECT_EQ(Find(out, PipePacket_ImageInfo)->header.lStatusLong, 0);
}

// A message on the raw lines goes on with the page's first JPEG packet,
// once; a status on them goes on in a packet of its own, and the page is
// dropped.
TEST_F(JpegEncodeTest, MessagesAndStatusesOfRewrittenPacketsGoOn)
{
    Job(0x6000002, 64, 48);
    FeedPage(0, Lines(48), 1000, false, KQ_ERR_MULTIFEED);
    FeedPage(0, Lines(48, 2), 1000, true, KQ_ERR_SKEW, KQ_ERR_PAPER_JAM);
    JpegEncodeThread(&item);
    const std::vector<Packet> first = Out();
    ASSERT_EQ(first[0].header.dwPacketType, static_cast<uint32_t>(PipePacket_Image));
    EXPECT_GT(first[0].header.dwSize, 0u);
    EXPECT_EQ(first[0].header.lMessageStatusLong, KQ_ERR_MULTIFEED);
    int messages = 0;
    for (const Packet &p : first) messages += p.header.lMessageStatusLong == KQ_ERR_MULTIFEED ? 1 : 0;
    EXPECT_EQ(messages, 1);

    const std::vector<Packet> second = Out();
    ASSERT_GE(second.size(), 4u);
    EXPECT_EQ(second[0].header.dwPacketType, static_cast<uint32_t>(PipePacket_Image));
    EXPECT_EQ(second[0].header.dwSize, 0u);
    EXPECT_EQ(second[0].header.lStatusLong, KQ_ERR_PAPER_JAM);
    EXPECT_EQ(second[0].header.lMessageStatusLong, KQ_ERR_SKEW);
    EXPECT_TRUE(ImageBytesOf(second).empty()) << "nothing of the failed page is encoded";
    EXPECT_EQ(InfoOf(second).dwImageSize, 0u);
    EXPECT_EQ(second.back().header.blJobFinished, 1);
}

// At a debug level above 2 each page's raw lines go to its own dump file,
// one that an earlier job left being started afresh.
TEST_F(JpegEncodeTest, HighDebugLevelsDumpEachPagesRawLines)
{
    Job(0x5000004, 32, 40);
    std::snprintf(item.DeviceInfo.SerialNumber, sizeof item.DeviceInfo.SerialNumber, "SN/7");
    dir.Write("SN7-JpegEncodeSrc001.raw", "left from an earlier job");
    SetDbgInf(3, dir.path().c_str());
    FeedPage(0, Lines(40, 1), 1000, false);
    FeedPage(0, Lines(40, 2), 1000, true);
    JpegEncodeThread(&item);
    SetDbgInf(0, nullptr);
    for (uint32_t page = 1; page <= 2; ++page) {
        const std::vector<uint8_t> raw = Lines(40, page);
        EXPECT_EQ(dir.Read("SN7-JpegEncodeSrc00" + std::to_string(page) + ".raw"), std::string(raw.begin(), raw.end()))
            << "page " << page;
        ExpectEncodes(ImageBytesOf(Out()), raw, 1);
    }
}

// A control packet with a payload (a MICR record) goes on whole.
TEST_F(JpegEncodeTest, ControlPacketsGoOnWithTheirPayload)
{
    Job(0x6000002, 64, 32);
    PipePacketHeader micr{};
    micr.dwPacketType = PipePacket_MICR;
    micr.dwSize = 104;
    In(0, micr, Bytes(104, 9));
    FeedPage(0, Lines(32), 2048, true);
    JpegEncodeThread(&item);
    const std::vector<Packet> out = Out();
    ASSERT_EQ(out[0].header.dwPacketType, static_cast<uint32_t>(PipePacket_MICR));
    EXPECT_EQ(out[0].payload, Bytes(104, 9));
    ExpectEncodes(ImageBytesOf(out), Lines(32), 1);
}

enum class Fails : uint8_t { FirstFeed, LaterFeed, Fetch, SecondFetch };

struct FailureCase {
    const char *name;
    Fails what;
    uint32_t lines;
    bool infoStatus;  // -2999 in the image information (else in a packet of its own)
    size_t streams;   // written before the failure
};

const FailureCase kFailureCases[] = {
    {"FirstFeed", Fails::FirstFeed, 64, false, 0},
    {"LaterFeed", Fails::LaterFeed, 64, false, 0},
    {"Fetch", Fails::Fetch, 64, true, 0},
    {"SecondFetchOfALongPage", Fails::SecondFetch, 65408 + 64, true, 1},
};

class JpegEncodeFailures : public JpegEncodeTest, public ::testing::WithParamInterface<FailureCase> {};

// A failed feed gives one image packet with -2999; a failed fetch puts
// -2999 in the image information after the streams it did write. Either
// way the rest of the job's image data is dropped, every control packet
// still goes on, and the thread ends at the job's end.
TEST_P(JpegEncodeFailures, FailTheirPageWithTheUnknownCodeAndDrain)
{
    const FailureCase &c = GetParam();
    Job(0x6000002, 16, c.lines, 65536);
    switch (c.what) {
    case Fails::FirstFeed: kq::seams::FailNthCropFeed(1); break;
    case Fails::LaterFeed: kq::seams::FailNthCropFeed(3); break;
    case Fails::Fetch: kq::seams::FailNthCropFetch(1); break;
    case Fails::SecondFetch: kq::seams::FailNthCropFetch(2); break;
    }
    const uint32_t piece = c.lines > 1000 ? 16 * 8000 : 16 * 8;
    FeedPage(0, Lines(c.lines), piece, false);
    FeedPage(0, Lines(32, 2), 512, true);
    JpegEncodeThread(&item);
    const std::vector<Packet> first = Out();
    int unknown = 0;
    for (const Packet &p : first) unknown += p.header.lStatusLong == KQ_ERR_UNKNOWN ? 1 : 0;
    EXPECT_EQ(unknown, 1);
    const Packet *info = Find(first, PipePacket_ImageInfo);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->header.lStatusLong, c.infoStatus ? KQ_ERR_UNKNOWN : 0);
    const auto streams = SplitJfifStreams(ImageBytesOf(first));
    ASSERT_TRUE(streams.has_value()) << "what was written are whole streams";
    EXPECT_EQ(streams->size(), c.streams);
    ASSERT_NE(Find(first, PipePacket_EOP), nullptr);

    const std::vector<Packet> second = Out();
    EXPECT_TRUE(ImageBytesOf(second).empty()) << "the rest of the job's image data is dropped";
    ASSERT_NE(Find(second, PipePacket_EOP), nullptr);
    EXPECT_EQ(second.back().header.blJobFinished, 1);
}

INSTANTIATE_TEST_SUITE_P(Failures, JpegEncodeFailures, ::testing::ValuesIn(kFailureCases),
                         [](const ::testing::TestParamInfo<FailureCase> &i) { return std::string(i.param.name); });

// Two-sided: the front page from the front pipes, the rear from the rear
// ones, each its own stream, and on to the next sheet's front.
TEST_F(JpegEncodeTest, SidesOfATwoSidedJobAlternate)
{
    Job(0x6000002, 32, 40);
    item.blDuplex = 1;
    FeedPage(0, Lines(40, 1), 700, false);
    FeedPage(1, Lines(40, 2), 700, false);
    FeedPage(0, Lines(40, 3), 700, false);
    FeedPage(1, Lines(40, 4), 700, true);
    JpegEncodeThread(&item);
    for (uint32_t page = 1; page <= 4; ++page) {
        SCOPED_TRACE(page);
        const std::vector<Packet> out = Out((page & 1) != 0 ? 0 : 1);
        ExpectEncodes(ImageBytesOf(out), Lines(40, page), 1);
        EXPECT_EQ(out.back().header.blJobFinished, page == 4 ? 1 : 0);
    }
}

// The thread whose upstream never started still ends: the job end sends
// its inputs the job's finishing packet.
TEST_F(JpegEncodeTest, EncodeThreadWithoutUpstreamEndsAtTheJobEnd)
{
    Job(0x6000002, 32, 40);
    item.blDuplex = 1;
    JobThreadBodies bodies{};
    bodies.body[JobThread_JpegEncode] = JpegEncodeThread;
    UseBodies(bodies);
    item.blJpegReEncode = item.blJpegTransfer = 1;
    ASSERT_TRUE(CreateJobThread(&item, JobThread_JpegEncode));
    // A front page first: the thread then waits on the rear input.
    FeedPage(0, Lines(40), 700, false);
    ReleaseJobResources(&item);
    EXPECT_FALSE(JobThreadStarted(&item, JobThread_JpegEncode));
}

}  // namespace
