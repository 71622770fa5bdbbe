// Real scans through the exported functions, the driver's IO thread
// reading the simulated scanner's pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <string>
#include <vector>

#include "tests/api/scan_fixture.h"

using namespace kqsim;

namespace {

class IOThreadScanTest : public ScanApiTest {};

TEST_P(IOThreadScanTest, SimplexBatchDeliversWhatTheDeviceRendered)
{
    OpenScanner(CapableDevice(), SmallRequest());
    Pages().LoadBatch(3);
    std::vector<DeliveredPage> pages = ScanBatch();
    ASSERT_EQ(pages.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(pages[i].lStart, 0) << i;
        EXPECT_EQ(pages[i].lStop, 0) << i;
        ASSERT_EQ(pages[i].bytes.size(), 100u * 100u) << i;
        EXPECT_EQ(pages[i].bytes, Rendered(i + 1, SheetSide::Front)) << i;
        EXPECT_EQ(pages[i].LastCodes(), std::vector<long>{KQ_ERR_END_OF_PAGE}) << i;
    }
    EXPECT_TRUE(JobGoneAndUnitReleased());
}

INSTANTIATE_TEST_SUITE_P(Fronts, IOThreadScanTest, KQ_FRONTS, FrontName());

// Two-sided scans in each duplex transfer mode the IO thread reads without
// a de-duplex thread: every sheet gives its front page, then its rear page.
struct DuplexCase {
    const char *name;
    uint8_t mode;
};

const DuplexCase kDuplexModes[] = {
    {"TwoBuffers", 0}, {"PageStepRelease", 4}, {"PageStep", 5}, {"EndOfFile", 6}, {"Trelix", 7},
};

void PrintTo(const DuplexCase &c, std::ostream *os) { *os << c.name; }

class DuplexScan : public ScanCaseTest<DuplexCase> {};

TEST_P(DuplexScan, EverySheetGivesItsFrontThenItsRear)
{
    SimulatedScannerSetup setup = CapableDevice();
    setup.bDuplexMode = TheCase().mode;
    PageSourceSettings settings;
    settings.bDuplexTransferMode = TheCase().mode;
    SCANPARAMETER_UNION request = SmallRequest();
    request.ScanMethod = 4;
    OpenScanner(setup, request, settings);
    Pages().LoadBatch(2);
    std::vector<DeliveredPage> pages = ScanBatch();
    ASSERT_EQ(pages.size(), 4u);
    for (uint32_t i = 0; i < 4; ++i) {
        const SheetPage at = PageOfBatch(i, true);
        EXPECT_EQ(pages[i].lStart, 0) << i;
        EXPECT_EQ(pages[i].lStop, 0) << i;
        ASSERT_EQ(pages[i].bytes.size(), 100u * 100u) << i;
        EXPECT_EQ(pages[i].bytes, Rendered(at.dwSheet, at.side)) << i;
    }
    EXPECT_TRUE(JobGoneAndUnitReleased());
}

INSTANTIATE_TEST_SUITE_P(Modes, DuplexScan, KQ_FRONTS_AND(kDuplexModes), FrontName());

}  // namespace

// A fault on the second of three sheets, and what each page's KQStopScan
// gives; the job ends after the last page listed unless it reads on.
struct FaultCase {
    const char *name;
    Fault fault;
    uint32_t dwExtParam0;  // multi-feed and skew as messages or errors
    std::vector<long> stops;
    bool blJobGoesOn;      // the third sheet is scanned too
    long lCodeOnPage2;     // a code the second page's calls carry (0: none looked for)
    const Device_Features *features = nullptr;
    bool blUnitReleased = true;  // a dropped connection leaves the device as it was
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
    {"PaperJam", OnSheet2(5000, PaperJam()), 0, {0, KQ_ERR_PAPER_JAM}, false, 0},
    {"CoverOpen", OnSheet2(5000, CoverOpen()), 0, {0, KQ_ERR_ADF_COVER_OPEN}, false, 0},
    {"HardwareCancel", OnSheet2(5000, HardwareCancel()), 0, {0, KQ_ERR_READ_ABORT}, false, 0},
    {"NoPaperMidBatch", OnSheet2(0, NoPaper()), 0, {0, KQ_ERR_NO_PAPER}, false, 0},
    {"MultiFeedAsError", OnSheet2(5000, MultiFeed()), kMultiFeedStops, {0, KQ_ERR_MULTIFEED}, false, 0},
    // The message goes with the page's next block; the page stops well.
    {"MultiFeedAsMessage", OnSheet2(5000, MultiFeed()), 0, {0, 0, 0}, true, KQ_ERR_MULTIFEED},
    // Forwarded to the release of the unit, the page's stop reports it.
    {"MultiFeedAsMessageAtRelease", OnSheet2(5000, MultiFeed()), 0, {0, KQ_ERR_MULTIFEED, 0}, true, 0,
     kMultiFeedAtRelease},
    {"EndOfPageMultiFeedAsError", OnSheet2(kSideEnd, EndOfPageMultiFeed(0)), kMultiFeedStops,
     {0, KQ_ERR_MULTIFEED}, false, 0},
    // The device ends a short sheet early: nothing after its end is read
    // into the page.
    {"ShortSheetEndOfPageMultiFeedAsError", OnSheet2(kSideEnd, EndOfPageMultiFeed(0)), kMultiFeedStops,
     {0, KQ_ERR_MULTIFEED}, false, 0, nullptr, true, 1500},
    {"EndOfPageMultiFeedAsMessage", OnSheet2(kSideEnd, EndOfPageMultiFeed(0)), 0, {0, 0, 0}, true, 0},
    {"EndOfPageMultiFeedAsMessageAtRelease", OnSheet2(kSideEnd, EndOfPageMultiFeed(0)), 0, {0, KQ_ERR_MULTIFEED, 0},
     true, 0, kMultiFeedAtRelease},
    {"SkewAsError", OnSheet2(5000, Skew()), 0, {0, KQ_ERR_SKEW}, false, 0},
    {"SkewAsMessage", OnSheet2(5000, Skew()), kSkewMessage, {0, 0, 0}, true, KQ_ERR_SKEW},
    {"BlankPage", OnSheet2(kSideEnd, BlankPage()), 0, {0, 0, 0}, true, 0},
    {"EosMark", OnSheet2(kSideEnd, EndOfScanMark(0)), 0, {0, 0, 0}, true, 0},
    // Conditions the device reports at the release of the unit.
    {"MultiFeedAtReleaseAsMessage", AtReleaseOfSheet2(MultiFeed()), 0, {0, KQ_ERR_MULTIFEED, 0}, true, 0},
    {"MultiFeedAtReleaseAsError", AtReleaseOfSheet2(MultiFeed()), kMultiFeedStops, {0, KQ_ERR_MULTIFEED},
     false, 0},
    {"SkewAtReleaseAsMessage", AtReleaseOfSheet2(Skew()), kSkewMessage, {0, 0, 0}, true, 0},
    {"SkewAtReleaseAsError", AtReleaseOfSheet2(Skew()), 0, {0, KQ_ERR_SKEW}, false, 0},
    // A multi-feed the media check after the first sheet reports goes, as
    // a message, with the next page.
    {"MultiFeedAtMediaCheckAsMessage", {FaultTrigger::OnMediaCheckAfter(1, SheetSide::Front),
                                        FaultAction::Report(MultiFeed())},
     0, {0, 0, 0}, true, KQ_ERR_MULTIFEED},
    {"DroppedConnection", {FaultTrigger::OnPage(2, SheetSide::Front, 5000), FaultAction::Of(FaultKind::DropConnection)},
     0, {0, KQ_ERR_SYSTEM}, false, 0, nullptr, false},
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
    SheetSpec second;
    second.dwLength = c.dwSheet2Length;
    Pages().LoadSheets({SheetSpec{}, second, SheetSpec{}});
    Pages().AddFault(c.fault);
    std::vector<DeliveredPage> pages = ScanBatch(1000);
    std::vector<long> stops;
    for (const DeliveredPage &p : pages) {
        EXPECT_EQ(p.lStart, 0);
        stops.push_back(p.lStop);
    }
    EXPECT_EQ(stops, c.stops);
    ASSERT_GE(pages.size(), 2u);
    EXPECT_EQ(pages[0].bytes, Rendered(1, SheetSide::Front));
    if (c.lCodeOnPage2 != 0) EXPECT_TRUE(pages[1].AnyCallHas(c.lCodeOnPage2));
    if (c.blJobGoesOn) EXPECT_EQ(pages.back().bytes, Rendered(3, SheetSide::Front));
    // A job that ends with the second sheet never feeds the third (a
    // dropped connection leaves the device's count behind).
    if (c.blUnitReleased) EXPECT_EQ(Pages().SheetsFed(), c.blJobGoesOn ? 3u : 2u);
    EXPECT_TRUE(NothingLeftOfTheJob());
    EXPECT_EQ(Model().IsReserved(), !c.blUnitReleased);
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultScan, KQ_FRONTS_AND(kFaultCases), FrontName());

// Cancels while the IO thread reads the second sheet (slowed by the device
// in its middle): from the callback, from KQStopScan and from KQStopJob.
class CancelScanTest : public ScanApiTest {
protected:
    // The device holds sheet `slow` for a while in its middle, so that the
    // cancel finds the IO thread reading it.
    void StartSlowSecondSheet(uint32_t slow = 2)
    {
        OpenScanner(CapableDevice(), SmallRequest());
        Pages().LoadBatch(3);
        Pages().AddFault({FaultTrigger::OnPage(slow, SheetSide::Front, 5000), FaultAction::Pause(300)});
        DeliveredPage first = ScanPage(1000);
        ASSERT_EQ(first.lStop, 0);
        ASSERT_EQ(Item()->blJobRunning, 1u);
    }
    void ExpectDrained()
    {
        EXPECT_TRUE(JobGoneAndUnitReleased());
        EXPECT_TRUE(LogHas("IOTHREAD: Do End Job , Reason=(User/IoError) Cancel"));
    }
};

TEST_P(CancelScanTest, CallbackResultTwoCancelsTheJob)
{
    // The second page is in the pipe already; the IO thread reads the third.
    StartSlowSecondSheet(3);
    ReturnAt(2, 2);
    DeliveredPage second = ScanPage(1000);
    EXPECT_EQ(second.calls.size(), 2u);
    EXPECT_EQ(second.lStop, KQ_ERR_READ_ABORT);
    EXPECT_EQ(Item()->blJobRunning, 0u);
    ExpectDrained();
}

TEST_P(CancelScanTest, StopScanWithCancelEndsTheJobMidPage)
{
    StartSlowSecondSheet();
    ASSERT_EQ(StartScan(1000), 0);
    EXPECT_EQ(KQStopScan(0, &handle, 1), KQ_ERR_READ_ABORT);
    ExpectDrained();
    // The cancel came while the device held the second sheet: it was read
    // to its end, and no further sheet was fed.
    EXPECT_EQ(Pages().SheetsFed(), 2u);
}

TEST_P(CancelScanTest, StopJobMidPageJoinsEveryThread)
{
    StartSlowSecondSheet();
    ASSERT_EQ(StartScan(1000), 0);
    EXPECT_EQ(KQStopJob(0, &handle), KQ_ERR_READ_ABORT);
    ExpectDrained();
    EXPECT_EQ(Pages().SheetsFed(), 2u);
    EXPECT_TRUE(LogHas("KQStopJob have job stop"));
}

INSTANTIATE_TEST_SUITE_P(Fronts, CancelScanTest, KQ_FRONTS, FrontName());

// Page mode (feature 60): the IO thread waits before each further sheet;
// a job stopped while it waits ends with only the job-finished packet.
const Device_Features kPageModeWaits[] = {60, 0};

TEST_P(IOThreadScanTest, PageModeStopWhileWaitingForTheNextSheet)
{
    SCANPARAMETER_UNION request = SmallRequest();
    request.CtrlMode = 1;
    OpenScanner(CapableDevice(), request, {}, kPageModeWaits);
    Pages().LoadBatch(3);
    DeliveredPage first = ScanPage();
    EXPECT_EQ(first.lStop, 0);
    EXPECT_EQ(first.bytes, Rendered(1, SheetSide::Front));
    ASSERT_EQ(Item()->blJobRunning, 1u);
    EXPECT_EQ(Pages().SheetsFed(), 1u);
    EXPECT_EQ(KQStopJob(0, &handle), 0);
    EXPECT_TRUE(LogHas("IOTHREAD: waiting for StartScan"));
    EXPECT_TRUE(LogHas("IOTHREAD: Do End Job , Reason=(User/IoError) Cancel"));
    EXPECT_EQ(Pages().SheetsFed(), 1u);
    EXPECT_TRUE(JobGoneAndUnitReleased());
}

TEST_P(IOThreadScanTest, PageModeScansEachSheetWhenItsPageStarts)
{
    SCANPARAMETER_UNION request = SmallRequest();
    request.CtrlMode = 1;
    OpenScanner(CapableDevice(), request, {}, kPageModeWaits);
    Pages().LoadBatch(2);
    std::vector<DeliveredPage> pages = ScanBatch();
    ASSERT_EQ(pages.size(), 2u);
    for (uint32_t i = 0; i < 2; ++i) EXPECT_EQ(pages[i].bytes, Rendered(i + 1, SheetSide::Front)) << i;
    EXPECT_TRUE(JobGoneAndUnitReleased());
}

// After an end-of-scan mark the next sheet is scanned without a media
// check in between.
TEST_P(IOThreadScanTest, EosMarkLetsTheNextSheetStartWithoutAMediaCheck)
{
    OpenScanner(CapableDevice(), SmallRequest());
    Pages().LoadBatch(2);
    Pages().AddFault({FaultTrigger::AtPageEnd(1, SheetSide::Front), FaultAction::Report(EndOfScanMark(0))});
    std::vector<DeliveredPage> pages = ScanBatch();
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[1].bytes, Rendered(2, SheetSide::Front));
    // The job start's check, and the one after the last sheet only.
    const std::vector<std::string> commands = Commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "media 0 5"), 2);
    EXPECT_TRUE(JobGoneAndUnitReleased());
}

// Gray, colour and line art, read in blocks and whole pages, simplex and
// two-sided (two-buffer mode): every page is what the device rendered.
struct ModeCase {
    const char *name;
    uint32_t dwScanMode;
    uint8_t bBitsPerPixel;
    uint32_t dwPixels;
    uint16_t wMethod;
    unsigned long dwBlock;
};

const ModeCase kModeCases[] = {
    {"GrayBlocks", 2, 8, 100, 1, 700},         {"ColourWhole", 4, 24, 100, 1, 0},
    {"ColourBlocksDuplex", 4, 24, 100, 4, 4096}, {"LineArtWhole", 0, 1, 104, 1, 0},
    {"LineArtBlocksDuplex", 0, 1, 104, 4, 100},
};

void PrintTo(const ModeCase &c, std::ostream *os) { *os << c.name; }

class ModeScan : public ScanCaseTest<ModeCase> {};

TEST_P(ModeScan, PagesAreWhatTheDeviceRendered)
{
    const ModeCase &c = TheCase();
    SCANPARAMETER_UNION request = SmallRequest();
    request.ScanMode = c.dwScanMode;
    request.BitsPerPixel = c.bBitsPerPixel;
    request.PixelNum = c.dwPixels;
    request.Width = c.dwPixels * 3;
    request.BytesPerLine = (c.dwPixels * c.bBitsPerPixel + 7) / 8;
    request.ScanMethod = c.wMethod;
    OpenScanner(CapableDevice(), request);
    Pages().LoadBatch(2);
    std::vector<DeliveredPage> pages = ScanBatch(c.dwBlock);
    const bool twoSided = c.wMethod == 4;
    ASSERT_EQ(pages.size(), twoSided ? 4u : 2u);
    for (uint32_t i = 0; i < pages.size(); ++i) {
        const SheetPage at = PageOfBatch(i, twoSided);
        EXPECT_EQ(pages[i].lStop, 0) << i;
        ASSERT_EQ(pages[i].bytes.size(), uint64_t{request.BytesPerLine} * request.LineNum) << i;
        EXPECT_EQ(pages[i].bytes, Rendered(at.dwSheet, at.side)) << i;
        EXPECT_EQ(pages[i].LastCodes(), std::vector<long>{KQ_ERR_END_OF_PAGE}) << i;
        if (c.dwBlock != 0)
            for (size_t k = 0; k + 1 < pages[i].calls.size(); ++k)
                EXPECT_EQ(pages[i].calls[k].dwSize, c.dwBlock) << i << " call " << k;
    }
    EXPECT_TRUE(JobGoneAndUnitReleased());
}

INSTANTIATE_TEST_SUITE_P(Modes, ModeScan, KQ_FRONTS_AND(kModeCases), FrontName());

// Feature 61: a cancel ends the page at once. The page's closing packets
// come in order (the cancel status, the page's end mark it had not had,
// the job-finished release unit) and the unit is released with control
// link 1.
const Device_Features kCancelAtOnce[] = {61, 0};

// The front page end's packets, as it logs them: type and status.
std::vector<std::pair<int, long>> PageEndPackets(const std::string &log)
{
    std::vector<std::pair<int, long>> out;
    const std::string type = ": " " Get Packet type=", status = ": " " Get Packet lStatusLong=";
    for (size_t at = 0; (at = log.find(": ", at)) != std::string::npos; ++at) {
        if (log.compare(at, type.size(), type) == 0)
            out.push_back({std::atoi(log.c_str() + at + type.size()), 0});
        else if (log.compare(at, status.size(), status) == 0 && !out.empty())
            out.back().second = std::atol(log.c_str() + at + status.size());
    }
    return out;
}

TEST_P(IOThreadScanTest, CancelAtOnceClosesThePageInOrder)
{
    SCANPARAMETER_UNION request = SmallRequest();
    request.Length = 3000;  // ten inches: the page takes several reads
    request.LineNum = 1000;
    OpenScanner(CapableDevice(), request, {}, kCancelAtOnce);
    Pages().LoadBatch(2);
    Pages().AddFault({FaultTrigger::OnPage(1, SheetSide::Front, 5000), FaultAction::Pause(300)});
    ASSERT_EQ(StartScan(1000), 0);
    EXPECT_EQ(KQStopScan(0, &handle, 1), KQ_ERR_READ_ABORT);
    EXPECT_TRUE(LogHas("IOThread: Release unit Control link = 1"));
    const std::vector<std::pair<int, long>> packets = PageEndPackets(LogText());
    ASSERT_GE(packets.size(), 3u);
    const std::vector<std::pair<int, long>> closing(packets.end() - 3, packets.end());
    EXPECT_EQ(closing, (std::vector<std::pair<int, long>>{
                           {PipePacket_Image, KQ_ERR_READ_ABORT}, {PipePacket_EOP, 0}, {PipePacket_ReleaseUnit, 0}}));
    EXPECT_TRUE(LogHas(" Get Packet blJobFinished=1"));
    EXPECT_EQ(Pages().SheetsFed(), 1u);
    EXPECT_TRUE(JobGoneAndUnitReleased());
}

// A device whose inquiry byte 91 offers both tune lengths gets them before
// the first page and again with every later window: the lengths without
// bit 15, and flags for what those bits said.
TEST_P(IOThreadScanTest, TuneLengthBlocksGoOutWithTheWindow)
{
    SimulatedScannerSetup setup = CapableDevice();
    setup.profile.head[91] = 0x03;
    SCANPARAMETER_UNION request = SmallRequest();
    request.TuneScanLengthBottom = 0x8012;  // bit 15: the first flag
    request.TuneScanLengthRight = 0x0034;   // bit 15 differs: the second flag
    request.TuneScanLengthTop = 0x0056;
    request.TuneScanLengthLeft = 0x0078;
    OpenScanner(setup, request);
    Pages().LoadBatch(2);
    ASSERT_EQ(ScanBatch().size(), 2u);
    EXPECT_EQ(LastSent(0x95), (std::vector<uint8_t>{0, 0, 1, 10, 0, 3, 0x00, 0x12, 0x00, 0x34}));
    EXPECT_EQ(LastSent(0x96), (std::vector<uint8_t>{0, 0, 1, 10, 0, 0, 0x00, 0x56, 0x00, 0x78}));
    const std::vector<std::string> commands = Commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "send 95 10"), 2);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "send 96 10"), 2);
}

// An end of file in the middle of a one-sided sheet splits it into two
// pages: the part before it (ending with -2038), then the rest; the next
// sheet follows as it is. In whole pages and in blocks.
TEST_P(IOThreadScanTest, EndOfFileSplitsTheSheetIntoTwoPages)
{
    for (unsigned long block : {0ul, 1000ul}) {
        SCOPED_TRACE(block);
        if (Item() == nullptr) OpenScanner(CapableDevice(), SmallRequest());
        Pages().LoadBatch(2);
        Pages().AddFault({FaultTrigger::OnPage(1, SheetSide::Front, 4000), FaultAction::Report(EndOfFile(0))});
        std::vector<DeliveredPage> pages = ScanBatch(block);
        ASSERT_EQ(pages.size(), 3u);
        const std::vector<uint8_t> first = Rendered(1, SheetSide::Front);
        ASSERT_EQ(first.size(), 10000u);
        EXPECT_EQ(pages[0].bytes, std::vector<uint8_t>(first.begin(), first.begin() + 4000));
        EXPECT_EQ(pages[0].LastCodes(), std::vector<long>{KQ_ERR_END_OF_FILE});
        EXPECT_EQ(pages[1].bytes, std::vector<uint8_t>(first.begin() + 4000, first.end()));
        EXPECT_EQ(pages[1].LastCodes(), std::vector<long>{KQ_ERR_END_OF_PAGE});
        EXPECT_EQ(pages[2].bytes, Rendered(2, SheetSide::Front));
        for (const DeliveredPage &p : pages) EXPECT_EQ(p.lStop, 0);
        EXPECT_TRUE(JobGoneAndUnitReleased());
    }
}
