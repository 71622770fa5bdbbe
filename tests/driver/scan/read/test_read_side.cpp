// The read side over read pipes that the test fills: the page and the
// continuous stage machines, padding once a page has ended, the two-pipe
// duplex rear page with its forwarded multi-feed, withdrawal, and reads
// that never write past the buffer they were given.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/core/log/dbg.h"
#include "driver/scan/job/JobResources.h"
#include "driver/scan/page/PageFlow.h"
#include "driver/scan/pipe/CExtPipe.h"
#include "driver/scan/read/ReadSide.h"
#include "tests/driver/scan/read_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr uint8_t kGuard = 0xEE;
constexpr uint32_t kGuardBytes = 16;

// One read into a buffer with guard bytes behind it.
struct Read {
    std::vector<uint8_t> buffer;
    READSCAN_PARAM param{};
    int result = -1;

    std::vector<uint8_t> Data() const { return {buffer.begin(), buffer.begin() + param.dwBufferSize}; }
    bool GuardIntact() const
    {
        for (uint32_t i = 0; i < kGuardBytes; ++i)
            if (buffer[param.dwBufferSize + i] != kGuard) return false;
        return true;
    }
};

class ReadSideTest : public ReadPipeTest {
protected:
    Read Fill(uint32_t size)
    {
        Read r;
        r.buffer.assign(size + kGuardBytes, kGuard);
        r.param.pBuffer = r.buffer.data();
        r.param.dwBufferSize = size;
        r.result = ReadScanInternal(&item, &r.param);
        EXPECT_TRUE(r.GuardIntact()) << "a read of " << size << " bytes wrote past its buffer";
        return r;
    }
    // A gray page of 10 lines of 10 bytes, read in blocks.
    void GrayPage(uint32_t lines = 10)
    {
        Page(2, 8, 10, lines, 10);
        item.dwAPReadSize = 30;
        item.bPaddingValue[0] = 0x9B;
        item.bPaddingValue[3] = 0x42;
    }
};

std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(ReadSideTest, FixedPageThatEndsEarlyIsPaddedInTheReadThatEndsItAndEveryLaterOne)
{
    GrayPage();
    MakeReadPipes();
    Image(0, Bytes(35));
    Mark(0, PipePacket_EOP);
    Release(0, 1, false);

    Read first = Fill(30);
    EXPECT_EQ(first.result, 1);
    EXPECT_EQ(first.param.dwEffectiveSize, 30u);
    EXPECT_EQ(first.param.blEOP, 0u);
    EXPECT_EQ(first.Data(), Bytes(30));

    Read second = Fill(30);
    EXPECT_EQ(second.result, 1);
    EXPECT_EQ(second.param.dwEffectiveSize, 5u);
    EXPECT_EQ(second.param.blEOP, 1u);
    EXPECT_EQ(second.Data(), Concat(Bytes(5, 31), std::vector<uint8_t>(25, 0x9B)));

    Read third = Fill(30);
    EXPECT_EQ(third.result, 1);
    EXPECT_EQ(third.param.dwEffectiveSize, 0u);
    EXPECT_EQ(third.param.blEOP, 0u) << "the mark is reported once";
    EXPECT_EQ(third.Data(), std::vector<uint8_t>(30, 0x9B));
    EXPECT_EQ(PipeBytes(0), static_cast<int64_t>(sizeof(PipePacketHeader)))
        << "the release unit waits for the page end";
}

TEST_F(ReadSideTest, PageOfUnknownSizeIsZeroFilledBehindItsMark)
{
    for (uint32_t type : {PipePacket_EOP, PipePacket_EOF, PipePacket_EOS}) {
        SCOPED_TRACE(type);
        GrayPage(0xFFFFFFFF);
        MakeReadPipes();
        Image(0, Bytes(20));
        Mark(0, type);
        Read r = Fill(64);
        EXPECT_EQ(r.result, 1);
        EXPECT_EQ(r.param.dwEffectiveSize, 20u);
        EXPECT_EQ(r.param.blEOP, type == PipePacket_EOP ? 1u : 0u);
        EXPECT_EQ(r.param.blEOF, type == PipePacket_EOF ? 1u : 0u);
        EXPECT_EQ(r.param.blEOS, type == PipePacket_EOS ? 1u : 0u);
        EXPECT_EQ(r.Data(), Concat(Bytes(20), std::vector<uint8_t>(44, 0)));
        ReleaseJobResources(&item);
    }
}

// Block sizes that do not divide the packets or the page: every byte of the
// page arrives once, in order, and no read writes past its buffer.
TEST_F(ReadSideTest, BlockReadsOfAnySizeDeliverThePageExactlyOnce)
{
    for (uint32_t block : {1u, 7u, 13u, 33u, 99u, 100u, 101u, 250u}) {
        SCOPED_TRACE(block);
        GrayPage();
        item.dwAPReadSize = block;
        MakeReadPipes();
        const std::vector<uint8_t> page = Bytes(100, 3);
        for (uint32_t at = 0; at < 100; at += 13)
            Image(0, std::vector<uint8_t>(page.begin() + at, page.begin() + std::min(at + 13, 100u)));
        Mark(0, PipePacket_EOP);
        std::vector<uint8_t> got;
        uint32_t marks = 0;
        while (got.size() < 100 + block) {
            Read r = Fill(block);
            ASSERT_EQ(r.result, 1);
            marks += r.param.blEOP;
            const std::vector<uint8_t> data = r.Data();
            got.insert(got.end(), data.begin(), data.begin() + r.param.dwEffectiveSize);
            if (r.param.dwEffectiveSize == 0 && marks != 0) break;
        }
        EXPECT_EQ(got, page);
        EXPECT_EQ(marks, 1u);
        ReleaseJobResources(&item);
    }
}

TEST_F(ReadSideTest, WholePageReadWaitsOnlyForItsFirstHeader)
{
    GrayPage();
    item.dwAPReadSize = 0;
    MakeReadPipes();
    Image(0, Bytes(20));
    Image(0, Bytes(20, 21));
    // Nothing more has come: the read ends with what is there, zero padded,
    // and may go on.
    Read r = Fill(100);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.param.dwEffectiveSize, 40u);
    EXPECT_EQ(r.Data(), Concat(Bytes(40), std::vector<uint8_t>(60, 0)));

    Image(0, Bytes(60, 41));
    Mark(0, PipePacket_EOP);
    Read rest = Fill(100);
    EXPECT_EQ(rest.param.dwEffectiveSize, 60u);
    EXPECT_EQ(rest.param.blEOP, 1u);
}

TEST_F(ReadSideTest, StatusStopsTheReadAndAMessageComesWithIt)
{
    GrayPage();
    MakeReadPipes();
    Image(0, Bytes(10), 0, KQ_ERR_MULTIFEED);
    Image(0, Bytes(30), KQ_ERR_PAPER_JAM);
    Read r = Fill(30);
    EXPECT_EQ(r.result, 0) << "the message ends this read";
    EXPECT_EQ(r.param.lMessageLong, KQ_ERR_MULTIFEED);
    EXPECT_EQ(item.lLastMessage, KQ_ERR_MULTIFEED);
    EXPECT_EQ(r.param.dwEffectiveSize, 10u);

    Read jam = Fill(30);
    EXPECT_EQ(jam.result, 0);
    EXPECT_EQ(item.lLastStatus, KQ_ERR_PAPER_JAM);
    EXPECT_EQ(jam.Data(), std::vector<uint8_t>(30, 0));
    // The failed packet's bytes are dropped with the rest of the page.
    ReadScanWithdrawBuffer(&item);
    EXPECT_EQ(PipeBytes(0), 0);
    // Once a status is there, nothing more is copied.
    Image(0, Bytes(5));
    EXPECT_EQ(Fill(5).param.dwEffectiveSize, 0u);
}

TEST_F(ReadSideTest, WithdrawalDropsTheUnreadRestOfThePacket)
{
    GrayPage();
    MakeReadPipes();
    Image(0, Bytes(50));
    Mark(0, PipePacket_EOP);
    Fill(20);
    EXPECT_EQ(item.dwPacketBytesLeft, 30u);
    ReadScanWithdrawBuffer(&item);
    EXPECT_EQ(item.dwPacketBytesLeft, 0u);
    EXPECT_EQ(PipeBytes(0), static_cast<int64_t>(sizeof(PipePacketHeader)));
}

// The buffer and pipe addresses in the read side's lines are written the way
// the pipe writes its own: the low 32 bits, hex for the buffers and decimal
// for the pipes, so the lines read the same as every other log of a read.
TEST_F(ReadSideTest, LogLinesShowAddressesAsThirtyTwoBitNumbers)
{
    TempDir logDir;
    setenv("KQDRV_LOG_DIR", logDir.path().c_str(), 1);
    logDir.Write("Debug.conf", "DebugLevel 1\nBufferedLog 0\n", 0600);
    ASSERT_TRUE(FormatConfigFilePath());
    InitializeDbg(nullptr);
    GrayPage();
    MakeReadPipes();
    Image(0, Bytes(50));
    Mark(0, PipePacket_EOP);
    Read r = Fill(20);
    const uint32_t bufferLow = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(r.param.pBuffer));
    const uint32_t frontLow = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(item.pFrontSource));
    ReadScanWithdrawBuffer(&item);
    TerminateDbg();
    gdwDebugLevel.store(0);
    unsetenv("KQDRV_LOG_DIR");
    const std::string log = logDir.Read("KQDrv.txt");
    char line[128];
    std::snprintf(line, sizeof line, "ReadScanInternal: ->pBuffer=%x\r\n", bufferLow);
    EXPECT_NE(log.find(line), std::string::npos) << log;
    EXPECT_NE(log.find("ReadScanInternal: ->pBufferRear=0\r\n"), std::string::npos) << log;
    std::snprintf(line, sizeof line, "Skip pipe : Front=%d Rear=0 Size=30\r\n", static_cast<int>(frontLow));
    EXPECT_NE(log.find(line), std::string::npos) << log;
}

TEST_F(ReadSideTest, ImageInformationFillsTheRecordAndIsNeverCopiedAsImage)
{
    GrayPage();
    MakeReadPipes();
    PipeImageInfo info{};
    info.dwImageWidth = 10;
    info.dwImageHeight = 3;
    info.dwImageSize = 30;
    info.dwImageBytesPerLine = 10;
    info.bQuantTables[0] = 7;
    info.bQuantTables[64] = 9;
    PipePacketHeader h{};
    h.dwPacketType = PipePacket_ImageInfo;
    h.dwSize = sizeof info;
    Image(0, Bytes(30));
    const auto *raw = reinterpret_cast<const uint8_t *>(&info);
    Put(0, h, std::vector<uint8_t>(raw, raw + sizeof info));
    Mark(0, PipePacket_EOP);
    Read r = Fill(40);
    EXPECT_EQ(r.param.dwEffectiveSize, 30u);
    EXPECT_EQ(r.param.blEOP, 1u);
    EXPECT_EQ(item.dwImageInfoHeight, 3u);
    EXPECT_EQ(item.bQuantTableY[0], 7);
    EXPECT_EQ(item.bQuantTableC[0], 9);
}

TEST_F(ReadSideTest, NoPaperOnAFeederZeroFillsTheRead)
{
    GrayPage();
    MakeReadPipes();
    item.bReadADFStatus = 0;
    Image(0, Bytes(30));
    Read r = Fill(30);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.param.dwEffectiveSize, 0u);
    EXPECT_EQ(r.Data(), std::vector<uint8_t>(30, 0));
}

class DuplexReadTest : public ReadSideTest {
protected:
    void SetUp() override
    {
        ReadSideTest::SetUp();
        GrayPage();
        Model().Dev().ScanMethod = Model().Ap().ScanMethod = 4;
        item.blDuplex = 1;
        item.dwAPReadSize = 64;
        MakeReadPipes(true);
    }
    void ToRearPage()
    {
        item.blRearPage = 1;
        StartPage(&item);
    }
};

TEST_F(DuplexReadTest, RearPageReadsAsManyBytesAsTheFrontPageHad)
{
    Image(0, Bytes(30));
    Image(0, Bytes(20, 31));
    Mark(0, PipePacket_EOP);
    Raw(1, Bytes(60, 101));  // ten bytes more than the front had
    Read front = Fill(64);
    EXPECT_EQ(front.param.dwEffectiveSize, 50u);
    EXPECT_EQ(front.param.blEOP, 1u);
    EXPECT_EQ(item.dwFrontPageBytes, 50u);

    ToRearPage();
    Read rear = Fill(64);
    EXPECT_EQ(rear.param.dwEffectiveSize, 50u);
    EXPECT_EQ(rear.param.blEOP, 1u);
    EXPECT_EQ(rear.Data(), Concat(Bytes(50, 101), std::vector<uint8_t>(14, 0x42)))
        << "the rear page is padded in the rear colour";
    EXPECT_EQ(PipeBytes(1), 10);
}

TEST_F(DuplexReadTest, ForwardedMultiFeedStatusComesAfterTheRearBytesUpToItsPoint)
{
    scanner->SetDuplexMultiFeedStyle(DuplexMultiFeedToRearPage);
    Image(0, Bytes(30));
    Image(0, Bytes(20, 31), KQ_ERR_MULTIFEED);
    Mark(0, PipePacket_EOP);
    Raw(1, Bytes(50, 101));
    Read front = Fill(64);
    EXPECT_EQ(front.result, 1) << "the front page does not fail";
    EXPECT_EQ(front.param.dwEffectiveSize, 50u);
    EXPECT_EQ(item.lLastStatus, 0);

    ToRearPage();
    Read upTo = Fill(50);
    EXPECT_EQ(upTo.result, 1);
    EXPECT_EQ(upTo.param.dwEffectiveSize, 50u);
    Read raised = Fill(50);
    EXPECT_EQ(raised.result, 0);
    EXPECT_EQ(item.lLastStatus, KQ_ERR_MULTIFEED);
}

TEST_F(DuplexReadTest, ForwardedMultiFeedMessageIsReportedOnTheRearPage)
{
    scanner->SetDuplexMultiFeedStyle(DuplexMultiFeedToRearPage);
    Image(0, Bytes(30), 0, KQ_ERR_MULTIFEED);
    Mark(0, PipePacket_EOP);
    Raw(1, Bytes(30, 101));
    Read front = Fill(64);
    EXPECT_EQ(front.result, 1) << "style 1 takes the message off the front page";
    EXPECT_EQ(front.param.lMessageLong, 0);

    ToRearPage();
    Read rear = Fill(64);
    EXPECT_EQ(rear.result, 0);
    EXPECT_EQ(rear.param.lMessageLong, KQ_ERR_MULTIFEED);
    EXPECT_EQ(rear.param.dwEffectiveSize, 30u);
}

// End-of-file duplex mode: the rear pipe has packets of its own, so a
// forwarded multi-feed never makes the rear page count raw bytes.
TEST_F(DuplexReadTest, ForwardedMultiFeedWithSeparateRearPacketsReadsTheRearHeaders)
{
    item.blEOFDuplexMode = item.blRearPackets = 1;
    scanner->SetDuplexMultiFeedStyle(DuplexMultiFeedToRearPage);
    Image(0, Bytes(30), KQ_ERR_MULTIFEED);
    Mark(0, PipePacket_EOP);
    Image(1, Bytes(20, 101));
    Mark(1, PipePacket_EOP);
    Read front = Fill(64);
    EXPECT_EQ(front.result, 1);
    EXPECT_EQ(front.param.dwEffectiveSize, 30u);

    ToRearPage();
    Read rear = Fill(64);
    EXPECT_EQ(rear.param.dwEffectiveSize, 20u);
    EXPECT_EQ(rear.param.blEOP, 1u);
    EXPECT_EQ(rear.Data(), Concat(Bytes(20, 101), std::vector<uint8_t>(44, 0x42)));
}

// A release-unit packet that comes without its page mark ends the page at
// once and is kept for the page end, whatever it carries.
TEST_F(ReadSideTest, ReleaseUnitWithoutAMarkEndsThePageAndIsKept)
{
    GrayPage();
    MakeReadPipes();
    Image(0, Bytes(10));
    Release(0, 0, true, KQ_ERR_PAPER_JAM);
    Read r = Fill(30);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(item.lLastStatus, KQ_ERR_PAPER_JAM);
    EXPECT_EQ(r.param.dwEffectiveSize, 10u);
    EXPECT_EQ(item.blHeldReleaseUnit[0], 1);
    EXPECT_EQ(PipeBytes(0), 0);
}

class ContinuousReadTest : public ReadSideTest {
protected:
    void SetUp() override
    {
        ReadSideTest::SetUp();
        GrayPage(0xFFFFFFFF);
        item.blContinuousScan = 1;
        MakeReadPipes();
        // As the job start leaves a continuous job's read side.
        item.ReadStage = 3;
        item.dwPacketType = PipePacket_EOP;
        item.bReadADFStatus = item.bPageADFStatus;
        item.pFrontSource = item.pReadPipe[JobSide_Front];
    }
};

// Pages of one packet each: every page mark counts, whatever the stage.
TEST_F(ContinuousReadTest, EveryPageMarkEndsAPageEvenOnShortPages)
{
    for (CExtPipe *pipe : item.pPipeOwners)
        if (pipe != nullptr) pipe->SetMaximumPageCount(8);
    for (uint8_t page = 0; page < 4; ++page) {
        item.pReadPipe[0]->IncreasePageCount();
        Image(0, Bytes(10, static_cast<uint8_t>(10 * page)));
        Mark(0, PipePacket_EOP, page == 3 ? 0 : 1);
    }
    for (uint8_t page = 0; page < 4; ++page) {
        SCOPED_TRACE(page);
        Read r = Fill(16);
        EXPECT_EQ(r.param.dwEffectiveSize, 10u);
        EXPECT_EQ(r.param.blEOP, 1u);
        EXPECT_EQ(r.Data(), Concat(Bytes(10, static_cast<uint8_t>(10 * page)), std::vector<uint8_t>(6, 0)));
        EXPECT_EQ(item.bPageADFStatus, page == 3 ? 0 : 1);
    }
    EXPECT_EQ(item.pReadPipe[0]->CurrentPageCount(), 0u);
}

TEST_F(ContinuousReadTest, ReleaseUnitEndsTheStreamAndIsKeptForTheJobEnd)
{
    Image(0, Bytes(10));
    Release(0, 0, true);
    Read r = Fill(16);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.param.blEOP, 1u);
    EXPECT_EQ(item.blHeldReleaseUnit[0], 1);
}

// Two sides in a continuous job: the front page reads only the front
// stream, leaving the rear's bare bytes in their pipe; the rear page that
// follows reads as many as the front page's packets carried. (One buffer
// never takes both sides: the rear bytes once overwrote the front's.)
TEST_F(ContinuousReadTest, TwoSidesGiveAFrontPageThenItsRearPage)
{
    item.blDuplex = item.blInterleavedDuplex = 1;
    item.pReadPipe[JobSide_Rear] = NewPipe();
    item.pRearSource = item.pReadPipe[JobSide_Rear];
    Image(0, Bytes(6, 1));
    Raw(1, Bytes(6, 101));
    Image(0, Bytes(4, 7));
    Raw(1, Bytes(4, 107));
    Mark(0, PipePacket_EOP, 0);  // the last sheet
    Read front = Fill(16);
    EXPECT_EQ(front.param.blEOP, 1u);
    EXPECT_EQ(front.Data(), Concat(Bytes(10, 1), std::vector<uint8_t>(6, 0)));
    EXPECT_EQ(PipeBytes(1), 10) << "the rear waits for its own page";
    ASSERT_TRUE(EndPage(&item));
    EXPECT_EQ(item.blRearPage, 1u);
    EXPECT_EQ(item.blJobRunning, 1u) << "the sheet's rear is still to come";
    StartPage(&item);
    Read rear = Fill(16);
    EXPECT_EQ(rear.param.blEOP, 1u);
    EXPECT_EQ(rear.Data(), Concat(Bytes(10, 101), std::vector<uint8_t>(6, 0)));
    ASSERT_TRUE(EndPage(&item));
    EXPECT_EQ(item.blRearPage, 0u);
    EXPECT_EQ(item.blJobRunning, 0u) << "the front's mark said the feeder is empty";
}

struct PaddingCase {
    uint32_t mode;
    uint8_t bits;
    uint32_t length;
    uint64_t offset;  // of the buffer's first byte in the page
    std::vector<uint8_t> expected;
};

// The colour by mode and depth, in the page's pixel grid: a buffer that
// begins inside a pixel begins with that pixel's rest, and a pixel cut by
// the buffer's end is filled as far as it goes.
TEST_F(ReadSideTest, PaddingColourFollowsModeDepthAndPixelGrid)
{
    const std::vector<PaddingCase> cases = {
        {2, 8, 4, 0, {1, 1, 1, 1}},
        {2, 16, 5, 0, {1, 0, 1, 0, 1}},
        {2, 16, 4, 7, {0, 1, 0, 1}},
        {4, 24, 8, 0, {1, 2, 3, 1, 2, 3, 1, 2}},
        {4, 24, 5, 16384, {2, 3, 1, 2, 3}},  // 16384 = 3 x 5461 + 1
        {4, 24, 4, 5, {3, 1, 2, 3}},
        {4, 48, 13, 0, {1, 0, 2, 0, 3, 0, 1, 0, 2, 0, 3, 0, 1}},
        {4, 48, 7, 9, {0, 3, 0, 1, 0, 2, 0}},
        {0, 1, 3, 1, {1, 1, 1}},
        {4, 8, 3, 2, {1, 1, 1}},
    };
    for (const PaddingCase &c : cases) {
        Page(c.mode, c.bits, 1, 1, 1);
        std::vector<uint8_t> buffer(c.length + kGuardBytes, kGuard);
        EOPPadding(&item, buffer.data(), c.length, 1, 2, 3, c.offset);
        EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + c.length), c.expected)
            << c.mode << "/" << int(c.bits) << " at " << c.offset;
        EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + c.length, buffer.end()),
                  std::vector<uint8_t>(kGuardBytes, kGuard))
            << "padding past the buffer";
    }
}

// The padding byte at page offset `at` of a page in `bits` per pixel.
uint8_t PaddingAt(uint8_t bits, const uint8_t *colour, uint64_t at)
{
    switch (bits) {
    case 16: return at % 2 == 0 ? colour[0] : 0;
    case 24: return colour[at % 3];
    case 48: return at % 2 == 0 ? colour[at % 6 / 2] : 0;
    default: return colour[0];
    }
}

struct ShortPageCase {
    const char *name;
    uint32_t mode;
    uint8_t bits;
    uint32_t pixels;
    uint32_t block;       // not a multiple of the pixel
    uint32_t imageBytes;  // what the device sent before its end of page
};

// Pages that end short, read in blocks that cut pixels: every byte after
// the image is the padding colour at its place in the page's pixel grid,
// in the read that ends the image and in every later one.
TEST_F(ReadSideTest, ShortPagePaddingKeepsThePixelGridAcrossBlocks)
{
    const ShortPageCase cases[] = {
        {"Colour", 4, 24, 10, 16, 47},
        {"ColourBlockOfSeven", 4, 24, 10, 7, 30},
        {"Gray16", 2, 16, 10, 7, 33},
        {"Colour48", 4, 48, 10, 10, 61},
    };
    const uint8_t colour[3] = {0x11, 0x22, 0x33};
    for (const ShortPageCase &c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t bpl = c.pixels * c.bits / 8;
        const uint32_t lines = 8;
        Page(c.mode, c.bits, c.pixels, lines, bpl);
        item.dwAPReadSize = c.block;
        std::copy(colour, colour + 3, item.bPaddingValue);
        MakeReadPipes();
        const std::vector<uint8_t> image = Bytes(c.imageBytes, 0x80);
        Image(0, image);
        Mark(0, PipePacket_EOP);
        Release(0, 1, false);
        std::vector<uint8_t> page;
        uint32_t effective = 0;
        while (page.size() < uint64_t{bpl} * lines) {
            Read r = Fill(c.block);
            ASSERT_EQ(r.result, 1);
            effective += r.param.dwEffectiveSize;
            const std::vector<uint8_t> data = r.Data();
            page.insert(page.end(), data.begin(), data.end());
        }
        EXPECT_EQ(effective, c.imageBytes);
        EXPECT_TRUE(std::equal(image.begin(), image.end(), page.begin()));
        for (uint64_t at = c.imageBytes; at < page.size(); ++at)
            ASSERT_EQ(page[at], PaddingAt(c.bits, colour, at)) << "page byte " << at;
        ReleaseJobResources(&item);
    }
}

}  // namespace
