// The application read thread over read pipes that the test fills: the
// byte and line accounting of block and whole-page reads, the status list
// of every call, the callback's results, and device JPEG joined into one
// JFIF stream for the application.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <mutex>
#include <vector>

#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/scan/job/JobResources.h"
#include "driver/scan/job/JobThreads.h"
#include "driver/scan/job/job_buffer.h"
#include "driver/scan/page/PageFlow.h"
#include "driver/scan/read/APReadThread.h"
#include "sim/pages/device_jpeg.h"
#include "tests/driver/scan/read_fixture.h"

namespace {

struct Call {
    std::vector<uint8_t> data;
    uint32_t size;
    long lines;
    long pixels;
    std::vector<int64_t> codes;
};

// The calls of the page and the results the callback gives, in order
// (0 once the list is used up).
struct Recorder {
    std::mutex lock;
    std::vector<Call> calls;
    std::vector<int> results;
};
Recorder *gRecorder = nullptr;

int Record(unsigned int, unsigned int *, uint8_t *data, uint32_t size, long lines, long pixels, STATUSLIST *list)
{
    std::lock_guard<std::mutex> hold(gRecorder->lock);
    Call c{{}, size, lines, pixels, {}};
    if (data != nullptr && size != 0xFFFFFFFF) c.data.assign(data, data + size);
    // The list is byte-packed: its fields are copied out, never bound.
    int64_t codes[6];
    std::memcpy(codes, reinterpret_cast<const uint8_t *>(list) + offsetof(STATUSLIST, lCode), sizeof codes);
    for (int64_t code : codes)
        if (code != 0) c.codes.push_back(code);
    const uint16_t version = list->wVersion, size88 = list->wSize;
    EXPECT_EQ(version, 200);
    EXPECT_EQ(size88, 88);
    const size_t n = gRecorder->calls.size();
    gRecorder->calls.push_back(std::move(c));
    return n < gRecorder->results.size() ? gRecorder->results[n] : 0;
}

class ApReadTest : public ReadPipeTest {
protected:
    void SetUp() override
    {
        ReadPipeTest::SetUp();
        gRecorder = &recorder;
        item.pCallBack = Record;
    }
    void TearDown() override
    {
        ReadPipeTest::TearDown();
        gRecorder = nullptr;
    }
    // A gray page of 10 lines of 10 bytes; block 0 reads it whole.
    void GrayPage(uint32_t block)
    {
        Page(2, 8, 10, 10, 10);
        item.bPaddingValue[0] = 0x9B;
        Buffer(block, block != 0 ? block : 100);
    }
    void Buffer(uint32_t block, uint32_t size)
    {
        item.dwAPReadSize = block;
        item.pAPBuffer = JobAllocate(size);
        item.dwAPBufferSize = size;
        MakeReadPipes();
    }
    void RunPage() { APReadThread(&item); }
    std::vector<Call> &Calls() { return recorder.calls; }

    Recorder recorder;
};

using Codes = std::vector<int64_t>;

TEST_F(ApReadTest, BlockReadsCountBytesAndLinesAndOnlyTheLastCarriesTheEndOfPage)
{
    GrayPage(30);
    const std::vector<uint8_t> page = Bytes(100);
    for (uint32_t at = 0; at < 100; at += 13)
        Image(0, std::vector<uint8_t>(page.begin() + at, page.begin() + std::min(at + 13, 100u)));
    Mark(0, PipePacket_EOP);
    Release(0, 1, false);
    RunPage();

    ASSERT_EQ(Calls().size(), 4u);
    std::vector<uint8_t> got;
    for (size_t i = 0; i < 4; ++i) {
        const Call &c = Calls()[i];
        EXPECT_EQ(c.size, i < 3 ? 30u : 10u);
        EXPECT_EQ(c.lines, i < 3 ? 3 : 1);
        EXPECT_EQ(c.pixels, 10);
        EXPECT_EQ(c.codes, i < 3 ? Codes{} : Codes{KQ_ERR_END_OF_PAGE});
        got.insert(got.end(), c.data.begin(), c.data.end());
    }
    EXPECT_EQ(got, page);
    EXPECT_EQ(item.dwImageInfoHeight, 10u);
    EXPECT_EQ(item.dwImageInfoSize, 100u);
    EXPECT_EQ(item.dwImageInfoScanMode & 16u, 16u);
}

TEST_F(ApReadTest, WholePageThatEndsShortIsOneCallPaddedToThePage)
{
    GrayPage(0);
    Image(0, Bytes(40));
    Image(0, Bytes(30, 41));
    Mark(0, PipePacket_EOP);
    RunPage();
    ASSERT_EQ(Calls().size(), 1u);
    const Call &c = Calls()[0];
    EXPECT_EQ(c.size, 100u);
    EXPECT_EQ(c.lines, 10);
    EXPECT_EQ(c.codes, Codes{KQ_ERR_END_OF_PAGE});
    std::vector<uint8_t> expected = Bytes(70);
    expected.resize(100, 0x9B);
    EXPECT_EQ(c.data, expected);
}

// A whole-page read never asks for more than the application buffer holds.
TEST_F(ApReadTest, WholePageLargerThanTheBufferIsReadInBufferFulls)
{
    Page(2, 8, 10, 10, 10);
    Buffer(0, 64);
    Image(0, Bytes(100));
    Mark(0, PipePacket_EOP);
    RunPage();
    ASSERT_EQ(Calls().size(), 2u);
    EXPECT_EQ(Calls()[0].size, 64u);
    EXPECT_EQ(Calls()[1].size, 36u);
    EXPECT_EQ(Calls()[1].codes, Codes{KQ_ERR_END_OF_PAGE});
    std::vector<uint8_t> got = Calls()[0].data;
    got.insert(got.end(), Calls()[1].data.begin(), Calls()[1].data.end());
    EXPECT_EQ(got, Bytes(100));
}

// A page whose device sends more than it should: the page still ends at
// its size; what is left of it up to its end mark is dropped, and what the
// packets there say of the page comes with its last call.
TEST_F(ApReadTest, LongPageEndsAtItsSize)
{
    GrayPage(64);
    const std::vector<uint8_t> sent = Bytes(200);
    Image(0, sent);
    Image(0, Bytes(50), 0, KQ_ERR_SKEW);
    Mark(0, PipePacket_EOP);
    Release(0, 1, false);
    RunPage();
    ASSERT_EQ(Calls().size(), 2u);
    EXPECT_EQ(Calls()[0].size, 64u);
    EXPECT_EQ(Calls()[1].size, 36u);
    EXPECT_EQ(Calls()[1].data, std::vector<uint8_t>(sent.begin() + 64, sent.begin() + 100));
    EXPECT_EQ(Calls()[1].codes, (Codes{KQ_ERR_SKEW, KQ_ERR_END_OF_PAGE}));
    EXPECT_EQ(item.dwPacketBytesLeft, 0u);
    EXPECT_EQ(PipeBytes(0), static_cast<int64_t>(sizeof(PipePacketHeader)))
        << "the release unit stays for the page end";
    EXPECT_TRUE(EndPage(&item));
}

// A page exactly as long as it should be, whose end mark comes after its
// last byte: the mark's message, and an EOS mark, still come with the
// page's last call, read in blocks or whole.
TEST_F(ApReadTest, MarkAfterTheLastByteStillReportsItsCodes)
{
    struct Case {
        uint32_t block;
        uint32_t mark;
        int32_t message;
        Codes last;
    } cases[] = {
        {30, PipePacket_EOP, KQ_ERR_BLANK_PAGE, {KQ_ERR_BLANK_PAGE, KQ_ERR_END_OF_PAGE}},
        {30, PipePacket_EOS, 0, {KQ_ERR_EOS_MARK, KQ_ERR_END_OF_PAGE}},
        {0, PipePacket_EOP, KQ_ERR_BLANK_PAGE, {KQ_ERR_BLANK_PAGE, KQ_ERR_END_OF_PAGE}},
        {0, PipePacket_EOS, 0, {KQ_ERR_EOS_MARK, KQ_ERR_END_OF_PAGE}},
        {30, PipePacket_EOP, 0, {KQ_ERR_END_OF_PAGE}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "block " << c.block << " mark " << c.mark);
        recorder.calls.clear();
        GrayPage(c.block);
        Image(0, Bytes(100));
        PipePacketHeader info{};
        info.dwPacketType = PipePacket_ImageInfo;
        info.bADFStatus = 1;
        info.dwSize = sizeof(PipeImageInfo);
        Put(0, info, std::vector<uint8_t>(sizeof(PipeImageInfo), 0));
        PipePacketHeader mark{};
        mark.dwPacketType = c.mark;
        mark.bADFStatus = 1;
        mark.lMessageStatusLong = c.message;
        Put(0, mark);
        Release(0, 1, false);
        RunPage();
        ASSERT_FALSE(Calls().empty());
        for (size_t i = 0; i + 1 < Calls().size(); ++i) EXPECT_EQ(Calls()[i].codes, Codes{}) << "call " << i;
        EXPECT_EQ(Calls().back().codes, c.last);
        uint64_t bytes = 0;
        for (const Call &k : Calls()) bytes += k.size;
        EXPECT_EQ(bytes, 100u);
        EXPECT_TRUE(EndPage(&item));
        EXPECT_EQ(PipeBytes(0), 0);
        ReleaseJobResources(&item);
    }
}

// A compressed page of unknown length that the device ends with an end of
// file: the call that carries the mark reports the device's height and
// width, not the unknown -1 of the data before it.
TEST_F(ApReadTest, CompressedPageEndedByEndOfFileReportsTheImageSize)
{
    Page(13u << 24, 1, 80, 0xFFFFFFFF, 10);  // G4 line art
    Buffer(64, 64);
    Image(0, Bytes(100));
    PipeImageInfo info{};
    info.dwImageWidth = 80;
    info.dwImageHeight = 37;
    info.dwImageSize = 100;
    PipePacketHeader h{};
    h.dwPacketType = PipePacket_ImageInfo;
    h.bADFStatus = 1;
    h.dwSize = sizeof info;
    Put(0, h,
        std::vector<uint8_t>(reinterpret_cast<const uint8_t *>(&info),
                             reinterpret_cast<const uint8_t *>(&info) + sizeof info));
    Mark(0, PipePacket_EOF);
    Release(0, 1, false);
    RunPage();
    ASSERT_EQ(Calls().size(), 2u);
    EXPECT_EQ(Calls()[0].size, 64u);
    EXPECT_EQ(Calls()[0].lines, -1);
    EXPECT_EQ(Calls()[0].pixels, -1);
    EXPECT_EQ(Calls()[0].codes, Codes{});
    EXPECT_EQ(Calls()[1].size, 36u);
    EXPECT_EQ(Calls()[1].lines, 37);
    EXPECT_EQ(Calls()[1].pixels, 80);
    EXPECT_EQ(Calls()[1].codes, Codes{KQ_ERR_END_OF_FILE});
    EXPECT_EQ(item.blCarryPending, 1u);
    EXPECT_EQ(item.dwCarryLines, 37u);
}

// A JBIG page goes out as it comes, with the height of the page written
// into its header's height field (bytes 8 to 11, big-endian) wherever the
// block boundaries fall; no other byte of the stream changes.
TEST_F(ApReadTest, JbigHeightGoesIntoTheHeaderWhateverTheBlockSize)
{
    for (uint32_t block : {5u, 8u, 10u, 12u, 64u}) {
        SCOPED_TRACE(block);
        recorder.calls.clear();
        Page(7u << 24, 1, 80, 0xFFFFFFFF, 10);  // JBIG line art
        Buffer(block, block);
        item.dwImageInfoHeight = 0x01020304;
        std::vector<uint8_t> stream = Bytes(40);
        Image(0, stream);
        Mark(0, PipePacket_EOP);
        Release(0, 1, false);
        RunPage();
        std::vector<uint8_t> delivered;
        for (const Call &c : Calls()) delivered.insert(delivered.end(), c.data.begin(), c.data.end());
        const uint8_t height[4] = {1, 2, 3, 4};
        std::copy(height, height + 4, stream.begin() + 8);
        EXPECT_EQ(delivered, stream);
        EXPECT_TRUE(EndPage(&item));
        ReleaseJobResources(&item);
    }
}

TEST_F(ApReadTest, ResultOneEndsThePageAfterItsCall)
{
    GrayPage(30);
    recorder.results = {1};
    Image(0, Bytes(100));
    Mark(0, PipePacket_EOP);
    Release(0, 1, false);
    RunPage();
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(item.blCancel.load(), 0);
    EXPECT_TRUE(EndPage(&item)) << "the page still ends normally";
    EXPECT_EQ(item.blJobRunning, 1u);
}

TEST_F(ApReadTest, ResultTwoCancelsTheJobAndThePageEndDrainsThePipeline)
{
    GrayPage(30);
    recorder.results = {0, 2};
    Image(0, Bytes(100));
    // What the IO thread writes once it sees the cancel.
    Image(0, {}, KQ_ERR_READ_ABORT);
    Mark(0, PipePacket_EOP);
    Release(0, 1, false);  // the page's own release, before the job's
    Release(0, 0, true);
    RunPage();
    ASSERT_EQ(Calls().size(), 2u);
    EXPECT_EQ(item.blCancel.load(), 1);
    // The page end reads the cancel's status, which fails the page.
    EXPECT_FALSE(EndPage(&item));
    EXPECT_EQ(item.lLastStatus, KQ_ERR_READ_ABORT);
    EXPECT_EQ(item.blJobRunning, 0u);
    EXPECT_EQ(PipeBytes(0), 0) << "the page end read on to the job's finishing packet";
}

TEST_F(ApReadTest, StatusIsTheLastCallOfThePage)
{
    GrayPage(30);
    Image(0, Bytes(30));
    Image(0, Bytes(30), KQ_ERR_PAPER_JAM);
    Mark(0, PipePacket_EOP);
    Release(0, 0, true, KQ_ERR_PAPER_JAM);
    RunPage();
    ASSERT_EQ(Calls().size(), 2u);
    EXPECT_EQ(Calls()[0].codes, Codes{});
    EXPECT_EQ(Calls()[1].codes, Codes{KQ_ERR_PAPER_JAM});
    EXPECT_FALSE(EndPage(&item));
    EXPECT_EQ(item.lLastStatus, KQ_ERR_PAPER_JAM);
    EXPECT_EQ(item.blJobRunning, 0u);
}

TEST_F(ApReadTest, StopFlagEndsThePageBeforeItsNextRead)
{
    GrayPage(30);
    item.blStopAPThread.store(1);
    Image(0, Bytes(100));
    RunPage();
    EXPECT_TRUE(Calls().empty());
}

TEST_F(ApReadTest, WithoutACallbackTheThreadEndsAtOnce)
{
    GrayPage(30);
    item.pCallBack = nullptr;
    RunPage();
    EXPECT_TRUE(Calls().empty());
}

// The read thread runs beside the thread that writes the pipe.
TEST_F(ApReadTest, ReadThreadTakesThePageAsItIsWritten)
{
    GrayPage(16);
    ASSERT_TRUE(CreateJobThread(&item, JobThread_APRead));
    const std::vector<uint8_t> page = Bytes(100);
    for (uint32_t at = 0; at < 100; at += 10) Image(0, std::vector<uint8_t>(page.begin() + at, page.begin() + at + 10));
    Mark(0, PipePacket_EOP);
    JoinJobThread(&item, JobThread_APRead);
    std::vector<uint8_t> got;
    for (const Call &c : Calls()) got.insert(got.end(), c.data.begin(), c.data.end());
    EXPECT_EQ(got, page);
    EXPECT_EQ(Calls().back().codes, Codes{KQ_ERR_END_OF_PAGE});
}

class JfifReadTest : public ApReadTest {
protected:
    // A gray device JPEG page of 64 x 48 pixels, in packets of `piece`
    // bytes, then its image information and end mark.
    std::vector<uint8_t> JpegPage(uint32_t block, uint32_t piece)
    {
        Page(0x6000002, 8, 64, 48, 64);
        item.blPageSizeUnknown = 1;
        Buffer(block, block != 0 ? block : 1 << 20);
        std::vector<uint8_t> pixels(64 * 48);
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
        kqsim::JpegStrips strips;
        strips.dwStripLines = 16;
        auto jpeg = kqsim::EncodeDeviceJpeg(pixels.data(), 64, 48, kqsim::JpegForm::Gray, kqsim::DefaultQuantTables(),
                                            strips, 100, 100);
        EXPECT_TRUE(jpeg.has_value());
        const std::vector<uint8_t> &bytes = jpeg->bytes;
        for (size_t at = 0; at < bytes.size(); at += piece)
            Image(0, std::vector<uint8_t>(bytes.begin() + at, bytes.begin() + std::min(at + piece, bytes.size())));
        PipeImageInfo info{};
        info.dwImageWidth = 64;
        info.dwImageHeight = 48;
        info.dwImageSize = static_cast<uint32_t>(bytes.size());
        info.dwImageBytesPerLine = 64;
        PipePacketHeader h{};
        h.dwPacketType = PipePacket_ImageInfo;
        h.dwSize = sizeof info;
        const auto *raw = reinterpret_cast<const uint8_t *>(&info);
        Put(0, h, std::vector<uint8_t>(raw, raw + sizeof info));
        Mark(0, PipePacket_EOP);
        return pixels;
    }
    static std::vector<uint8_t> Joined(const std::vector<Call> &calls)
    {
        std::vector<uint8_t> all;
        for (const Call &c : calls) all.insert(all.end(), c.data.begin(), c.data.end());
        return all;
    }
};

TEST_F(JfifReadTest, StripsAreJoinedAndDeliveredInChunksWithTheCodesOnTheLast)
{
    // A block holds the strip's header; the stream is several blocks.
    JpegPage(1024, 700);
    RunPage();
    ASSERT_GE(Calls().size(), 2u);
    for (size_t i = 0; i + 1 < Calls().size(); ++i) {
        EXPECT_EQ(Calls()[i].size, 1024u);
        EXPECT_EQ(Calls()[i].lines, -1);
        EXPECT_EQ(Calls()[i].pixels, -1);
        EXPECT_EQ(Calls()[i].codes, Codes{});
    }
    const Call &last = Calls().back();
    EXPECT_LE(last.size, 1024u);
    EXPECT_EQ(last.lines, 48);
    EXPECT_EQ(last.pixels, 64);
    EXPECT_EQ(last.codes, Codes{KQ_ERR_END_OF_PAGE});
    const std::vector<uint8_t> stream = Joined(Calls());
    EXPECT_EQ(item.dwImageInfoSize, stream.size());
    auto decoded = kqsim::DecodeJpeg(stream.data(), stream.size());
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->dwWidth, 64u);
    EXPECT_EQ(decoded->dwHeight, 48u);
}

// Blocks smaller than the first strip's header are gathered before the
// writer sees them.
TEST_F(JfifReadTest, SmallBlocksStillMakeADecodableStream)
{
    JpegPage(128, 100);
    RunPage();
    ASSERT_GE(Calls().size(), 2u);
    EXPECT_EQ(Calls().back().codes, Codes{KQ_ERR_END_OF_PAGE});
    const std::vector<uint8_t> stream = Joined(Calls());
    auto decoded = kqsim::DecodeJpeg(stream.data(), stream.size());
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->dwHeight, 48u);
}

TEST_F(JfifReadTest, WholePageReadDeliversTheStreamInOneCall)
{
    JpegPage(0, 333);
    RunPage();
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].codes, Codes{KQ_ERR_END_OF_PAGE});
    auto decoded = kqsim::DecodeJpeg(Calls()[0].data.data(), Calls()[0].data.size());
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->dwHeight, 48u);
}

TEST_F(JfifReadTest, StatusBeforeTheEndIsDeliveredAlone)
{
    Page(0x6000002, 8, 64, 48, 64);
    item.blPageSizeUnknown = 1;
    Buffer(256, 256);
    Image(0, {0xFF, 0xD8, 0xFF, 0xDB});
    Image(0, {}, KQ_ERR_PAPER_JAM);
    Mark(0, PipePacket_EOP);
    RunPage();
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].size, 0u);
    EXPECT_EQ(Calls()[0].codes, Codes{KQ_ERR_PAPER_JAM});
}

}  // namespace
