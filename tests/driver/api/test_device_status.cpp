// KQDeviceStatus: the device's condition from its sense record.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

#include "tests/driver/api/api_fixture.h"

using ::testing::ElementsAre;
using namespace kqsim;

namespace {

struct StatusCase {
    const char *name;
    std::optional<SenseCondition> condition;
    long code;
};

// Ready has no sense condition at all, so it covers the path where the device answers and has
// nothing to report.
const StatusCase kStatusCases[] = {
    {"Ready", std::nullopt, 0},
    {"WarmingUp", WarmUp(), KQ_ERR_WARM_UP},
    {"Busy", Busy(), KQ_ERR_SCANNER_BUSY},
    {"CoverOpen", CoverOpen(), KQ_ERR_ADF_COVER_OPEN},
    {"NoPaper", NoPaper(), KQ_ERR_NO_PAPER},
    {"PaperJam", PaperJam(), KQ_ERR_PAPER_JAM},
};

class DeviceStatusTest : public FrontCaseTest<StatusCase> {};

}  // namespace

TEST_P(DeviceStatusTest, MapsTheDeviceConditionToItsCode)
{
    StartOpen();
    // Set after the open, which would otherwise meet the condition itself. It stands until
    // changed, unlike the one-shot faults.
    Model().SetStandingSense(TheCase().condition);
    EXPECT_EQ(KQDeviceStatus(0, &handle), TheCase().code);
    // One request sense, with its last byte 1.
    EXPECT_THAT(Commands(), ElementsAre("sense 1"));
    EXPECT_EQ(Item()->lLastStatus, TheCase().code);
}

INSTANTIATE_TEST_SUITE_P(Conditions, DeviceStatusTest, KQ_FRONTS_AND(kStatusCases), FrontName());

namespace {

class DeviceStatusStateTest : public FrontTest {};

}  // namespace

TEST_P(DeviceStatusStateTest, BusyWithoutACommandWhileAJobRuns)
{
    StartOpen();
    Item()->blJobRunning = 1;
    // The same code as a busy device gives, but the empty command list shows that it came from the
    // job flag.
    EXPECT_EQ(KQDeviceStatus(0, &handle), KQ_ERR_SCANNER_BUSY);
    EXPECT_TRUE(Commands().empty());
    // Cleared by hand, as there is no real job whose end would do it.
    Item()->blJobRunning = 0;
}

TEST_P(DeviceStatusStateTest, AFailedTransferIsASystemError)
{
    StartOpen();
    // Hits the next command, which is the status call's own request sense, so there is no sense
    // record to map.
    Model().AddFault({FaultTrigger::AtCommand(Model().CommandCount()), FaultAction::Of(FaultKind::UndefinedStatus)});
    EXPECT_EQ(KQDeviceStatus(0, &handle), KQ_ERR_SYSTEM);
}

TEST_P(DeviceStatusStateTest, UnknownHandle)
{
    Start();
    unsigned int unknown = 3;
    EXPECT_EQ(KQDeviceStatus(0, &unknown), KQ_ERR_NO_SCANNER);
    // A null pointer is a parameter error, whereas a handle that matches no device means no
    // scanner.
    EXPECT_EQ(KQDeviceStatus(0, nullptr), KQ_ERR_PARAMETER);
}

INSTANTIATE_TEST_SUITE_P(Fronts, DeviceStatusStateTest, KQ_FRONTS, FrontName());
