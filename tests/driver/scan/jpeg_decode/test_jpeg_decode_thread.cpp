// The JPEG decode thread between two pipes that the test fills and reads:
// device JPEG strips joined and decoded through the image library into raw
// lines, padded or clipped to the page, a corrupt stream that still lets
// the page's closing packets through, and a job whose IO thread never
// started draining all the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "driver/core/CKelvane.h"
#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/core/driver_state.h"
#include "driver/core/test_seams.h"
#include "driver/models/DeviceFeatures.h"
#include "driver/scan/job/JobResources.h"
#include "driver/scan/job/JobSizing.h"
#include "driver/scan/job/JobThreads.h"
#include "driver/scan/job/PipeLayout.h"
#include "driver/scan/job/ThreadPlan.h"
#include "driver/scan/job/job_buffer.h"
#include "driver/scan/jpeg_decode/JpegDecodeThread.h"
#include "driver/scan/page/PageFlow.h"
#include "driver/scan/pipe/CExtPipe.h"
#include "driver/scan/read/APReadThread.h"
#include "sim/pages/device_jpeg.h"
#include "tests/driver/models/inquiry_builder.h"
#include "tests/driver/scan/read_fixture.h"

namespace {

constexpr uint32_t kWidth = 64;
constexpr uint32_t kLines = 48;

using Packet = WrittenPacket;

class JpegDecodeTest : public ReadPipeTest {
protected:
    void SetUp() override
    {
        ReadPipeTest::SetUp();
        kelvane = new CKelvane();
        ASSERT_TRUE(kelvane->Initialize());
        pKelvane = kelvane;
        // Padding colour of the front: 30, 60, 90 (gray 60).
        InquiryBuilder().Byte(103, 30).Byte(104, 60).Byte(105, 90).StoreIn(*scanner);
    }
    void TearDown() override
    {
        ReadPipeTest::TearDown();
        pKelvane = nullptr;
        kelvane->Terminate();
        delete kelvane;
    }
    const Device_Features *Features() const override
    {
        static const Device_Features kPadding[] = {static_cast<Device_Features>(63), static_cast<Device_Features>(0)};
        return withPadding ? kPadding : nullptr;
    }

    // A gray JPEG page of the device, `lineNum` lines asked for, decoded
    // `linesPerCall` lines at a time.
    void Job(uint32_t lineNum, bool fixedSize, uint32_t linesPerCall)
    {
        Page(0x6000002, 8, kWidth, lineNum, kWidth);
        if (fixedSize) Model().Dev().CtrlMode = 0x2;
        item.pJpegDecodeInPipe[0] = NewPipe();
        item.pJpegDecodeOutPipe[0] = NewPipe();
        item.dwJpegDecodeBufferSize = linesPerCall * kWidth;
        item.pJpegDecodeBuffer = JobAllocate(item.dwJpegDecodeBufferSize);
        pixels.resize(kWidth * kLines);
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>((i % kWidth) * 3 + (i / kWidth));
        kqsim::JpegStrips strips;
        strips.dwStripLines = 16;
        auto jpeg = kqsim::EncodeDeviceJpeg(pixels.data(), kWidth, kLines, kqsim::JpegForm::Gray,
                                            kqsim::DefaultQuantTables(), strips, 100, 100);
        ASSERT_TRUE(jpeg.has_value());
        stream = jpeg->bytes;
    }
    void In(const PipePacketHeader &h, const std::vector<uint8_t> &payload = {})
    {
        if (script != nullptr) {
            const auto *raw = reinterpret_cast<const uint8_t *>(&h);
            script->insert(script->end(), raw, raw + sizeof h);
            script->insert(script->end(), payload.begin(), payload.end());
            return;
        }
        CExtPipe *in = item.pJpegDecodeInPipe[0];
        ASSERT_TRUE(in->Write(sizeof h, reinterpret_cast<const uint8_t *>(&h)));
        if (!payload.empty()) {
            ASSERT_TRUE(in->Write(static_cast<uint32_t>(payload.size()), payload.data()));
        }
    }
    // The page as the IO thread writes it: strips, image information, end
    // mark, release unit.
    // The strip packet number `markedAt` (from 0) carries `message` and
    // `status`.
    void FeedPage(const std::vector<uint8_t> &bytes, uint32_t piece, bool finished = true, int32_t message = 0,
                  int32_t status = 0, size_t markedAt = 0)
    {
        size_t index = 0;
        for (size_t at = 0; at < bytes.size(); at += piece, ++index) {
            PipePacketHeader h{};
            h.dwPacketType = PipePacket_Image;
            h.bADFStatus = 1;
            const size_t n = std::min<size_t>(piece, bytes.size() - at);
            h.dwSize = h.dwEffectiveSize = static_cast<uint32_t>(n);
            if (index == markedAt) {
                h.lMessageStatusLong = message;
                h.lStatusLong = status;
            }
            In(h, std::vector<uint8_t>(bytes.begin() + at, bytes.begin() + at + n));
        }
        PipeImageInfo info{};
        info.dwImageWidth = kWidth;
        info.dwImageHeight = kLines;
        info.dwImageSize = static_cast<uint32_t>(bytes.size());
        info.dwImageBytesPerLine = kWidth;
        PipePacketHeader h{};
        h.dwPacketType = PipePacket_ImageInfo;
        h.dwSize = sizeof info;
        const auto *raw = reinterpret_cast<const uint8_t *>(&info);
        In(h, std::vector<uint8_t>(raw, raw + sizeof info));
        PipePacketHeader eop{};
        eop.dwPacketType = PipePacket_EOP;
        eop.bADFStatus = 1;
        In(eop);
        PipePacketHeader release{};
        release.dwPacketType = PipePacket_ReleaseUnit;
        release.bADFStatus = finished ? 0 : 1;
        release.blJobFinished = finished ? 1 : 0;
        In(release);
    }
    // Every packet the thread wrote, up to its release unit.
    std::vector<Packet> Out() { return ReadPage(item.pJpegDecodeOutPipe[0]); }
    static std::vector<uint8_t> ImageBytes(const std::vector<Packet> &packets) { return ImageBytesOf(packets); }
    static const Packet *Find(const std::vector<Packet> &packets, uint32_t type) { return FindPacket(packets, type); }
    void ExpectNear(const std::vector<uint8_t> &got, uint32_t lines)
    {
        ASSERT_GE(got.size(), size_t{lines} * kWidth);
        int worst = 0;
        for (size_t i = 0; i < size_t{lines} * kWidth; ++i) worst = std::max(worst, std::abs(got[i] - pixels[i]));
        EXPECT_LE(worst, 12) << "decoded lines differ from the page beyond a JPEG tolerance";
    }

    CKelvane *kelvane = nullptr;
    std::vector<uint8_t> *script = nullptr;  // set: the packets go here instead of the pipe
    bool withPadding = false;
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> stream;
};

TEST_F(JpegDecodeTest, StripsAreDecodedIntoRawLinesOfThePage)
{
    Job(kLines, false, 16);
    FeedPage(stream, 1000);
    JpegDecodeThread(&item);
    const std::vector<Packet> out = Out();
    const std::vector<uint8_t> lines = ImageBytes(out);
    EXPECT_EQ(lines.size(), size_t{kLines} * kWidth);
    ExpectNear(lines, kLines);
    for (const Packet &p : out) {
        if (p.header.dwPacketType == PipePacket_Image) {
            EXPECT_LE(p.header.dwSize, 16u * kWidth);
        }
    }
    const Packet *info = Find(out, PipePacket_ImageInfo);
    ASSERT_NE(info, nullptr);
    PipeImageInfo facts{};
    std::memcpy(&facts, info->payload.data(), sizeof facts);
    EXPECT_EQ(facts.dwImageHeight, kLines);
    ASSERT_NE(Find(out, PipePacket_EOP), nullptr);
    EXPECT_EQ(out.back().header.blJobFinished, 1);
}

// 48 lines for a fixed-size page of 64: the rest in the front padding
// colour, partly in the last decoded strip.
TEST_F(JpegDecodeTest, ShortFixedSizePageIsPaddedToItsLength)
{
    withPadding = true;
    delete scanner;
    scanner = MakeModel();
    item.pScanner = scanner;
    InquiryBuilder().Byte(103, 30).Byte(104, 60).Byte(105, 90).StoreIn(*scanner);
    Job(64, true, 32);
    FeedPage(stream, 1500);
    JpegDecodeThread(&item);
    const std::vector<Packet> out = Out();
    const std::vector<uint8_t> lines = ImageBytes(out);
    ASSERT_EQ(lines.size(), size_t{64} * kWidth);
    ExpectNear(lines, kLines);
    EXPECT_EQ(std::vector<uint8_t>(lines.begin() + kLines * kWidth, lines.end()),
              std::vector<uint8_t>(16 * kWidth, 60));
    PipeImageInfo facts{};
    std::memcpy(&facts, Find(out, PipePacket_ImageInfo)->payload.data(), sizeof facts);
    EXPECT_EQ(facts.dwImageHeight, 64u);
}

TEST_F(JpegDecodeTest, LongerPageWithoutFixedSizeIsClipped)
{
    Job(32, false, 16);
    FeedPage(stream, 1200);
    JpegDecodeThread(&item);
    const std::vector<Packet> out = Out();
    EXPECT_EQ(ImageBytes(out).size(), size_t{32} * kWidth);
    ExpectNear(ImageBytes(out), 32);
    PipeImageInfo facts{};
    std::memcpy(&facts, Find(out, PipePacket_ImageInfo)->payload.data(), sizeof facts);
    EXPECT_EQ(facts.dwImageHeight, 32u);
}

// A stream whose coded data is garbage: an error packet, then the page's
// closing packets, and the next page is still decoded.
// A message the IO thread put on a strip (a multi-feed or skew reported as
// a message) goes on with the page's first decoded lines, once.
TEST_F(JpegDecodeTest, MessageOfAStripGoesOnWithTheDecodedPage)
{
    Job(kLines, false, 16);
    FeedPage(stream, 1000, true, KQ_ERR_MULTIFEED);
    JpegDecodeThread(&item);
    const std::vector<Packet> out = Out();
    ExpectNear(ImageBytes(out), kLines);
    std::vector<int32_t> messages;
    for (const Packet &p : out) messages.push_back(p.header.lMessageStatusLong);
    ASSERT_EQ(out[0].header.dwPacketType, static_cast<uint32_t>(PipePacket_Image));
    EXPECT_EQ(messages[0], KQ_ERR_MULTIFEED) << "the first decoded lines carry it";
    EXPECT_EQ(std::count(messages.begin(), messages.end(), KQ_ERR_MULTIFEED), 1);
    EXPECT_EQ(std::count(messages.begin(), messages.end(), 0), static_cast<long>(messages.size()) - 1);
}

// A page that is not decoded (its strip failed with a status) still passes
// the status on, and a message with it, before its closing packets.
TEST_F(JpegDecodeTest, StatusAndMessageOfAStripGoOnWhenThePageIsDropped)
{
    Job(kLines, false, 16);
    FeedPage(stream, 1000, true, KQ_ERR_SKEW, KQ_ERR_PAPER_JAM, 0);
    JpegDecodeThread(&item);
    const std::vector<Packet> out = Out();
    EXPECT_TRUE(ImageBytes(out).empty()) << "nothing of the failed page is decoded";
    ASSERT_GE(out.size(), 3u);
    EXPECT_EQ(out[0].header.dwPacketType, static_cast<uint32_t>(PipePacket_Image));
    EXPECT_EQ(out[0].header.lStatusLong, KQ_ERR_PAPER_JAM);
    bool message = false;
    for (const Packet &p : out) message |= p.header.lMessageStatusLong == KQ_ERR_SKEW;
    EXPECT_TRUE(message) << "the page's message still goes on";
    ASSERT_NE(Find(out, PipePacket_EOP), nullptr);
    EXPECT_EQ(out.back().header.dwPacketType, static_cast<uint32_t>(PipePacket_ReleaseUnit));
}

TEST_F(JpegDecodeTest, CorruptStripStillForwardsTheClosingPackets)
{
    Job(kLines, false, 16);
    std::vector<uint8_t> corrupt = stream;
    for (size_t i = corrupt.size() / 2; i + 2 < corrupt.size(); ++i) corrupt[i] = 0xFF;
    FeedPage(corrupt, 1000, false);
    FeedPage(stream, 1000, true);
    JpegDecodeThread(&item);
    const std::vector<Packet> first = Out();
    bool failed = false;
    for (const Packet &p : first) failed |= p.header.dwPacketType == PipePacket_Image && p.header.lStatusLong != 0;
    EXPECT_TRUE(failed) << "the page carries its failure";
    EXPECT_NE(Find(first, PipePacket_EOP), nullptr);
    EXPECT_EQ(first.back().header.dwPacketType, static_cast<uint32_t>(PipePacket_ReleaseUnit));
    const std::vector<Packet> second = Out();
    EXPECT_EQ(second.back().header.blJobFinished, 1) << "the job's end still flows";
}

// Plan 128's pipes for the device JPEG of Job().
void MakePlan128(CScannerManagerScannerItem &item, const SCANPARAMETER_UNION &ap, const SCANPARAMETER_UNION &dev)
{
    JobSizingInput in{};
    in.ap = ap;
    in.dev = dev;
    in.dwTransferSize = 0x10000;
    in.dwLineBoundary = 1;
    in.dwJpegSizeBoundary = 16;
    in.dwDeMuxUnitBytes = kWidth;
    in.blJpegDecodeOnly = in.blJpegTransfer = true;
    JobSizes sizes{};
    const char *why = nullptr;
    ASSERT_EQ(ComputeJobSizes(in, &sizes, &why), 0) << why;
    ASSERT_EQ(sizes.dwThreadPlan, 128u);
    item.PipeMemoryUsageDivider = sizes.dwUsageDivider;
    item.PipeDiskModeHardLimit = sizes.llHardLimit;
    ASSERT_TRUE(CreateJobPipes(&item, sizes, ap));
    item.blJpegTransfer = item.blJpegDecodeOnly = 1;
    // Small decode calls: 16 lines each.
    JobFree(item.pJpegDecodeBuffer);
    item.dwJpegDecodeBufferSize = 16 * kWidth;
    item.pJpegDecodeBuffer = JobAllocate(item.dwJpegDecodeBufferSize);
}

// What the stand-in IO thread writes: the bytes of its packets.
const std::vector<uint8_t> *gIOScript = nullptr;

void *ScriptedIOThread(void *record)
{
    auto *item = static_cast<CScannerManagerScannerItem *>(record);
    item->pIOPipe[0]->Write(static_cast<uint32_t>(gIOScript->size()), gIOScript->data());
    item->blIOEnded.store(1);
    return nullptr;
}

std::vector<std::vector<uint8_t>> *gPages = nullptr;
std::vector<int64_t> *gLastCodes = nullptr;

int CollectPage(unsigned int, unsigned int *, uint8_t *data, uint32_t size, long, long, STATUSLIST *list)
{
    if (data != nullptr && size != 0xFFFFFFFF) gPages->back().insert(gPages->back().end(), data, data + size);
    int64_t codes[6];
    std::memcpy(codes, reinterpret_cast<const uint8_t *>(list) + offsetof(STATUSLIST, lCode), sizeof codes);
    gLastCodes->assign(codes, codes + 6);
    return 0;
}

// The device's JPEG through the decode thread and the read thread to the
// callback, page by page, as KQStartScan and KQStopScan run them.
TEST_F(JpegDecodeTest, DecodedPagesReachTheCallbackThroughThePipeline)
{
    Job(kLines, true, 16);
    Model().Ap().ScanMode = 2;
    Model().Ap().CtrlMode = 0x2;
    item.blPageSizeUnknown = 0;
    // Job() made pipes of its own: this job has the plan's.
    ReleaseJobResources(&item);
    MakePlan128(item, Model().Ap(), Model().Dev());
    item.dwAPReadSize = 1000;
    item.pAPBuffer = JobAllocate(1000);
    item.dwAPBufferSize = 1000;
    item.pCallBack = CollectPage;
    std::vector<uint8_t> bytes;
    script = &bytes;
    FeedPage(stream, 1000, false);
    FeedPage(stream, 1000, true);
    script = nullptr;
    gIOScript = &bytes;
    std::vector<std::vector<uint8_t>> pages;
    std::vector<int64_t> codes;
    gPages = &pages;
    gLastCodes = &codes;

    JobThreadBodies bodies{};
    bodies.body[JobThread_IO] = ScriptedIOThread;
    bodies.body[JobThread_JpegDecode] = JpegDecodeThread;
    bodies.body[JobThread_APRead] = APReadThread;
    UseBodies(bodies);
    item.blJobAlive = item.blJobRunning = 1;
    item.bPageADFStatus = 1;
    ASSERT_TRUE(CreateJobThreads(&item));
    for (int page = 0; page < 2 && item.blJobRunning; ++page) {
        SCOPED_TRACE(page);
        StartPage(&item);
        ++item.dwPagesStarted;
        pages.emplace_back();
        ASSERT_TRUE(CreateJobThread(&item, JobThread_APRead));
        JoinJobThread(&item, JobThread_APRead);
        EXPECT_TRUE(EndPage(&item));
        ASSERT_EQ(pages.back().size(), size_t{kLines} * kWidth);
        ExpectNear(pages.back(), kLines);
        EXPECT_EQ(codes[0], KQ_ERR_END_OF_PAGE);
    }
    EXPECT_EQ(pages.size(), 2u);
    EXPECT_EQ(item.blJobRunning, 0u) << "the second page left the feeder empty";
    EndJob(&item);
    EXPECT_FALSE(JobThreadStarted(&item, JobThread_JpegDecode));
    EXPECT_FALSE(JobThreadStarted(&item, JobThread_IO));
}

// A job start whose pipes or buffers ran out of memory half-way: the job
// end takes down what was made.
TEST_F(JpegDecodeTest, PlanMadeHalfWayIsTakenDownByTheJobEnd)
{
    Page(0x6000002, 8, kWidth, kLines, kWidth);
    // Each allocation of the plan fails once in turn, up to a start that
    // gets everything.
    for (int n = 1;; ++n) {
        SCOPED_TRACE(n);
        ASSERT_LT(n, 16);
        kq::seams::FailNthAllocation(n);
        JobSizingInput in{};
        in.ap = Model().Ap();
        in.dev = Model().Dev();
        in.dwTransferSize = 0x10000;
        in.dwLineBoundary = 1;
        in.dwJpegSizeBoundary = 16;
        in.dwDeMuxUnitBytes = kWidth;
        in.blJpegDecodeOnly = in.blJpegTransfer = true;
        JobSizes sizes{};
        const char *why = nullptr;
        ASSERT_EQ(ComputeJobSizes(in, &sizes, &why), 0);
        item.PipeMemoryUsageDivider = sizes.dwUsageDivider;
        item.PipeDiskModeHardLimit = sizes.llHardLimit;
        const bool made = CreateJobPipes(&item, sizes, in.ap);
        kq::seams::FailNthAllocation(0);
        EXPECT_EQ(made, n > 1) << "the first allocation of the plan failed";
        ReleaseJobResources(&item);
        for (CExtPipe *owner : item.pPipeOwners) EXPECT_EQ(owner, nullptr);
        EXPECT_EQ(item.pJpegDecodeBuffer, nullptr);
        EXPECT_EQ(item.pReadPipe[0], nullptr);
        if (made) break;
    }
}

// Plan 128: IO -> JPEG decode -> read. The IO thread cannot be made; the
// decode thread already runs and must still end.
TEST_F(JpegDecodeTest, DecodeThreadWhoseIOThreadNeverStartedEnds)
{
    Page(0x6000002, 8, kWidth, kLines, kWidth);
    MakePlan128(item, Model().Ap(), Model().Dev());
    JobThreadBodies bodies{};
    bodies.body[JobThread_JpegDecode] = JpegDecodeThread;
    UseBodies(bodies);
    EXPECT_FALSE(CreateJobThreads(&item));
    EXPECT_TRUE(JobThreadStarted(&item, JobThread_JpegDecode));
    ReleaseJobResources(&item);
    EXPECT_FALSE(JobThreadStarted(&item, JobThread_JpegDecode));
}

}  // namespace
