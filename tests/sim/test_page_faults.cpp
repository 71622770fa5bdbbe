// End conditions and faults placed in the pages by the fault script: each
// fires on the read, release or media check the script names, with the
// valid bytes in the sense record, and leaves the side, the sheet and the
// tray as the condition says.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

#include "driver/models/ScanMode.h"
#include "tests/sim/page_fixture.h"

using namespace kqsim;

namespace {

// Gray at 150 dots per inch, 2 x 1.5 inches: 300 x 225 = 67500 bytes a side,
// read in blocks of 1000; the last block carries 500.
constexpr uint32_t kBlock = 1000;
constexpr uint32_t kSideBytes = 67500;

enum class After {
    SideGoesOn,  // reading on gives the rest of the side
    SideEnded,   // the side (and the sheet) ended there
    SheetGone,   // the sheet left the scanner; the next read is the next sheet
    TrayEmpty,   // and no paper is left
};

struct FaultCase {
    const char *name;
    SenseCondition condition;
    uint32_t page;
    uint64_t at;  // byte of the page's front, or kSideEnd
    bool deferMultifeed;
    long code;       // the IO object's code for the read that carries it
    uint32_t got;    // the size that read reports
    uint32_t valid;  // the sense record's valid bytes
    After after;
    friend void PrintTo(const FaultCase &c, std::ostream *os) { *os << c.name; }
};

const FaultCase kFaults[] = {
    {"EndOfPageEarly", EndOfPage(0), 1, 2500, true, KQ_ERR_END_OF_PAGE, 500, 500, After::SideEnded},
    {"EosMarkAtTheEnd", EndOfScanMark(0), 1, kSideEnd, true, KQ_ERR_EOS_MARK, 500, 500, After::SideEnded},
    {"BlankPageAtTheEnd", BlankPage(), 1, kSideEnd, true, KQ_ERR_BLANK_PAGE, 0, 500, After::SideEnded},
    {"EndOfPageWithMultiFeed", EndOfPageMultiFeed(0), 1, kSideEnd, true, KQ_ERR_EOP_MULTIFEED, 500, 500,
     After::SideEnded},
    {"EndOfPageWithMultiFeedAsError", EndOfPageMultiFeed(0), 1, kSideEnd, false, KQ_ERR_EOP_MULTIFEED, 0, 500,
     After::SideEnded},
    {"MultiFeedDeferred", MultiFeed(), 1, 2500, true, KQ_ERR_MULTIFEED, kBlock, kBlock, After::SideGoesOn},
    {"MultiFeedAsError", MultiFeed(), 1, 2500, false, KQ_ERR_MULTIFEED, 0, kBlock, After::SideGoesOn},
    {"Skew", Skew(), 1, 2500, true, KQ_ERR_SKEW, 0, kBlock, After::SideGoesOn},
    {"EndOfFileSplitsThePage", EndOfFile(0), 1, 2500, true, KQ_ERR_END_OF_FILE, 500, 500, After::SideGoesOn},
    {"PaperJam", PaperJam(), 1, 2500, true, KQ_ERR_PAPER_JAM, 0, 500, After::SheetGone},
    {"CoverOpen", CoverOpen(), 1, 0, true, KQ_ERR_ADF_COVER_OPEN, 0, 0, After::SheetGone},
    {"HardwareCancel", HardwareCancel(), 1, 2500, true, KQ_ERR_READ_ABORT, 0, 500, After::SheetGone},
    {"NoPaperMidBatch", NoPaper(), 2, 0, true, KQ_ERR_NO_PAPER, 0, 0, After::TrayEmpty},
};

std::vector<uint8_t> Slice(const std::vector<uint8_t> &b, uint64_t from, uint64_t to)
{
    return std::vector<uint8_t>(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(to));
}

}  // namespace

class PageFaultTest : public PageSourceTest, public ::testing::WithParamInterface<FaultCase> {
protected:
    void StartBatch(bool defer)
    {
        pages.LoadBatch(3);
        SCANPARAMETER_UNION p = ScanParams(scanmode::kGray, 8, 150);
        if (!defer) p.ExtParam0 = 2 << 4;  // stop on a multi-feed: the window asks for no deferral
        SetWindow(p);
        ASSERT_EQ(io->bDeferMultifeed, defer ? 1 : 0);
    }
};

TEST_P(PageFaultTest, FiresOnTheReadThatCarriesItsByte)
{
    const FaultCase &c = GetParam();
    StartBatch(c.deferMultifeed);
    pages.AddFault({FaultTrigger::OnPage(c.page, SheetSide::Front, c.at), FaultAction::Report(c.condition)});
    if (c.page == 2) {
        ASSERT_EQ(ReadToEnd(kBlock).code, KQ_ERR_END_OF_PAGE);
    }

    std::vector<uint8_t> delivered;
    Block b;
    do {
        b = ReadFront(kBlock);
        delivered.insert(delivered.end(), b.data.begin(), b.data.begin() + b.got);
    } while (b.ok);
    const uint64_t from = c.at == kSideEnd ? kSideBytes - kSideBytes % kBlock : c.at / kBlock * kBlock;
    EXPECT_EQ(b.code, c.code);
    EXPECT_EQ(b.got, c.got);
    EXPECT_EQ(io->dwSenseInfo, c.valid);
    EXPECT_EQ(delivered.size(), from + c.got);
    const std::vector<uint8_t> ref = ReferenceBytes(c.page, SheetSide::Front);
    EXPECT_EQ(delivered, Slice(ref, 0, delivered.size()));
    // The valid bytes of the phase are the side's, the rest filler.
    EXPECT_EQ(Slice(b.data, 0, c.valid), Slice(ref, from, from + c.valid));

    switch (c.after) {
    case After::SideGoesOn: {
        if (c.condition.bAscq == EndOfFile(0).bAscq) {
            // The file so far: 2500 bytes, 8 whole lines.
            EXPECT_EQ(io->dwImageSize, 2500u);
            EXPECT_EQ(io->dwImageHeight, 8u);
        }
        if (b.got == 0) delivered.insert(delivered.end(), b.data.begin(), b.data.begin() + c.valid);
        SideRead rest = ReadToEnd(kBlock);
        EXPECT_EQ(rest.code, KQ_ERR_END_OF_PAGE);
        delivered.insert(delivered.end(), rest.bytes.begin(), rest.bytes.end());
        EXPECT_EQ(delivered, ref);
        break;
    }
    case After::SideEnded: {
        EXPECT_EQ(pages.SheetsDone(), 1u);
        std::vector<ScannedSide> sides = pages.ScannedSides();
        ASSERT_EQ(sides.size(), 1u);
        EXPECT_TRUE(sides[0].blEnded);
        EXPECT_EQ(sides[0].end.bAscq, c.condition.bAscq);
        EXPECT_EQ(sides[0].qwBytesSent, from + c.valid);
        break;
    }
    case After::SheetGone: {
        EXPECT_EQ(pages.SheetsDone(), 0u);
        EXPECT_EQ(PaperByte(), 1);
        Block next = ReadFront(kBlock);
        EXPECT_EQ(next.data, Slice(ReferenceBytes(2, SheetSide::Front), 0, kBlock));
        break;
    }
    case After::TrayEmpty:
        EXPECT_EQ(pages.SheetsLeft(), 0u);
        EXPECT_EQ(PaperByte(), 0);
        EXPECT_EQ(ReadFront(kBlock).code, KQ_ERR_NO_PAPER);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Conditions, PageFaultTest, ::testing::ValuesIn(kFaults), CaseName());

// The middle of a side is half of its bytes, whatever the window made of
// it: a fault there hits the page, not its first or last read.
TEST_F(PageSourceTest, AFaultInTheMiddleFiresHalfWayThroughTheSide)
{
    pages.LoadBatch(2);
    SetWindow(ScanParams(scanmode::kGray, 8, 150));
    pages.AddFault({FaultTrigger::MidPage(1, SheetSide::Front), FaultAction::Report(PaperJam())});
    uint64_t delivered = 0;
    Block b;
    do {
        b = ReadFront(kBlock);
        delivered += b.ok ? b.got : 0;
    } while (b.ok);
    EXPECT_EQ(b.code, KQ_ERR_PAPER_JAM);
    EXPECT_EQ(delivered + io->dwSenseInfo, kSideBytes / 2);
    EXPECT_EQ(io->dwSenseInfo, kSideBytes / 2 % kBlock);
}

TEST_F(PageSourceTest, FaultsFireOnTheirSideAndPageOnly)
{
    pages.LoadBatch(2);
    SetWindow(ScanParams(scanmode::kGray, 8, 150, 4));  // both sides, two buffers
    pages.AddFault({FaultTrigger::OnPage(2, SheetSide::Rear, 2500), FaultAction::Report(PaperJam())});
    std::vector<uint8_t> f(kBlock), r(kBlock);
    uint32_t got = 0;
    for (int sheet = 1; sheet <= 2; ++sheet) {
        int reads = 0;
        while (io->ReadImage(nullptr, f.data(), r.data(), kBlock, 0, &got)) ++reads;
        if (sheet == 1) {
            EXPECT_EQ(io->lErrorCode, KQ_ERR_END_OF_PAGE);
        } else {
            EXPECT_EQ(io->lErrorCode, KQ_ERR_PAPER_JAM);
            EXPECT_EQ(reads, 2);  // the third pair: front read, rear jammed
            EXPECT_EQ(io->dwSenseInfo, 500u);
        }
    }
}

TEST_F(PageSourceTest, FailedFrontReadOfAPairDropsItsRearBlock)
{
    PageSourceSettings settings;
    settings.bDuplexTransferMode = 0;
    pages.SetSettings(settings);
    pages.LoadBatch(1);
    SetWindow(ScanParams(scanmode::kGray, 8, 150, 4));
    pages.AddFault({FaultTrigger::OnPage(1, SheetSide::Front, 2500), FaultAction::Report(Skew())});
    DuplexSheet before = ReadBothBuffers(*io, kBlock);
    EXPECT_EQ(before.codes, std::vector<long>{KQ_ERR_SKEW});
    EXPECT_EQ(before.front.size(), 2000u);
    // The reads go on in pairs; the rear of the skewed block is gone.
    DuplexSheet after = ReadBothBuffers(*io, kBlock);
    EXPECT_EQ(after.codes, std::vector<long>{KQ_ERR_END_OF_PAGE});
    std::vector<uint8_t> front = ReferenceBytes(1, SheetSide::Front);
    std::vector<uint8_t> rear = ReferenceBytes(1, SheetSide::Rear);
    EXPECT_EQ(after.front, Slice(front, 3000, kSideBytes));
    EXPECT_EQ(after.rear, Slice(rear, 3000, kSideBytes));
    EXPECT_EQ(pages.SheetsDone(), 1u);
}

// --- Faults the model carries out -----------------------------------------

struct ReplyCase {
    const char *name;
    FaultAction action;
    bool answered;       // the device answered the read
    long code;           // 0: the read succeeds
    uint64_t sentAfter;  // bytes of the side gone out after it
    friend void PrintTo(const ReplyCase &c, std::ostream *os) { *os << c.name; }
};

const ReplyCase kReplies[] = {
    {"DroppedConnection", FaultAction::Of(FaultKind::DropConnection), false, KQ_ERR_SYSTEM, 2000},
    {"UndefinedStatus", FaultAction::Status(0x08), true, KQ_ERR_SYSTEM, 3000},
    {"Delay", FaultAction::Pause(20), true, 0, 3000},
};

class ReplyFaultTest : public PageSourceTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ReplyFaultTest, HitsTheReadThatCarriesItsByte)
{
    const ReplyCase &c = GetParam();
    pages.LoadBatch(1);
    SetWindow(ScanParams(scanmode::kGray, 8, 150));
    pages.AddFault({FaultTrigger::OnPage(1, SheetSide::Front, 2500), c.action});
    EXPECT_TRUE(ReadFront(kBlock).ok);
    EXPECT_TRUE(ReadFront(kBlock).ok);
    Block hit = ReadFront(kBlock);
    EXPECT_EQ(hit.code, c.code);
    std::vector<TranscriptEntry> t = Transcript();
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t.back().blAnswered, c.answered);
    EXPECT_TRUE(t.back().injected.has_value());
    EXPECT_EQ(pages.ScannedSides().at(0).qwBytesSent, c.sentAfter);
}

INSTANTIATE_TEST_SUITE_P(Replies, ReplyFaultTest, ::testing::ValuesIn(kReplies), CaseName());

// --- After a side: the release and the media check ------------------------

TEST_F(PageSourceTest, ReleaseAndMediaCheckReportWhatTheScriptPutAfterASide)
{
    pages.LoadBatch(3);
    SetWindow(ScanParams(scanmode::kGray, 8, 150));
    pages.AddFault({FaultTrigger::OnReleaseAfter(1, SheetSide::Front), FaultAction::Report(MultiFeed())});
    pages.AddFault({FaultTrigger::OnMediaCheckAfter(1, SheetSide::Front), FaultAction::Report(Skew())});
    // Given to the model, a page fault goes to the page source too.
    model.AddFault({FaultTrigger::OnReleaseAfter(2, SheetSide::Front), FaultAction::Report(PaperJam())});

    EXPECT_TRUE(io->ReleaseUnit(0)) << "nothing ended yet";
    ASSERT_EQ(ReadToEnd(kBlock).code, KQ_ERR_END_OF_PAGE);
    EXPECT_FALSE(io->ReleaseUnit(0));
    EXPECT_EQ(io->lErrorCode, KQ_ERR_MULTIFEED);
    uint8_t status[5] = {};
    EXPECT_FALSE(io->MediaCheck(status, sizeof status, 0));
    EXPECT_EQ(io->lErrorCode, KQ_ERR_SKEW);
    EXPECT_EQ(status[4], 1) << "the paper status comes with the condition";
    EXPECT_TRUE(io->ReleaseUnit(0)) << "each fires once";
    EXPECT_EQ(PaperByte(), 1);

    ASSERT_EQ(ReadToEnd(kBlock).code, KQ_ERR_END_OF_PAGE);
    EXPECT_FALSE(io->ReleaseUnit(0));
    EXPECT_EQ(io->lErrorCode, KQ_ERR_PAPER_JAM);

    // Clearing the model's faults clears the page source's too.
    model.AddFault({FaultTrigger::OnPage(3, SheetSide::Front, 0), FaultAction::Report(PaperJam())});
    model.ClearFaults();
    // A fault the model carries out, after the third page: the link drops.
    model.AddFault({FaultTrigger::OnReleaseAfter(3, SheetSide::Front), FaultAction::Of(FaultKind::DropConnection)});
    ASSERT_EQ(ReadToEnd(kBlock).code, KQ_ERR_END_OF_PAGE);
    EXPECT_FALSE(io->ReleaseUnit(0));
    EXPECT_EQ(io->lErrorCode, KQ_ERR_SYSTEM);
    EXPECT_FALSE(Transcript().back().blAnswered);
}
