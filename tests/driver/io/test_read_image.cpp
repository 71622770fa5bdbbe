// Front and rear image reads folded into one result: every end condition,
// their precedence, and the valid size the sense reports below and above the
// requested length.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

#include "driver/io/DataTypeCode.h"
#include "sim/fault_script.h"
#include "tests/driver/io/sim_device_fixture.h"

using kqsim::FaultAction;
using kqsim::FaultTrigger;
using kqsim::SenseCondition;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// The requested size for each side. The cases place the size from the sense below and above it:
// 1000 is passed on, 8000 is cut to 4096.
constexpr uint32_t kLength = 4096;

// Chooses which buffers the test passes; the side left out gets a null pointer.
enum class Sides { Both, FrontOnly, RearOnly };

struct ReadImageCase {
    const char *name;
    // Empty means the read ends without a condition.
    std::optional<SenseCondition> front;  // the condition the front read ends with
    std::optional<SenseCondition> rear;
    bool defer;  // the window defers a multi-feed
    Sides sides;
    bool ok;
    long code;         // lErrorCode when not ok
    // A size above the request is cut to kLength. It is 0 where the read failed outright, and
    // kLength for a deferred multi-feed, where the page data is still good for use.
    uint32_t got;      // the size reported
    // Drops to 1 when a single side is wanted, or when the front read fails in a way that makes
    // the rear read pointless.
    size_t reads;      // image reads sent to the device
    const char *logs;  // a log line that must appear, or nullptr
};

void PrintTo(const ReadImageCase &c, std::ostream *os) { *os << c.name; }

// The codes are -2022 end of page, -2038 end of file, -2045 end of scan mark, -3101 multi-feed and
// -60000 end of page with a multi-feed. End of file beats the other conditions it is paired with,
// and a scan mark beats an end of page. A front end of page plus a rear multi-feed, when deferred,
// combine into -60000. Without deferral a front multi-feed ends the call before the rear read. A
// scan mark counts on the front only: on the rear it fails with size 0.
const ReadImageCase kCases[] = {
    {"BothSidesRead", {}, {}, false, Sides::Both, true, 0, kLength, 2, nullptr},
    {"EndOfPageBothSmaller", kqsim::EndOfPage(1000), kqsim::EndOfPage(1000), false, Sides::Both, false, -2022, 1000, 2,
     nullptr},
    {"EndOfPageSizeAboveRequest", kqsim::EndOfPage(8000), kqsim::EndOfPage(8000), false, Sides::Both, false, -2022,
     kLength, 2, "Front EOP size=8000 exceed transfer size, change to 4096"},
    {"EndOfPageFrontOnly",
     kqsim::EndOfPage(1000),
     {},
     false,
     Sides::Both,
     false,
     -2022,
     1000,
     2,
     "Front EOP=1 RearEOP=0, not both page have EOP"},
    {"EndOfPageDifferentSizes", kqsim::EndOfPage(1000), kqsim::EndOfPage(2000), false, Sides::Both, false, -2022, 1000,
     2, "Front EOP size=1000 RearEOP size=2000, both page does different EOP size"},
    {"RearEndOfPageAbove",
     {},
     kqsim::EndOfPage(9000),
     false,
     Sides::Both,
     false,
     -2022,
     kLength,
     2,
     "Rear EOP size=9000 exceed transfer size, change to 4096"},
    {"EndOfFileWinsOverMultiFeed", kqsim::EndOfFile(300), kqsim::MultiFeed(), true, Sides::Both, false, -2038, 300, 2,
     nullptr},
    {"EndOfFileBothSides", kqsim::EndOfFile(300), kqsim::EndOfFile(300), false, Sides::Both, false, -2038, 300, 2,
     nullptr},
    {"EndOfFileAboveRequest",
     kqsim::EndOfFile(5000),
     {},
     false,
     Sides::Both,
     false,
     -2038,
     kLength,
     2,
     "Front EOF size=5000 exceed transfer size, change to 4096"},
    {"EndOfFileRearWinsOverFrontEndOfPage", kqsim::EndOfPage(100), kqsim::EndOfFile(100), false, Sides::Both, false,
     -2038, 100, 2, nullptr},
    {"EndOfScanMarkFront", kqsim::EndOfScanMark(500), {}, false, Sides::Both, false, -2045, 500, 2, nullptr},
    {"EndOfScanMarkWinsOverEndOfPage", kqsim::EndOfScanMark(500), kqsim::EndOfPage(500), false, Sides::Both, false,
     -2045, 500, 2, nullptr},
    {"EndOfScanMarkAboveRequest",
     kqsim::EndOfScanMark(6000),
     {},
     false,
     Sides::FrontOnly,
     false,
     -2045,
     kLength,
     1,
     "Front S_EOS size=6000 exceed transfer size, change to 4096"},
    {"EndOfScanMarkOnRearFails",
     {},
     kqsim::EndOfScanMark(500),
     false,
     Sides::Both,
     false,
     -2045,
     0,
     2,
     "Error Code Front=0, Rear=-2045"},
    {"EndOfPageMultiFeedDeferred", kqsim::EndOfPageMultiFeed(700), kqsim::EndOfPage(700), true, Sides::Both, false,
     -60000, 700, 2, nullptr},
    {"EndOfPageMultiFeedNotDeferredFails",
     kqsim::EndOfPageMultiFeed(700),
     {},
     false,
     Sides::Both,
     false,
     -60000,
     0,
     1,
     "Error Code Front=-60000, Rear=0"},
    {"EndOfPageAndRearMultiFeed", kqsim::EndOfPage(700), kqsim::MultiFeed(), true, Sides::Both, false, -60000, 700, 2,
     nullptr},
    {"MultiFeedDeferred", kqsim::MultiFeed(), {}, true, Sides::Both, false, -3101, kLength, 2, nullptr},
    {"MultiFeedNotDeferredFails", kqsim::MultiFeed(), {}, false, Sides::Both, false, -3101, 0, 1, nullptr},
    {"FrontJamFailsWithoutRearRead",
     kqsim::PaperJam(),
     {},
     false,
     Sides::Both,
     false,
     -2013,
     0,
     1,
     "Error Code Front=-2013, Rear=0"},
    {"RearJamFails", {}, kqsim::PaperJam(), false, Sides::Both, false, -2013, 0, 2, nullptr},
    {"FrontOnlyEndOfPage", kqsim::EndOfPage(1000), {}, false, Sides::FrontOnly, false, -2022, 1000, 1, nullptr},
    {"RearOnlyEndOfFile", {}, kqsim::EndOfFile(300), false, Sides::RearOnly, false, -2038, 300, 1, nullptr},
    {"RearOnlyRead", {}, {}, false, Sides::RearOnly, true, 0, kLength, 1, nullptr},
};

class ReadImageTest : public SimDeviceTest, public ::testing::WithParamInterface<ReadImageCase> {};

}  // namespace

TEST_P(ReadImageTest, FoldsBothSidesIntoOneResult)
{
    const ReadImageCase &c = GetParam();
    // The first image read is the front one (the rear one when there is no
    // front); the fault of the second read lets the first pass.
    std::optional<SenseCondition> first = c.sides == Sides::RearOnly ? c.rear : c.front;
    if (first) model.AddFault({FaultTrigger::OnRead(kDataImage), FaultAction::Report(*first)});
    // Both sides use the same data type, so order is all that tells them apart. In a rear-only
    // case the condition was already added above for the first read, and adding it here too would
    // plant a fault that nothing meets.
    if (c.sides == Sides::Both && c.rear)
        model.AddFault({FaultTrigger::OnRead(kDataImage), FaultAction::Report(*c.rear), /*skip=*/1});
    // Set directly and not through SetWindow, so that no window command enters the transcript and
    // no first read is marked as pending.
    io->bDeferMultifeed = c.defer;

    std::vector<uint8_t> front(kLength), rear(kLength);
    // A null buffer tells ReadImage that this side is not wanted, and no read is sent for it.
    uint8_t *frontBuffer = c.sides == Sides::RearOnly ? nullptr : front.data();
    uint8_t *rearBuffer = c.sides == Sides::FrontOnly ? nullptr : rear.data();
    // No case expects this value, so a size of 0 in the result must have been written by
    // ReadImage.
    uint32_t got = 12345;
    StartLogAt(2);
    bool ok = io->ReadImage(nullptr, frontBuffer, rearBuffer, kLength, kDataImage, &got);
    std::vector<std::string> lines = StopLogAndReadLines();

    EXPECT_EQ(ok, c.ok);
    if (!c.ok) {
        EXPECT_EQ(io->lErrorCode, c.code);
    }
    EXPECT_EQ(got, c.got);
    size_t reads = 0;
    // The comparison adds 0 or 1. Other opcodes have to be left out because each check condition
    // puts a request sense in the transcript as well.
    for (const kqsim::TranscriptEntry &e : Transcript()) reads += e.bCommand[0] == kOpRead;
    EXPECT_EQ(reads, c.reads);
    if (c.logs != nullptr) {
        EXPECT_THAT(lines, Contains(HasSubstr(c.logs)));
    }
    // The warning about uneven pages belongs to a plain end of page. Other endings may well occur
    // on one side alone, such as a front end of file of 5000, and must not log it.
    if (c.ok || c.code == -2038 || c.code == -2045 || c.code == -60000 || c.code == -3101) {
        EXPECT_THAT(lines, Not(Contains(HasSubstr("not both page have EOP"))));
    }
    // The closing line must appear for failures too, which shows that no path leaves ReadImage
    // without logging its result.
    EXPECT_THAT(lines, Contains(HasSubstr("<=IoObject::ReadImage() ret=")));
}

INSTANTIATE_TEST_SUITE_P(EndConditions, ReadImageTest, ::testing::ValuesIn(kCases), CaseName());
