// Image reads from the simulated scanner's page source through the driver's
// IO object: whole data phases, the end of every side in the sense record
// with its valid bytes and image facts, the sheets of the stack, page and
// batch feeding, and the order of front and rear in each duplex mode.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>

#include "driver/models/ScanMode.h"
#include "tests/sim/page_fixture.h"

using namespace kqsim;

namespace {

// Sets up a stack and a window, reads through the IO object and checks the bytes against the page
// source's reference images, then the sense facts and sheet counters. A side ends with a read that
// fails with an end code, so most checks look at that code and at the state the read left in the
// IO object. That state has to be examined before the next call replaces it. Settings go to the
// page source before the reads they govern, and loading a batch starts the sheet numbers and
// counters afresh.
constexpr uint8_t kFiller = 0xA5;

// One window format and the facts its side must end with; bitsPerPixel goes into the window and
// also gives the expected line length.
struct SimplexCase {
    const char *name;
    uint32_t mode;
    uint8_t bitsPerPixel;
    // Expected in dwImageScanMode. Colour and colour JPEG share 128, and gray and gray JPEG share
    // 16, so this value does not tell whether the data is compressed; the restart interval is
    // checked for that.
    uint32_t modeFlag;
    bool jpeg;
    // GoogleTest finds this friend through its argument and prints the case's name in messages
    // instead of the raw bytes of the struct.
    friend void PrintTo(const SimplexCase &c, std::ostream *os) { *os << c.name; }
};

const SimplexCase kSimplexCases[] = {
    {"Lineart", scanmode::kLineart, 1, 1, false},   {"Gray", scanmode::kGray, 8, 16, false},
    {"Colour", scanmode::kColor, 24, 128, false},   {"JpegColour", scanmode::kColorJpeg1, 24, 128, true},
    {"JpegGray", scanmode::kGrayJpeg, 8, 16, true},
};

}  // namespace

class SimplexReadTest : public PageSourceTest, public ::testing::WithParamInterface<SimplexCase> {};

TEST_P(SimplexReadTest, SideArrivesInWholePhasesAndEndsWithItsFacts)
{
    const SimplexCase &c = GetParam();
    pages.LoadBatch(1);
    SetWindow(ScanParams(c.mode, c.bitsPerPixel, 150));  // 300 x 225
    ASSERT_TRUE(io->ReserveUnit(0));
    SideRead side = ReadToEnd(4096);
    EXPECT_EQ(side.code, KQ_ERR_END_OF_PAGE);

    std::optional<SideImage> ref = pages.Reference(1, SheetSide::Front);
    ASSERT_TRUE(ref.has_value());
    EXPECT_EQ(side.bytes, ref->bytes);
    // What the last read carried beyond the full blocks before it. For gray, 300 x 225 = 67500
    // bytes take 17 reads: 16 x 4096 = 65536, which leaves 1964 valid bytes and filler behind
    // them.
    const uint32_t valid = static_cast<uint32_t>(ref->bytes.size() - 4096 * (side.reads - 1));
    EXPECT_EQ(io->dwSenseInfo, valid);
    EXPECT_THAT(std::vector<uint8_t>(side.last.begin() + valid, side.last.end()), ::testing::Each(kFiller));
    EXPECT_EQ(io->dwImageWidth, 300u);
    EXPECT_EQ(io->dwImageHeight, 225u);
    EXPECT_EQ(io->dwImageSize, ref->bytes.size());
    // The length of an uncompressed line, for the JPEG formats too: 900 for 24 bits, 300 for gray,
    // and 37 for line art, where the integer division drops the half byte.
    EXPECT_EQ(io->dwSenseExtra, 300u * c.bitsPerPixel / 8);
    EXPECT_EQ(io->dwImageScanMode, c.modeFlag);
    EXPECT_EQ(io->wImageJPEGDRI, c.jpeg ? ref->facts.wRestartInterval : 0);
    if (c.jpeg) {
        EXPECT_NE(io->wImageJPEGDRI, 0);
    }
    EXPECT_EQ(pages.SheetsDone(), 1u);
    EXPECT_FALSE(pages.PaperPresent());
}

INSTANTIATE_TEST_SUITE_P(Formats, SimplexReadTest, ::testing::ValuesIn(kSimplexCases), CaseName());

// Blocks of 15000 divide the side exactly, so the second read takes the last byte with no room
// left over. That is the one case where it matters whether the end comes with the data or needs a
// read of its own.
TEST_F(PageSourceTest, EndComesWithTheLastBytesOrWithTheNextRead)
{
    pages.LoadBatch(3);
    SetWindow(ScanParams(scanmode::kGray, 8, 100));  // 200 x 150: 30000 bytes
    ASSERT_TRUE(io->ReserveUnit(0));
    EXPECT_TRUE(ReadFront(15000).ok);
    Block last = ReadFront(15000);
    EXPECT_EQ(last.code, KQ_ERR_END_OF_PAGE);
    EXPECT_EQ(last.got, 15000u);

    PageSourceSettings settings;
    // Changed between two sheets: the first has ended and the second is not yet begun, so the
    // whole second sheet runs under the new setting.
    settings.blEndWithLastData = false;
    pages.SetSettings(settings);
    EXPECT_TRUE(ReadFront(15000).ok);
    EXPECT_TRUE(ReadFront(15000).ok);
    Block end = ReadFront(15000);
    EXPECT_EQ(end.code, KQ_ERR_END_OF_PAGE);
    EXPECT_EQ(end.got, 0u);
    EXPECT_EQ(pages.SheetsDone(), 2u);

    // A release takes the end as given: the next read is the next sheet.
    EXPECT_TRUE(ReadFront(15000).ok);
    EXPECT_TRUE(ReadFront(15000).ok);
    ASSERT_TRUE(io->ReleaseUnit(0));
    EXPECT_EQ(pages.SheetsDone(), 3u);
    // Had the release not taken the pending end, this read would report the end of page with no
    // bytes. No paper shows that the third sheet was already finished.
    EXPECT_EQ(ReadFront(15000).code, KQ_ERR_NO_PAPER);
}

TEST_F(PageSourceTest, StackFeedsItsSheetsAndTheMediaCheckSeesThem)
{
    EXPECT_EQ(PaperByte(), 0);
    pages.LoadBatch(2);
    EXPECT_EQ(PaperByte(), 1);
    SetWindow(ScanParams(scanmode::kGray, 8, 100));
    for (uint32_t page = 1; page <= 2; ++page) {
        ASSERT_TRUE(io->ReserveUnit(0));
        SideRead side = ReadToEnd(7000);
        EXPECT_EQ(side.code, KQ_ERR_END_OF_PAGE);
        EXPECT_EQ(side.bytes, ReferenceBytes(page, SheetSide::Front));
        ASSERT_TRUE(io->ReleaseUnit(0));
        EXPECT_EQ(PaperByte(), page == 1 ? 1 : 0) << "after page " << page;
    }
    // The start succeeds with an empty tray; the lack of paper shows only at the read, and
    // SheetsFed stays at 2.
    ASSERT_TRUE(io->ReserveUnit(0));
    EXPECT_EQ(ReadFront(7000).code, KQ_ERR_NO_PAPER);
    EXPECT_EQ(pages.SheetsFed(), 2u);
    EXPECT_EQ(pages.SheetsDone(), 2u);
    // The sheets must differ, or the comparisons in the loop would also pass if the same sheet
    // were sent twice.
    EXPECT_NE(ReferenceBytes(1, SheetSide::Front), ReferenceBytes(2, SheetSide::Front));

    // A new batch numbers its sheets from 1 again.
    pages.LoadBatch(1);
    // The window outlives the batch: the new stack is read without setting it again.
    SideRead again = ReadToEnd(7000);
    EXPECT_EQ(again.bytes, ReferenceBytes(1, SheetSide::Front));
}

TEST_F(PageSourceTest, PageModeFeedsTheNextSheetOnlyAtTheNextStart)
{
    pages.LoadBatch(2);
    SCANPARAMETER_UNION p = ScanParams(scanmode::kGray, 8, 100);
    p.CtrlMode = 1;  // page mode
    SetWindow(p);
    EXPECT_EQ(pages.Window()->feed, FeedMode::Page);
    EXPECT_NE(ReadFront(7000).code, 0) << "no start yet";
    ASSERT_TRUE(io->ReserveUnit(0));
    EXPECT_EQ(ReadToEnd(7000).code, KQ_ERR_END_OF_PAGE);
    // The first sheet has ended and no new start was given. The driver has only its unknown code
    // for this, so the sense byte is checked as well to tell this refusal from others.
    Block early = ReadFront(7000);
    EXPECT_EQ(early.code, KQ_ERR_UNKNOWN);  // out of sequence
    EXPECT_EQ(io->bSenseData[7], 0x2C);
    ASSERT_TRUE(io->ReleaseUnit(0));
    ASSERT_TRUE(io->ReserveUnit(0));
    SideRead second = ReadToEnd(7000);
    // Equal from the first byte on, so the refused read used up nothing of sheet 2.
    EXPECT_EQ(second.bytes, ReferenceBytes(2, SheetSide::Front));

    // In batch mode the feeder goes on by itself.
    pages.LoadBatch(2);
    SetWindow(ScanParams(scanmode::kGray, 8, 100));
    EXPECT_EQ(pages.Window()->feed, FeedMode::Batch);
    EXPECT_EQ(ReadToEnd(7000).code, KQ_ERR_END_OF_PAGE);
    SideRead batch = ReadToEnd(7000);
    EXPECT_EQ(batch.bytes, ReferenceBytes(2, SheetSide::Front));
}

// A release with argument 1 gives up the sheet in the middle. Its side stays in the record with
// the 5000 bytes sent but not as ended, the sheet does not count as done, and the next read starts
// at the top of sheet 2, not at byte 5000 of sheet 1.
TEST_F(PageSourceTest, ReleaseForCancelEjectsTheSheetBeingRead)
{
    pages.LoadBatch(2);
    SetWindow(ScanParams(scanmode::kGray, 8, 100));
    EXPECT_TRUE(ReadFront(5000).ok);
    ASSERT_TRUE(io->ReleaseUnit(1));
    std::vector<ScannedSide> sides = pages.ScannedSides();
    ASSERT_EQ(sides.size(), 1u);
    EXPECT_FALSE(sides[0].blEnded);
    EXPECT_EQ(sides[0].qwBytesSent, 5000u);
    EXPECT_EQ(pages.SheetsDone(), 0u);
    Block next = ReadFront(5000);
    std::vector<uint8_t> page2 = ReferenceBytes(2, SheetSide::Front);
    EXPECT_TRUE(std::equal(next.data.begin(), next.data.end(), page2.begin()));
}

// No batch is loaded, since the glass needs no stack. Each start begins a new page with the next
// number, so the references run from 1 to 3 while the feeder's count stays at 0.
TEST_F(PageSourceTest, FlatbedScansThePageOnTheGlassAgainAndAgain)
{
    SetWindow(ScanParams(scanmode::kGray, 8, 100, 0));
    for (uint32_t page = 1; page <= 3; ++page) {
        ASSERT_TRUE(io->ReserveUnit(0));
        SideRead glass = ReadToEnd(8192);
        EXPECT_EQ(glass.bytes, ReferenceBytes(page, SheetSide::Front));
    }
    EXPECT_EQ(pages.SheetsFed(), 0u);
}

// Two refusals with the same code: first no window was set at all, then the window asks for gray
// with 4 bits a pixel. Both come before the feeder moves, so the loaded sheet is not lost.
TEST_F(PageSourceTest, ReadsAreRefusedWithoutAWindowTheDeviceCanScan)
{
    pages.LoadBatch(1);
    EXPECT_EQ(ReadFront(100).code, KQ_ERR_PARAMETER);
    SetWindow(ScanParams(scanmode::kGray, 4, 100));
    EXPECT_EQ(ReadFront(100).code, KQ_ERR_PARAMETER);
    EXPECT_EQ(pages.SheetsFed(), 0u);
}

// --- Interleaved duplex ----------------------------------------------------

// Both sides in one stream of chunks of the unit, front first: a short last
// chunk right before its rear chunk in modes 1 and 2, behind the gap that
// fills its unit in mode 3. The read that carries the stream's end reports
// the end of page with the sides' bytes as valid, the gap not counted.
TEST_F(PageSourceTest, InterleavedModesSendBothSidesInChunksOfTheUnit)
{
    for (uint8_t mode : {1, 2, 3}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        PageSourceSettings settings;
        settings.bDuplexTransferMode = mode;
        settings.wDeMuxUnit = 4;  // lines
        settings.bFiller = 0xEE;
        pages.SetSettings(settings);
        pages.LoadBatch(1);
        // 100 dpi gray: 200 pixels a line, 150 lines: 37 whole units and two lines.
        SetWindow(ScanParams(scanmode::kGray, 8, 100, 4));
        // One block large enough for the whole stream, so that its layout can be checked in a
        // single piece.
        const SideRead read = ReadToEnd(1 << 20);
        EXPECT_EQ(read.code, KQ_ERR_END_OF_PAGE);
        const std::vector<uint8_t> front = ReferenceBytes(1, SheetSide::Front);
        const std::vector<uint8_t> rear = ReferenceBytes(1, SheetSide::Rear);
        ASSERT_EQ(front.size(), 150u * 200);
        // In numbers: the unit is 800 bytes, whole is 37 x 800 = 29600 and tail is 400. In mode 3
        // the gap is therefore 400 bytes too, and the stream is 60400 bytes long instead of 60000.
        const size_t unit = 4 * 200, whole = front.size() / unit * unit, tail = front.size() - whole;
        std::vector<uint8_t> stream;
        for (size_t at = 0; at < whole; at += unit) {
            stream.insert(stream.end(), front.begin() + at, front.begin() + at + unit);
            stream.insert(stream.end(), rear.begin() + at, rear.begin() + at + unit);
        }
        stream.insert(stream.end(), front.begin() + whole, front.end());
        if (mode == 3) stream.insert(stream.end(), unit - tail, 0xEE);
        stream.insert(stream.end(), rear.begin() + whole, rear.end());
        ASSERT_EQ(read.last.size(), size_t{1} << 20);
        // Compared with the full block, not with read.bytes: in mode 3 the valid count is shorter
        // than the stream by the gap, so read.bytes stops 400 bytes before the end of the rear.
        EXPECT_TRUE(std::equal(stream.begin(), stream.end(), read.last.begin()));
        EXPECT_EQ(read.bytes.size(), front.size() + rear.size()) << "the valid bytes leave out the gap";
        EXPECT_EQ(pages.SheetsDone(), 1u);
    }
}

// --- Duplex transfer modes -------------------------------------------------

class DuplexModeTest : public PageSourceTest {
protected:
    // Loads a new batch of two sheets on every call, so a test can run several modes in a loop and
    // find the counters at zero each time.
    void Start(uint8_t mode, uint32_t scanMode = scanmode::kGray, uint8_t bitsPerPixel = 8)
    {
        PageSourceSettings settings;
        settings.bDuplexTransferMode = mode;
        pages.SetSettings(settings);
        pages.LoadBatch(2);
        SetWindow(ScanParams(scanMode, bitsPerPixel, 100, 4));
        ASSERT_TRUE(io->ReserveUnit(0));
    }
    void ExpectSheet(const DuplexSheet &r, uint32_t page)
    {
        EXPECT_EQ(r.front, ReferenceBytes(page, SheetSide::Front));
        EXPECT_EQ(r.rear, ReferenceBytes(page, SheetSide::Rear));
        // Guards the two checks above: with equal sides, a swap of front and rear would go
        // unnoticed.
        EXPECT_NE(r.front, r.rear);
    }
};

TEST_F(DuplexModeTest, TwoBuffersCarryFrontAndRearBlockByBlock)
{
    Start(0);
    DuplexSheet r = ReadBothBuffers(*io, 7000);
    // One code for the pair: the 30000 bytes of each side end together in the fifth pair of reads,
    // and the sheet is done with it.
    EXPECT_THAT(r.codes, ::testing::ElementsAre(KQ_ERR_END_OF_PAGE));
    ExpectSheet(r, 1);
    EXPECT_EQ(pages.SheetsDone(), 1u);
    DuplexSheet second = ReadBothBuffers(*io, 7000);
    ExpectSheet(second, 2);
    EXPECT_FALSE(pages.PaperPresent());
}

// Each sheet gives two ends of page here, and only the second finishes it. Mode 4 has a release
// between the sides, which must lead to the rear and not to the next sheet; in mode 5 the rear
// follows directly.
TEST_F(DuplexModeTest, PageStepModesSendTheWholeFrontThenTheWholeRear)
{
    for (uint8_t mode : {4, 5}) {
        Start(mode);
        DuplexSheet r;
        SideRead front = ReadToEnd(7000);
        EXPECT_EQ(front.code, KQ_ERR_END_OF_PAGE);
        EXPECT_EQ(pages.SheetsDone(), 0u);
        EXPECT_EQ(PaperByte(), 1);  // the sheet is still in the scanner
        if (mode == 4) {
            ASSERT_TRUE(io->ReleaseUnit(0));
        }
        SideRead rear = ReadToEnd(7000);
        EXPECT_EQ(rear.code, KQ_ERR_END_OF_PAGE);
        r.front = front.bytes;
        r.rear = rear.bytes;
        ExpectSheet(r, 1);
        EXPECT_EQ(pages.SheetsDone(), 1u) << "mode " << int(mode);
    }
}

TEST_F(DuplexModeTest, EndOfFileModeEndsEachSideWithAFileThenTheSheetWithAPage)
{
    Start(6);
    DuplexSheet r;
    SideRead front = ReadToEnd(7000);
    SideRead rear = ReadToEnd(7000);
    EXPECT_EQ(front.code, KQ_ERR_END_OF_FILE);
    EXPECT_EQ(rear.code, KQ_ERR_END_OF_FILE);
    EXPECT_EQ(io->dwImageHeight, 150u);
    r.front = front.bytes;
    r.rear = rear.bytes;
    ExpectSheet(r, 1);
    EXPECT_EQ(pages.SheetsDone(), 0u);
    // A third read is needed to finish the sheet: it brings no image bytes, only filler and the
    // end of page. Until then SheetsDone stays at 0 although both sides have been delivered.
    Block closing = ReadFront(7000);
    EXPECT_EQ(closing.code, KQ_ERR_END_OF_PAGE);
    EXPECT_EQ(closing.got, 0u);
    EXPECT_THAT(closing.data, ::testing::Each(kFiller));
    EXPECT_EQ(pages.SheetsDone(), 1u);
}

TEST_F(DuplexModeTest, TrelixAlternatesWhileBothSidesRunThenSendsTheRest)
{
    // Device JPEG: the two sides differ in length.
    Start(7, scanmode::kColorJpeg3, 24);
    DuplexSheet r = ReadInTurn(*io, 2000);
    // Two codes, unlike the two-buffer mode, because each side ends in a read of its own.
    EXPECT_THAT(r.codes, ::testing::ElementsAre(KQ_ERR_END_OF_PAGE, KQ_ERR_END_OF_PAGE));
    ExpectSheet(r, 1);
    // Makes sure the case is a real one: with sides of unequal length, one still has data to send
    // after the other has ended.
    EXPECT_NE(r.front.size(), r.rear.size());
    EXPECT_EQ(pages.SheetsDone(), 1u);
    DuplexSheet second = ReadInTurn(*io, 2000);
    ExpectSheet(second, 2);
}
