// Two-sided batches in the interleaved duplex modes (1, 2 and 3), where
// the scanner sends both sides in one stream of chunks of its
// de-multiplexing unit and the de-duplex thread splits them: every front
// and rear page equals the simulator's render, whatever the block size
// cuts, for pages of fixed and of unknown length, with the short last
// chunk of modes 2 and 3 and the gap of mode 3. Also: faults in the middle
// of a sheet, the refusal of a mode 1 side that is no whole number of
// units, and the IO thread's packets of modes 2 and 3 seen through a tap.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/scan/de_duplex/DeDuplexThread.h"
#include "driver/scan/job/JobThreads.h"
#include "driver/scan/pipe/CExtPipe.h"
#include "driver/scan/pipe/PipePacket.h"
#include "sim/pages/interleaved_stream.h"
#include "tests/e2e/scan_fixture.h"

namespace {

constexpr uint16_t kUnitLines = 16;

struct InterleavedCase {
    const char *name;
    uint8_t bMode;
    ScanKind kind;
    uint32_t dwLines;     // per page; not a whole number of units gives a short last chunk
    unsigned long block;  // 0: whole pages; else a size that splits chunks
    bool blUnknownLength;
    uint32_t dwSheets;
};

// A chunk is 16 lines: 5120 bytes gray, 15360 colour; 7000-byte blocks cut
// through chunks and lines alike. Mode 2 marks page ends in the Q7 style
// (the next sheet starts in the block the last one ended in), so its
// batches keep whole units; its short chunk ends a one-sheet job.
const InterleavedCase kCases[] = {
    {"Mode1GrayWholePages", 1, ScanKind::Gray, 400, 0, false, 3},
    {"Mode1ColorBlocks", 1, ScanKind::Color, 400, 7000, false, 3},
    {"Mode1GrayUnknownLength", 1, ScanKind::Gray, 400, 7000, true, 2},
    {"Mode2GrayBlocks", 2, ScanKind::Gray, 400, 7000, false, 3},
    {"Mode2ColorWholePages", 2, ScanKind::Color, 400, 0, false, 3},
    {"Mode2ColorUnknownLength", 2, ScanKind::Color, 400, 0, true, 2},
    {"Mode2GrayShortLastChunk", 2, ScanKind::Gray, 410, 7000, false, 1},
    {"Mode2ColorShortLastChunkWhole", 2, ScanKind::Color, 410, 0, false, 1},
    {"Mode3GrayShortLastChunkBlocks", 3, ScanKind::Gray, 410, 7000, false, 3},
    {"Mode3ColorShortLastChunkWhole", 3, ScanKind::Color, 410, 0, false, 3},
    {"Mode3ColorWholeUnitsBlocks", 3, ScanKind::Color, 400, 7000, false, 2},
    {"Mode3GrayShortLastChunkUnknownLength", 3, ScanKind::Gray, 410, 7000, true, 2},
};

void PrintTo(const InterleavedCase &c, std::ostream *os) { *os << c.name; }

class InterleavedTest : public ScanTest, public ::testing::WithParamInterface<InterleavedCase> {
protected:
    // Raw pages (no plan combines de-duplexing with the JPEG decode).
    void Start(const InterleavedCase &c)
    {
        StartScanner({Transfer::RawByProfile, c.bMode, 0, kUnitLines});
        // Sheets exactly as long as the page, so a page of unknown length
        // ends where a fixed one would.
        pages->LoadSheets(std::vector<kqsim::PaperSheet>(c.dwSheets, kqsim::PaperSheet{true, false, c.dwLines}));
        PageRequest request;
        request.kind = c.kind;
        request.blDuplex = true;
        request.dwLines = c.dwLines;
        SCANPARAMETER_UNION p = MakeRequest(request);
        if (c.blUnknownLength) p.LineNum = 0xFFFFFFFF;
        pageBytes = uint64_t{p.BytesPerLine} * c.dwLines;
        SetRecord(p);
    }
    uint64_t pageBytes = 0;
};

// A page of unknown length comes in whole reads, the one that meets the
// page's end zero-filled after its image bytes.
ScannedPage ImageOf(const ScannedPage &page, const InterleavedCase &c, uint64_t pageBytes)
{
    ScannedPage image = page;
    if (!c.blUnknownLength) {
        EXPECT_EQ(page.data.size(), pageBytes);
        return image;
    }
    EXPECT_GE(page.data.size(), pageBytes);
    if (page.data.size() < pageBytes) return image;
    const std::vector<uint8_t> rest(page.data.begin() + static_cast<std::ptrdiff_t>(pageBytes), page.data.end());
    EXPECT_EQ(rest, std::vector<uint8_t>(rest.size(), 0)) << "past the image";
    image.data.resize(pageBytes);
    return image;
}

TEST_P(InterleavedTest, EverySideArrivesAsRendered)
{
    const InterleavedCase &c = GetParam();
    Start(c);
    std::vector<ScannedPage> got = ScanJob(c.block);
    EXPECT_EQ(got.size(), 2 * c.dwSheets);
    EXPECT_FALSE(JobRunning()) << "the empty feeder ends the job";
    for (uint32_t n = 1; n <= got.size(); ++n) {
        const ScannedPage &page = got[n - 1];
        SCOPED_TRACE("page " + std::to_string(n) + ", calls:\n" + DescribeCalls(page.calls));
        EXPECT_EQ(page.lStopResult, 0);
        ASSERT_FALSE(page.calls.empty());
        EXPECT_TRUE(page.calls.back().HasEndMark());
        std::optional<kqsim::SideImage> side = Reference(n);
        ASSERT_TRUE(side.has_value());
        ExpectSameAsRendered(ImageOf(page, c, pageBytes), *side, n);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, InterleavedTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<InterleavedCase> &i) { return std::string(i.param.name); });

}  // namespace

namespace {

// A fault in the middle of an interleaved sheet, on its front or its rear
// side: the sheet's stream fails where the side's byte lies, so the page
// being read (the front, whose packets carry the stream) gets the code;
// the job ends and no pipeline thread is left. A multi-feed reported as a
// message lets the sheet and the job go on. Mode 1 for every fault, modes 2
// and 3 for a few.
struct InterleavedFault {
    const char *name;
    kqsim::SheetSide side;
    bool blDrop;  // a dropped connection, else the sense condition
    kqsim::SenseCondition sense;
    long code;
    uint32_t dwExtParam0;
    bool blMessage;
    uint8_t bMode = 1;
};

constexpr uint32_t kMultiFeedStops = 0x20;

const InterleavedFault kFaults[] = {
    {"JamOnTheFront", kqsim::SheetSide::Front, false, kqsim::PaperJam(), KQ_ERR_PAPER_JAM, 0, false},
    {"JamOnTheRear", kqsim::SheetSide::Rear, false, kqsim::PaperJam(), KQ_ERR_PAPER_JAM, 0, false},
    {"MultiFeedAsErrorOnTheFront", kqsim::SheetSide::Front, false, kqsim::MultiFeed(), KQ_ERR_MULTIFEED,
     kMultiFeedStops, false},
    {"MultiFeedAsErrorOnTheRear", kqsim::SheetSide::Rear, false, kqsim::MultiFeed(), KQ_ERR_MULTIFEED, kMultiFeedStops,
     false},
    {"MultiFeedAsMessageOnTheFront", kqsim::SheetSide::Front, false, kqsim::MultiFeed(), KQ_ERR_MULTIFEED, 0, true},
    {"MultiFeedAsMessageOnTheRear", kqsim::SheetSide::Rear, false, kqsim::MultiFeed(), KQ_ERR_MULTIFEED, 0, true},
    {"DroppedConnectionOnTheFront", kqsim::SheetSide::Front, true, {}, 0, 0, false},
    {"DroppedConnectionOnTheRear", kqsim::SheetSide::Rear, true, {}, 0, 0, false},
    // Modes 2 and 3 read whole blocks to the page's end; the failed read's
    // packet reaches the front page through the de-duplex thread all the same.
    {"JamOnTheRearMode2", kqsim::SheetSide::Rear, false, kqsim::PaperJam(), KQ_ERR_PAPER_JAM, 0, false, 2},
    {"MultiFeedAsErrorOnTheFrontMode3", kqsim::SheetSide::Front, false, kqsim::MultiFeed(), KQ_ERR_MULTIFEED,
     kMultiFeedStops, false, 3},
    {"MultiFeedAsMessageOnTheRearMode3", kqsim::SheetSide::Rear, false, kqsim::MultiFeed(), KQ_ERR_MULTIFEED, 0, true,
     3},
    {"DroppedConnectionOnTheRearMode3", kqsim::SheetSide::Rear, true, {}, 0, 0, false, 3},
};

void PrintTo(const InterleavedFault &c, std::ostream *os) { *os << c.name; }

class InterleavedFaultTest : public ScanTest, public ::testing::WithParamInterface<InterleavedFault> {};

TEST_P(InterleavedFaultTest, GivesTheSheetItsCodeAndLeavesNoThread)
{
    const InterleavedFault &c = GetParam();
    constexpr unsigned long kBlock = 7000;
    StartScanner({Transfer::RawByProfile, c.bMode, 3, kUnitLines});
    PageRequest request;
    request.kind = ScanKind::Gray;
    request.blDuplex = true;
    request.dwExtParam0 = c.dwExtParam0;
    SetRequest(request);
    const uint64_t pageBytes = uint64_t{MakeRequest(request).BytesPerLine} * request.dwLines;
    const size_t baseline = ThreadCount();
    collector.SetMessages(c.blMessage ? std::vector<long>{c.code} : std::vector<long>{});
    kqsim::Fault fault;
    fault.when = kqsim::FaultTrigger::OnPage(2, c.side, 40000);
    fault.what = c.blDrop ? kqsim::FaultAction::Of(kqsim::FaultKind::DropConnection)
                          : kqsim::FaultAction::Report(c.sense);
    pages->AddFault(fault);

    ScannedPage front1, rear1, front2;
    ASSERT_TRUE(ScanPage(kBlock, &front1));
    ASSERT_TRUE(ScanPage(kBlock, &rear1));
    EXPECT_EQ(front1.lStopResult, 0);
    EXPECT_EQ(rear1.lStopResult, 0);
    ASSERT_TRUE(ScanPage(kBlock, &front2));
    SCOPED_TRACE("calls:\n" + DescribeCalls(front2.calls));
    if (c.blMessage) {
        // The front page reports the message and both sides of the sheet
        // arrive whole; the job goes on to the last sheet.
        EXPECT_EQ(front2.lStopResult, 0);
        size_t carrying = 0;
        for (const CallbackCall &call : front2.calls) carrying += call.Has(c.code) ? 1 : 0;
        EXPECT_EQ(carrying, 1u);
        EXPECT_EQ(front2.data.size(), pageBytes);
        std::vector<ScannedPage> rest = ScanJob(kBlock);
        ASSERT_EQ(rest.size(), 3u);
        for (const ScannedPage &page : rest) EXPECT_EQ(page.data.size(), pageBytes);
        for (uint32_t n = 3; n <= 6; ++n) {
            std::optional<kqsim::SideImage> side = Reference(n);
            ASSERT_TRUE(side.has_value());
            ExpectSameAsRendered(n == 3 ? front2 : rest[n - 4], *side, n);
        }
    } else if (c.blDrop) {
        const bool failed = front2.lStopResult != 0 || front2.calls.empty() ||
                            !front2.calls.back().Has(KQ_ERR_END_OF_PAGE);
        EXPECT_TRUE(failed) << "a cut page is not reported whole";
        KQStopJob(0, &handle);
    } else {
        EXPECT_EQ(front2.lStopResult, c.code);
        EXPECT_TRUE(front2.calls.back().Has(c.code));
    }
    EXPECT_FALSE(JobRunning());
    EXPECT_LE(ThreadCount(), baseline) << "a pipeline thread outlived the job";
}

INSTANTIATE_TEST_SUITE_P(Faults, InterleavedFaultTest, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<InterleavedFault> &i) { return std::string(i.param.name); });

}  // namespace

namespace {

// Mode 1 has no short last chunk: a side that is no whole number of units
// (410 lines of 16-line units) cannot be split, so the front page reports
// the refusal, and the job ends with no pipeline thread left.
class InterleavedRefusalTest : public ScanTest {};

TEST_F(InterleavedRefusalTest, Mode1SideOfNoWholeNumberOfUnitsIsRefused)
{
    StartScanner({Transfer::RawByProfile, 1, 0, kUnitLines});
    pages->LoadSheets(std::vector<kqsim::PaperSheet>(2, kqsim::PaperSheet{true, false, 410}));
    PageRequest request;
    request.kind = ScanKind::Gray;
    request.blDuplex = true;
    request.dwLines = 410;
    SetRequest(request);
    const size_t baseline = ThreadCount();

    ScannedPage front;
    ASSERT_TRUE(ScanPage(7000, &front));
    SCOPED_TRACE("calls:\n" + DescribeCalls(front.calls));
    EXPECT_EQ(front.lStopResult, KQ_ERR_PARAMETER);
    ASSERT_FALSE(front.calls.empty());
    EXPECT_TRUE(front.calls.back().Has(KQ_ERR_PARAMETER));
    KQStopJob(0, &handle);
    EXPECT_FALSE(JobRunning());
    EXPECT_LE(ThreadCount(), baseline) << "a pipeline thread outlived the job";
}

}  // namespace

namespace {

// What the IO thread writes into the front IO pipe in modes 2 and 3, seen
// by a tap in place of the de-duplex thread: the tap records every packet
// and hands it on to the real de-duplex thread, which runs over a record of
// its own (the job's pipes, buffers, mode and unit; no cancel), so the
// pages still reach the application.
struct IOPacket {
    PipePacketHeader header;
    std::vector<uint8_t> payload;
};

struct IOTap {
    std::mutex mutex;
    std::vector<IOPacket> packets;
} gTap;

void *TappedDeDuplex(void *record)
{
    auto *item = static_cast<CScannerManagerScannerItem *>(record);
    CExtPipe *io = item->pIOPipe[JobSide_Front];
    CExtPipe tap({2, 64ll * 1024 * 1024}, 0, 0);
    CScannerManagerScannerItem split;
    split.pScanner = item->pScanner;
    split.pIOPipe[JobSide_Front] = &tap;
    split.pDeDuplexOutPipe[JobSide_Front] = item->pDeDuplexOutPipe[JobSide_Front];
    split.pDeDuplexOutPipe[JobSide_Rear] = item->pDeDuplexOutPipe[JobSide_Rear];
    split.dwDuplexTransferMode = item->dwDuplexTransferMode;
    split.dwDeMuxUnitBytes = item->dwDeMuxUnitBytes;
    split.pIOBuffer2 = item->pIOBuffer2;
    split.dwTransferSize = item->dwTransferSize;
    split.blContinuousScan = item->blContinuousScan;
    std::thread deDuplex([&split] { DeDuplexThread(&split); });
    uint32_t previous = PipePacket_EOP;
    for (;;) {
        IOPacket p{};
        if (!io->Read(sizeof p.header, reinterpret_cast<uint8_t *>(&p.header))) break;
        p.payload.resize(p.header.dwSize);
        if (p.header.dwSize != 0 && !io->Read(p.header.dwSize, p.payload.data())) break;
        tap.Write(sizeof p.header, reinterpret_cast<const uint8_t *>(&p.header));
        if (p.header.dwSize != 0) tap.Write(p.header.dwSize, p.payload.data());
        if (p.header.dwPacketType == PipePacket_EOP && previous == PipePacket_ImageInfo) {
            io->DecreasePageCount();
            tap.IncreasePageCount();
        }
        previous = p.header.dwPacketType;
        const bool finished = p.header.dwPacketType == PipePacket_ReleaseUnit && p.header.blJobFinished;
        {
            std::lock_guard<std::mutex> lock(gTap.mutex);
            gTap.packets.push_back(std::move(p));
        }
        if (finished) break;
    }
    deDuplex.join();
    return nullptr;
}

class InterleavedIOPacketsTest : public ScanTest, public ::testing::WithParamInterface<uint8_t> {
protected:
    void SetUp() override
    {
        ScanTest::SetUp();
        bodies_ = CurrentJobThreadBodies();
        bodies_.body[JobThread_DeDuplex] = TappedDeDuplex;
        kq::seams::jobThreadBodies.store(&bodies_);
        std::lock_guard<std::mutex> lock(gTap.mutex);
        gTap.packets.clear();
    }
    void TearDown() override
    {
        ScanTest::TearDown();
        kq::seams::jobThreadBodies.store(nullptr);
    }
    // One two-sided sheet of `lines` gray lines in the mode of the case;
    // the bytes of a side.
    uint64_t StartSheet(uint32_t lines)
    {
        StartScanner({Transfer::RawByProfile, GetParam(), 0, kUnitLines});
        pages->LoadSheets(std::vector<kqsim::PaperSheet>(1, kqsim::PaperSheet{true, false, lines}));
        PageRequest request;
        request.kind = ScanKind::Gray;
        request.blDuplex = true;
        request.dwLines = lines;
        const SCANPARAMETER_UNION p = MakeRequest(request);
        SetRecord(p);
        lineBytes = p.BytesPerLine;
        return uint64_t{p.BytesPerLine} * lines;
    }
    static std::vector<IOPacket> Images()
    {
        std::lock_guard<std::mutex> lock(gTap.mutex);
        std::vector<IOPacket> images;
        for (const IOPacket &p : gTap.packets)
            if (p.header.dwPacketType == PipePacket_Image) images.push_back(p);
        return images;
    }
    JobThreadBodies bodies_{};
    uint64_t lineBytes = 0;
};

// Modes 2 and 3 read whole blocks to the page's end: the last image packet
// carries its whole block (dwSize the read size) with the sides' bytes as
// its effective size, and the packets hold the device's stream as it came,
// the short last chunk and, in mode 3, its gap.
TEST_P(InterleavedIOPacketsTest, LastPacketCarriesItsWholeBlock)
{
    const uint8_t mode = GetParam();
    const uint64_t sideBytes = StartSheet(410);
    std::vector<ScannedPage> got = ScanJob(0);
    ASSERT_EQ(got.size(), 2u);
    const std::vector<IOPacket> images = Images();
    ASSERT_GE(images.size(), 2u);
    uint64_t effective = 0;
    std::vector<uint8_t> stream;
    for (size_t i = 0; i < images.size(); ++i) {
        const PipePacketHeader &h = images[i].header;
        const bool last = i + 1 == images.size();
        EXPECT_EQ(h.blLastImagePacket, last ? 1 : 0) << i;
        EXPECT_EQ(h.dwSize, images[0].header.dwSize) << "packet " << i << " is a whole block";
        if (!last) {
            EXPECT_EQ(h.dwEffectiveSize, h.dwSize) << i;
        }
        effective += h.dwEffectiveSize;
        stream.insert(stream.end(), images[i].payload.begin(), images[i].payload.end());
    }
    EXPECT_LT(images.back().header.dwEffectiveSize, images.back().header.dwSize);
    EXPECT_EQ(effective, 2 * sideBytes) << "the sides' bytes, no gap";
    std::optional<kqsim::SideImage> front = Reference(1), rear = Reference(2);
    ASSERT_TRUE(front.has_value());
    ASSERT_TRUE(rear.has_value());
    const kqsim::InterleavedStream device(sideBytes, kUnitLines * lineBytes, mode);
    std::vector<uint8_t> expected(device.Size());
    device.Copy(front->bytes.data(), rear->bytes.data(), 0, device.Size(), kqsim::PageSourceSettings{}.bFiller,
                expected.data());
    ASSERT_GE(stream.size(), expected.size());
    stream.resize(expected.size());
    EXPECT_TRUE(stream == expected) << "the packets are the device's stream";
    ExpectSameAsRendered(got[0], *front, 1);
    ExpectSameAsRendered(got[1], *rear, 2);
}

// A read that fails in the middle of a sheet writes its packet, of no
// bytes and with the code, into the front IO pipe, where the de-duplex
// thread hands it on to the front page; the page's end and the job's
// finishing packet follow.
TEST_P(InterleavedIOPacketsTest, FailedReadGoesIntoTheFrontPipe)
{
    StartSheet(400);
    kqsim::Fault fault;
    fault.when = kqsim::FaultTrigger::OnPage(1, kqsim::SheetSide::Rear, 40000);
    fault.what = kqsim::FaultAction::Report(kqsim::PaperJam());
    pages->AddFault(fault);
    ScannedPage front;
    ASSERT_TRUE(ScanPage(0, &front));
    EXPECT_EQ(front.lStopResult, KQ_ERR_PAPER_JAM);
    KQStopJob(0, &handle);
    std::lock_guard<std::mutex> lock(gTap.mutex);
    std::vector<uint32_t> after;
    size_t failed = 0;
    for (const IOPacket &p : gTap.packets) {
        if (failed != 0) after.push_back(p.header.dwPacketType);
        if (p.header.dwPacketType != PipePacket_Image || p.header.lStatusLong == 0) continue;
        ++failed;
        EXPECT_EQ(p.header.dwSize, 0u);
        EXPECT_EQ(p.header.lStatusLong, KQ_ERR_PAPER_JAM);
    }
    EXPECT_EQ(failed, 1u) << "one packet carries the failed read";
    EXPECT_EQ(after, std::vector<uint32_t>({PipePacket_EOP, PipePacket_ReleaseUnit}));
    ASSERT_FALSE(gTap.packets.empty());
    EXPECT_EQ(gTap.packets.back().header.blJobFinished, 1);
}

INSTANTIATE_TEST_SUITE_P(Modes, InterleavedIOPacketsTest, ::testing::Values(uint8_t{2}, uint8_t{3}),
                         [](const ::testing::TestParamInfo<uint8_t> &i) { return "Mode" + std::to_string(i.param); });

}  // namespace
