// Two-sided continuous scans in every duplex transfer mode that allows them
// (all but the page-step modes 4 and 5): the device sends the sheets as one
// stream and
// the IO thread reads it in a single loop, while the application takes the
// pages one KQStartScan at a time, front and rear in turn. Each side's
// pages equal the simulator's render; the job ends at its page count and
// on an empty feeder; a stop after the first page ends it with the cancel
// code and feeds no further sheet.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "driver/models/lines/HolvekModels.h"
#include "tests/e2e/scan_fixture.h"

namespace {

constexpr uint16_t kContinuous = 0x4;

// The live model, whose two-sided continuous jobs are not interleaved
// (feature 44): the rear pipe stands beside the front one as in a batch.
const Device_Features kNotInterleavedFeatures[] = {9,  8,  19, 12, 60, 10, 25, 29,
                                                   15, 61, 66, 63, 64, 28, 44, kFeatureListEnd};
class NotInterleavedModel : public CRavusk_DynamicRes {
public:
    NotInterleavedModel() : CRavusk_DynamicRes(kNotInterleavedFeatures) {}
    static CScanner *Create() { return new NotInterleavedModel; }
};

// The live model marking page ends in the Q7 style (feature 22).
const Device_Features kQ7Features[] = {9, 8, 19, 12, 60, 10, 25, 29, 15, 61, 66, 63, 64, 28, 22, kFeatureListEnd};
class Q7Model : public CRavusk_DynamicRes {
public:
    Q7Model() : CRavusk_DynamicRes(kQ7Features) {}
    static CScanner *Create() { return new Q7Model; }
};

struct ContinuousCase {
    const char *name;
    uint8_t bMode;
    ScanKind kind;
    bool blFeature44;
    unsigned long block;  // 0: whole pages
    uint32_t dwJobPages;  // 0: to the end of the feeder
};

const ContinuousCase kCases[] = {
    {"Mode0GrayBlocks", 0, ScanKind::Gray, false, 7000, 0},
    {"Mode0ColorWholePages", 0, ScanKind::Color, false, 0, 0},
    {"Mode0GrayNotInterleaved", 0, ScanKind::Gray, true, 7000, 0},
    {"Mode0ColorNotInterleavedWhole", 0, ScanKind::Color, true, 0, 0},
    {"Mode0JobPages", 0, ScanKind::Gray, false, 7000, 4},
    {"Mode0JobPagesNotInterleaved", 0, ScanKind::Color, true, 0, 2},
    // Each side with packets of its own in its own pipe.
    {"Mode6GrayBlocks", 6, ScanKind::Gray, false, 7000, 0},
    {"Mode6ColorNotInterleavedWhole", 6, ScanKind::Color, true, 0, 0},
    {"Mode6JobPages", 6, ScanKind::Gray, false, 0, 4},
    {"Mode7GrayBlocks", 7, ScanKind::Gray, false, 7000, 0},
    {"Mode7ColorWholePages", 7, ScanKind::Color, false, 0, 0},
    {"Mode7GrayNotInterleaved", 7, ScanKind::Gray, true, 7000, 0},
    {"Mode7JobPages", 7, ScanKind::Color, false, 7000, 2},
    // Interleaved: the de-duplex thread splits the stream.
    {"Mode1GrayBlocks", 1, ScanKind::Gray, false, 7000, 0},
    {"Mode2ColorWholePages", 2, ScanKind::Color, false, 0, 0},
    {"Mode3GrayNotInterleaved", 3, ScanKind::Gray, true, 7000, 0},
    {"Mode1ColorNotInterleavedWhole", 1, ScanKind::Color, true, 0, 0},
    {"Mode1ColorJobPages", 1, ScanKind::Color, false, 0, 4},
    {"Mode2GrayNotInterleavedJobPages", 2, ScanKind::Gray, true, 7000, 2},
    {"Mode3ColorWholePages", 3, ScanKind::Color, false, 0, 0},
    {"Mode3GrayJobPages", 3, ScanKind::Gray, false, 7000, 4},
};

void PrintTo(const ContinuousCase &c, std::ostream *os) { *os << c.name; }

class ContinuousDuplexTest : public ScanTest, public ::testing::WithParamInterface<ContinuousCase> {
protected:
    void Start(const ContinuousCase &c, uint32_t sheets, uint32_t lines = 400)
    {
        if (c.blFeature44) UseModel(NotInterleavedModel::Create);
        FeederSetup feeder;
        feeder.transfer = Transfer::RawByProfile;
        feeder.bDuplexMode = c.bMode;
        feeder.dwSheets = sheets;
        feeder.blStream = true;
        StartScanner(feeder);
        PageRequest request;
        request.kind = c.kind;
        request.blDuplex = true;
        request.dwJobPages = c.dwJobPages;
        request.dwLines = lines;
        SCANPARAMETER_UNION p = MakeRequest(request);
        p.CtrlMode |= kContinuous;
        pageBytes = uint64_t{p.BytesPerLine} * p.LineNum;
        SetRecord(p);
    }
    uint64_t pageBytes = 0;
};

TEST_P(ContinuousDuplexTest, EverySideArrivesAsRenderedAndTheJobEndsByItself)
{
    const ContinuousCase &c = GetParam();
    constexpr uint32_t kSheets = 3;
    Start(c, kSheets);
    std::vector<ScannedPage> got = ScanJob(c.block, 2 * kSheets + 2);
    const uint32_t expected = c.dwJobPages != 0 ? c.dwJobPages : 2 * kSheets;
    ASSERT_EQ(got.size(), expected);
    EXPECT_FALSE(JobRunning());
    for (uint32_t n = 1; n <= got.size(); ++n) {
        const ScannedPage &page = got[n - 1];
        SCOPED_TRACE("page " + std::to_string(n) + ", calls:\n" + DescribeCalls(page.calls));
        EXPECT_EQ(page.lStopResult, 0);
        ASSERT_FALSE(page.calls.empty());
        EXPECT_TRUE(page.calls.back().Has(KQ_ERR_END_OF_PAGE));
        EXPECT_EQ(page.data.size(), pageBytes);
        std::optional<kqsim::SideImage> side = Reference(n);
        ASSERT_TRUE(side.has_value());
        ExpectSameAsRendered(page, *side, n);
    }
    EXPECT_EQ(pages->SheetsDone(), expected / 2);
    // A stream's next sheet begins in the block its last one ended in: at
    // the job's page count that one is in the scanner, and no other. Mode 3
    // ends each sheet on a whole block of its own, so none is.
    const bool nextStarted = c.dwJobPages != 0 && c.bMode != 3;
    EXPECT_EQ(pages->SheetsFed(), expected / 2 + (nextStarted ? 1 : 0));
}

INSTANTIATE_TEST_SUITE_P(Cases, ContinuousDuplexTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ContinuousCase> &i) { return std::string(i.param.name); });

// A stop after the first page: the stream is being read (the device holds
// the second sheet), the job ends with the cancel code and the third sheet
// is never fed; no pipeline thread is left.
class ContinuousDuplexStopTest : public ContinuousDuplexTest {};

TEST_P(ContinuousDuplexStopTest, StopAfterTheFirstPageFeedsNoFurtherSheet)
{
    ContinuousCase c = GetParam();
    Start(c, 4, 1600);
    const size_t baseline = ThreadCount();
    kqsim::Fault hold;
    // Pages of 1600 lines: the second sheet takes several reads after the
    // part the first one's last block carried.
    hold.when = kqsim::FaultTrigger::OnPage(2, kqsim::SheetSide::Front, 200000);
    hold.what = kqsim::FaultAction::Pause(1500);
    pages->AddFault(hold);
    ScannedPage first;
    ASSERT_TRUE(ScanPage(c.block, &first));
    EXPECT_EQ(first.lStopResult, 0);
    std::optional<kqsim::SideImage> side = Reference(1);
    ASSERT_TRUE(side.has_value());
    ExpectSameAsRendered(first, *side, 1);
    EXPECT_EQ(KQStopJob(0, &handle), KQ_ERR_READ_ABORT);
    EXPECT_FALSE(JobRunning());
    EXPECT_EQ(pages->SheetsFed(), 2u);
    EXPECT_LE(ThreadCount(), baseline) << "a pipeline thread outlived the job";
}

const ContinuousCase kStopCases[] = {
    {"Mode0", 0, ScanKind::Gray, false, 7000, 0},
    {"Mode0NotInterleaved", 0, ScanKind::Gray, true, 7000, 0},
    {"Mode6", 6, ScanKind::Gray, false, 7000, 0},
    {"Mode7", 7, ScanKind::Gray, false, 7000, 0},
    {"Mode2", 2, ScanKind::Gray, false, 7000, 0},
    {"Mode1", 1, ScanKind::Gray, false, 7000, 0},
    {"Mode3NotInterleaved", 3, ScanKind::Gray, true, 7000, 0},
    {"Mode6NotInterleaved", 6, ScanKind::Gray, true, 7000, 0},
    {"Mode7NotInterleaved", 7, ScanKind::Gray, true, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, ContinuousDuplexStopTest, ::testing::ValuesIn(kStopCases),
                         [](const ::testing::TestParamInfo<ContinuousCase> &i) { return std::string(i.param.name); });

}  // namespace

namespace {

// A stream of sheets from a device that marks page ends in the Q7 style:
// the rest of the block a page ends in begins the next page, whatever the
// block the previous page ended in. A continuous job sends it on at once;
// a batch job carries it into the next page's first packet.
struct Q7Case {
    const char *name;
    bool blDuplex;
    unsigned long block;
    bool blContinuous;
};

const Q7Case kQ7Cases[] = {
    {"OneSidedBlocks", false, 7000, true},       {"OneSidedWholePages", false, 0, true},
    {"TwoSidedBlocks", true, 7000, true},        {"BatchOneSidedBlocks", false, 7000, false},
    {"BatchTwoSidedWholePages", true, 0, false},
};

void PrintTo(const Q7Case &c, std::ostream *os) { *os << c.name; }

class Q7ContinuousTest : public ScanTest, public ::testing::WithParamInterface<Q7Case> {};

TEST_P(Q7ContinuousTest, EveryPageArrivesAsRendered)
{
    const Q7Case &c = GetParam();
    constexpr uint32_t kSheets = 4;
    UseModel(Q7Model::Create);
    FeederSetup feeder;
    feeder.transfer = Transfer::RawByProfile;
    feeder.dwSheets = kSheets;
    feeder.blStream = true;
    StartScanner(feeder);
    PageRequest request;
    request.blDuplex = c.blDuplex;
    request.dwLines = 410;  // pages that end inside a block, each at another place
    SCANPARAMETER_UNION p = MakeRequest(request);
    if (c.blContinuous) p.CtrlMode |= kContinuous;
    SetRecord(p);
    const uint32_t expected = c.blDuplex ? 2 * kSheets : kSheets;
    std::vector<ScannedPage> got = ScanJob(c.block, expected + 2);
    ASSERT_EQ(got.size(), expected);
    EXPECT_FALSE(JobRunning());
    for (uint32_t n = 1; n <= got.size(); ++n) {
        SCOPED_TRACE("page " + std::to_string(n));
        EXPECT_EQ(got[n - 1].lStopResult, 0);
        EXPECT_EQ(got[n - 1].data.size(), uint64_t{p.BytesPerLine} * p.LineNum);
        std::optional<kqsim::SideImage> side = Reference(n);
        ASSERT_TRUE(side.has_value());
        ExpectSameAsRendered(got[n - 1], *side, n);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Q7ContinuousTest, ::testing::ValuesIn(kQ7Cases),
                         [](const ::testing::TestParamInfo<Q7Case> &i) { return std::string(i.param.name); });

}  // namespace
