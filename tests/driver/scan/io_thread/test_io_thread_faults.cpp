// The end conditions and faults of a page, each on the second of three
// sheets: the code each page's KQStopScan gives, what the pages hold, and a
// job that always drains.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/driver/scan/io_thread/scan_fixture.h"

using namespace kqsim;

namespace {

// Where the application learns a page's code: a callback of the page
// carries it; only the page's KQStopScan gives it (the device reported it at
// the release of the unit, after the page's last call); or, a message that
// KQStopScan does not give, only the record's last message holds it.
enum class CodeIn : uint8_t { Calls, Stop, LastMessage };

// A fault on the second of three sheets, and what each page's KQStopScan
// gives; the job ends after the last page listed unless it reads on.
struct FaultCase {
    const char *name;
    Fault fault;
    uint32_t dwExtParam0;  // multi-feed and skew as messages or errors
    std::vector<long> stops;
    bool blJobGoesOn;   // the third sheet is scanned too
    long lCodeOfPage2;  // the second page's code, where codeIn says it shows
    CodeIn codeIn = CodeIn::Calls;
    const Device_Features *features = nullptr;
    bool blUnitReleased = true;   // a dropped connection leaves the device as it was
    uint32_t dwSheet2Length = 0;  // 1/300 inch; 0: as long as the window
};

Fault OnSheet2(uint64_t at, const SenseCondition &c)
{
    return {FaultTrigger::OnPage(2, SheetSide::Front, at), FaultAction::Report(c)};
}

Fault AtReleaseOfSheet2(const SenseCondition &c)
{
    return {FaultTrigger::OnReleaseAfter(2, SheetSide::Front), FaultAction::Report(c)};
}

constexpr uint32_t kMultiFeedStops = 0x20;  // a multi-feed is an error
constexpr uint32_t kSkewMessage = 0x40;     // a skew is a message
// Feature 34: the device reports a multi-feed again at the release of the
// unit, so the IO thread forwards it to the page's release-unit packet.
const Device_Features kMultiFeedAtRelease[] = {34, 0};

const FaultCase kFaultCases[] = {
    {"PaperJam", OnSheet2(5000, PaperJam()), 0, {0, KQ_ERR_PAPER_JAM}, false, KQ_ERR_PAPER_JAM},
    {"CoverOpen", OnSheet2(5000, CoverOpen()), 0, {0, KQ_ERR_ADF_COVER_OPEN}, false, KQ_ERR_ADF_COVER_OPEN},
    {"HardwareCancel", OnSheet2(5000, HardwareCancel()), 0, {0, KQ_ERR_READ_ABORT}, false, KQ_ERR_READ_ABORT},
    {"NoPaperMidBatch", OnSheet2(0, NoPaper()), 0, {0, KQ_ERR_NO_PAPER}, false, KQ_ERR_NO_PAPER},
    {"MultiFeedAsError", OnSheet2(5000, MultiFeed()), kMultiFeedStops, {0, KQ_ERR_MULTIFEED}, false, KQ_ERR_MULTIFEED},
    // The message goes with the page's next block; the page stops well.
    {"MultiFeedAsMessage", OnSheet2(5000, MultiFeed()), 0, {0, 0, 0}, true, KQ_ERR_MULTIFEED},
    // Forwarded to the release of the unit, the page's stop reports it.
    {"MultiFeedAsMessageAtRelease",
     OnSheet2(5000, MultiFeed()),
     0,
     {0, KQ_ERR_MULTIFEED, 0},
     true,
     KQ_ERR_MULTIFEED,
     CodeIn::Stop,
     kMultiFeedAtRelease},
    {"EndOfPageMultiFeedAsError",
     OnSheet2(kSideEnd, EndOfPageMultiFeed(0)),
     kMultiFeedStops,
     {0, KQ_ERR_MULTIFEED},
     false,
     KQ_ERR_MULTIFEED},
    // The device ends a short sheet early: nothing after its end is read
    // into the page.
    {"ShortSheetEndOfPageMultiFeedAsError",
     OnSheet2(kSideEnd, EndOfPageMultiFeed(0)),
     kMultiFeedStops,
     {0, KQ_ERR_MULTIFEED},
     false,
     KQ_ERR_MULTIFEED,
     CodeIn::Calls,
     nullptr,
     true,
     1500},
    {"EndOfPageMultiFeedAsMessage", OnSheet2(kSideEnd, EndOfPageMultiFeed(0)), 0, {0, 0, 0}, true, KQ_ERR_MULTIFEED},
    {"EndOfPageMultiFeedAsMessageAtRelease",
     OnSheet2(kSideEnd, EndOfPageMultiFeed(0)),
     0,
     {0, KQ_ERR_MULTIFEED, 0},
     true,
     KQ_ERR_MULTIFEED,
     CodeIn::Stop,
     kMultiFeedAtRelease},
    {"SkewAsError", OnSheet2(5000, Skew()), 0, {0, KQ_ERR_SKEW}, false, KQ_ERR_SKEW},
    {"SkewAsMessage", OnSheet2(5000, Skew()), kSkewMessage, {0, 0, 0}, true, KQ_ERR_SKEW},
    // The page is exactly as long as asked: its end mark, and the message
    // on it, come after its last byte and still reach its last call.
    {"BlankPage", OnSheet2(kSideEnd, BlankPage()), 0, {0, 0, 0}, true, KQ_ERR_BLANK_PAGE},
    {"EosMark", OnSheet2(kSideEnd, EndOfScanMark(0)), 0, {0, 0, 0}, true, KQ_ERR_EOS_MARK},
    // Conditions the device reports at the release of the unit.
    {"MultiFeedAtReleaseAsMessage",
     AtReleaseOfSheet2(MultiFeed()),
     0,
     {0, KQ_ERR_MULTIFEED, 0},
     true,
     KQ_ERR_MULTIFEED,
     CodeIn::Stop},
    {"MultiFeedAtReleaseAsError",
     AtReleaseOfSheet2(MultiFeed()),
     kMultiFeedStops,
     {0, KQ_ERR_MULTIFEED},
     false,
     KQ_ERR_MULTIFEED,
     CodeIn::Stop},
    // A skew is no multi-feed: its message fails no stop.
    {"SkewAtReleaseAsMessage",
     AtReleaseOfSheet2(Skew()),
     kSkewMessage,
     {0, 0, 0},
     true,
     KQ_ERR_SKEW,
     CodeIn::LastMessage},
    {"SkewAtReleaseAsError", AtReleaseOfSheet2(Skew()), 0, {0, KQ_ERR_SKEW}, false, KQ_ERR_SKEW, CodeIn::Stop},
    // A multi-feed the media check after the first sheet reports goes, as
    // a message, with the next page.
    {"MultiFeedAtMediaCheckAsMessage",
     {FaultTrigger::OnMediaCheckAfter(1, SheetSide::Front), FaultAction::Report(MultiFeed())},
     0,
     {0, 0, 0},
     true,
     KQ_ERR_MULTIFEED},
    {"DroppedConnection",
     {FaultTrigger::OnPage(2, SheetSide::Front, 5000), FaultAction::Of(FaultKind::DropConnection)},
     0,
     {0, KQ_ERR_SYSTEM},
     false,
     KQ_ERR_SYSTEM,
     CodeIn::Calls,
     nullptr,
     false},
};

void PrintTo(const FaultCase &c, std::ostream *os) { *os << c.name; }

class FaultScan : public ScanCaseTest<FaultCase> {};

TEST_P(FaultScan, EachPageGetsItsCodeAndTheJobDrains)
{
    const FaultCase &c = TheCase();
    SCANPARAMETER_UNION request = SmallRequest();
    request.ExtParam0 = c.dwExtParam0;
    request.Length = 3000;  // ten inches: a page takes several reads
    request.LineNum = 1000;
    OpenScanner(CapableDevice(), request, {}, c.features);
    PaperSheet second;
    second.dwLength = c.dwSheet2Length;
    Pages().LoadSheets({PaperSheet{}, second, PaperSheet{}});
    Pages().AddFault(c.fault);
    std::vector<DeliveredPage> pages = ScanBatch(1000, 2);
    const long lastMessageAfterPage2 = Item()->lLastMessage;
    if (pages.size() == 2 && Item()->blJobRunning != 0) {
        const std::vector<DeliveredPage> rest = ScanBatch(1000);
        pages.insert(pages.end(), rest.begin(), rest.end());
    }
    std::vector<long> stops;
    for (const DeliveredPage &p : pages) {
        EXPECT_EQ(p.lStart, 0);
        stops.push_back(p.lStop);
    }
    EXPECT_EQ(stops, c.stops);
    ASSERT_GE(pages.size(), 2u);
    EXPECT_EQ(pages[0].bytes, Rendered(1, SheetSide::Front));
    switch (c.codeIn) {
    case CodeIn::Calls: EXPECT_TRUE(pages[1].AnyCallHas(c.lCodeOfPage2)) << "a callback of the page carries it"; break;
    case CodeIn::Stop:
        EXPECT_EQ(pages[1].lStop, c.lCodeOfPage2);
        EXPECT_FALSE(pages[1].AnyCallHas(c.lCodeOfPage2)) << "it came after the page's last call";
        break;
    case CodeIn::LastMessage:
        EXPECT_FALSE(pages[1].AnyCallHas(c.lCodeOfPage2));
        EXPECT_EQ(lastMessageAfterPage2, c.lCodeOfPage2);
        break;
    }
    if (c.blJobGoesOn) {
        EXPECT_EQ(pages.back().bytes, Rendered(3, SheetSide::Front));
    }
    // A job that ends with the second sheet never feeds the third (a
    // dropped connection leaves the device's count behind).
    if (c.blUnitReleased) {
        EXPECT_EQ(Pages().SheetsFed(), c.blJobGoesOn ? 3u : 2u);
    }
    EXPECT_TRUE(NothingLeftOfTheJob());
    EXPECT_EQ(Model().IsReserved(), !c.blUnitReleased);
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultScan, KQ_FRONTS_AND(kFaultCases), FrontName());

}  // namespace
