// An application developer's check of how a program copes: kqsim_companion
// made to fail with each kind of --fault, kq_scan_pages run against it. Each
// row checks the example's lines for the page the fault hit (its messages
// or its code), whether the job went on to the last sheet, the final
// result and the exit status.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/examples/program_run.h"

namespace {

struct FaultRow {
    const char *name;
    std::vector<std::string> faults;  // --fault FAULT each
    std::vector<std::string> scan;    // the example's options beyond the defaults
    // Lines of the example's output that must be there (whole lines, up to
    // the code's text), and lines that must not.
    std::vector<std::string> lines;
    std::vector<std::string> absent;
    unsigned pagesWritten;
    std::string result;  // the "result:" line's code
    int status;          // the exit status
};

// Three one-sided sheets at 75 dpi; page N is sheet N.
const FaultRow kRows[] = {
    // The shortest form: the middle of the first sheet's front.
    {"JamShortestForm", {"jam"}, {}, {"page 1 (sheet 1): code -2013 (paper jam"}, {}, 0, "-2013", 1},
    {"Jam",
     {"jam,page=2"},
     {},
     {"page 1 (sheet 1): code 0 (", "page 2 (sheet 2): code -2013 (paper jam"},
     {"page 3 (sheet 3)"},
     1,
     "-2013",
     1},
    {"CoverOpen",
     {"cover-open,page=2"},
     {},
     {"page 2 (sheet 2): code -2014 (the feeder cover is open"},
     {"page 3 (sheet 3)"},
     1,
     "-2014",
     1},
    {"NoPaper",
     {"no-paper,page=2"},
     {},
     {"page 2 (sheet 2): code -2015 (no paper"},
     {"page 3 (sheet 3)"},
     1,
     "-2015",
     1},
    {"HardwareCancel",
     {"hardware-cancel,page=2:front:0"},
     {},
     {"page 2 (sheet 2): code -2010 (the scan was cancelled"},
     {"page 3 (sheet 3)"},
     1,
     "-2010",
     1},
    {"Busy",
     {"busy,page=2"},
     {},
     {"page 2 (sheet 2): code -2001 (the scanner is busy"},
     {"page 3 (sheet 3)"},
     1,
     "-2001",
     1},
    {"WarmUp",
     {"warm-up,page=2"},
     {},
     {"page 2 (sheet 2): code -2009 (the scanner is warming up"},
     {"page 3 (sheet 3)"},
     1,
     "-2009",
     1},
    {"SkewEndsTheJob",
     {"skew,page=2"},
     {},
     {"page 2 (sheet 2): code -2033 (the page went in skewed"},
     {"page 3 (sheet 3)"},
     1,
     "-2033",
     1},
    // Conditions the driver reports as messages: the page is whole, the job
    // goes on.
    {"MultiFeedIsAMessage",
     {"multi-feed,page=2"},
     {},
     {"page 2 (sheet 2): message: -3101 (several sheets were fed at once", "page 2 (sheet 2): code 0 (",
      "page 3 (sheet 3): code 0 ("},
     {},
     3,
     "0",
     0},
    {"SkewAsAMessage",
     {"skew,page=2"},
     {"--skew-message"},
     {"page 2 (sheet 2): message: -2033 (the page went in skewed", "page 2 (sheet 2): code 0 (",
      "page 3 (sheet 3): code 0 ("},
     {},
     3,
     "0",
     0},
    {"BlankPageIsAMessage",
     {"blank-page,page-end=2"},
     {},
     {"page 2 (sheet 2): message: -2039 (blank page", "page 2 (sheet 2): code 0 (", "page 3 (sheet 3): code 0 ("},
     {"page 1 (sheet 1): message"},
     3,
     "0",
     0},
    // Faults of the exchange itself.
    {"WrongControlIdInTheStatus",
     {"wrong-id,page=2"},
     {},
     {"page 2 (sheet 2): code -2023 (system error"},
     {"page 3 (sheet 3)"},
     1,
     "-2023",
     1},
    {"UndefinedStatus",
     {"status=0x08,page=2"},
     {},
     {"page 2 (sheet 2): code -2023 (system error"},
     {"page 3 (sheet 3)"},
     1,
     "-2023",
     1},
    {"DroppedConnection",
     {"drop,page=2"},
     {},
     {"page 2 (sheet 2): code -2023 (system error"},
     {"page 3 (sheet 3)"},
     1,
     "-2023",
     1},
    // A slow answer fails nothing.
    {"Delay", {"delay=400,page=2"}, {}, {"page 2 (sheet 2): code 0 (", "page 3 (sheet 3): code 0 ("}, {}, 3, "0", 0},
    // Other triggers: the release unit after a side, the media check after
    // it, a data type, and a fault that fires more than once.
    {"JamAtTheReleaseAfterTheFirstSheet",
     {"jam,release=1"},
     {},
     {"page 1 (sheet 1): code -2013 (paper jam"},
     {},
     0,
     "-2013",
     1},
    {"JamAtTheMediaCheckAfterTheFirstSheet",
     {"jam,media-check=1"},
     {},
     {"page 2 (sheet 2): code -2013 (paper jam"},
     {},
     1,
     "-2013",
     1},
    {"BusyOnImageReadsTwice",
     {"busy,type=0x00:read,times=2"},
     {},
     {"page 1 (sheet 1): code -2001 (the scanner is busy"},
     {},
     0,
     "-2001",
     1},
    {"DelaysOnEveryPage", {"delay=100,type=0x00:read,times=3"}, {}, {"page 3 (sheet 3): code 0 ("}, {}, 3, "0", 0},
    // Two faults: the first page's message, the second page's failure.
    {"TwoFaults",
     {"multi-feed,page=1", "jam,page=2:front:end"},
     {},
     {"page 1 (sheet 1): message: -3101 (", "page 1 (sheet 1): code 0 (", "page 2 (sheet 2): code -2013 ("},
     {},
     1,
     "-2013",
     1},
};

void PrintTo(const FaultRow &row, std::ostream *os) { *os << row.name; }

// True when `text` has a line that begins with `start`.
bool HasLine(const std::string &text, const std::string &start)
{
    return text.starts_with(start) || text.find("\n" + start) != std::string::npos;
}

class FaultTableTest : public ::testing::TestWithParam<FaultRow> {};

TEST_P(FaultTableTest, TheExampleReportsThePageTheCodeAndTheJobsEnd)
{
    const FaultRow &row = GetParam();
    CompanionProcess companion;
    std::vector<std::string> args = {"--pages", "3"};
    for (const std::string &f : row.faults) args.insert(args.end(), {"--fault", f});
    ASSERT_TRUE(companion.Start(args)) << companion.Output();
    std::vector<std::string> scan = {"-r", "75"};
    scan.insert(scan.end(), row.scan.begin(), row.scan.end());
    const ProgramResult r = ScanPages(companion, scan);
    EXPECT_EQ(companion.Stop(), 0) << companion.Output();
    SCOPED_TRACE("output:\n" + r.out + r.err);
    ASSERT_TRUE(r.blExited);
    for (const std::string &line : row.lines) EXPECT_TRUE(HasLine(r.out, line)) << "missing: " << line;
    for (const std::string &line : row.absent) EXPECT_FALSE(HasLine(r.out, line)) << "present: " << line;
    EXPECT_TRUE(HasLine(r.out, std::to_string(row.pagesWritten) + " page(s) scanned into"));
    EXPECT_TRUE(HasLine(r.out, "result: " + row.result + " ("));
    EXPECT_EQ(r.status, row.status);
    // Each page written has its progress line.
    if (row.pagesWritten > 0) {
        EXPECT_TRUE(HasLine(r.out, "progress: " + std::to_string(row.pagesWritten) + " page(s) in "));
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, FaultTableTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<FaultRow> &i) { return std::string(i.param.name); });

// A fault before any page: the NVM record the open reads comes with a wrong
// control id. The example says what failed and ends as for a device
// condition.
TEST(FaultTable, AFaultWhileOpeningEndsTheProgramWithItsCode)
{
    for (const char *fault : {"wrong-id,type=0x69", "wrong-data-id,type=0x69:read"}) {
        SCOPED_TRACE(fault);
        CompanionProcess companion;
        ASSERT_TRUE(companion.Start({"--fault", fault})) << companion.Output();
        const ProgramResult r = ScanPages(companion, {"-r", "75"});
        EXPECT_EQ(companion.Stop(), 0);
        SCOPED_TRACE("output:\n" + r.out + r.err);
        EXPECT_TRUE(HasLine(r.err, "scan_pages: opening the scanner: -2023 ("));
        EXPECT_EQ(r.status, 1);
    }
}

// The disk fills up under the second page: the example cancels the job and
// says the page could not be written, not that the scan was cancelled.
TEST(FaultTable, AWriteErrorIsReportedAsSuchAfterTheCancel)
{
    CompanionProcess companion;
    ASSERT_TRUE(companion.Start({"--pages", "3"})) << companion.Output();
    const std::string pages = companion.Dir().File("pages");
    ASSERT_EQ(mkdir(pages.c_str(), 0700), 0);
    ASSERT_EQ(symlink("/dev/full", (pages + "/page-002.pgm").c_str()), 0);
    const ProgramResult r = ScanPages(companion, {"-r", "75"});
    EXPECT_EQ(companion.Stop(), 0);
    SCOPED_TRACE("output:\n" + r.out + r.err);
    EXPECT_TRUE(HasLine(r.out, "page 1 (sheet 1): code 0 ("));
    EXPECT_TRUE(HasLine(r.out, "page 2 (sheet 2): not written: No space left on device"));
    EXPECT_TRUE(HasLine(r.err, "scan_pages: writing " + pages + "/page-002.pgm failed: No space left on device"));
    EXPECT_FALSE(HasLine(r.out, "page 3 (sheet 3)")) << "the job was cancelled";
    EXPECT_EQ((r.out + r.err).find("the scan was cancelled"), std::string::npos);
    EXPECT_TRUE(HasLine(r.out, "result: a page could not be written"));
    EXPECT_EQ(r.status, 3);
}

}  // namespace
