// The device calibration an application runs step by step: the count the
// device asks for, the start record sent once, the state read at each step,
// the IO lock held from the first step to the last, and the failures that
// give it back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "driver/io/IoObject.h"
#include "driver/models/CScanner.h"
#include "tests/driver/api/api_fixture.h"

using ::testing::ElementsAre;
using namespace kqsim;

namespace {

class CalibrationStepsTest : public FrontTest {
protected:
    void StartWithSteps(uint32_t steps)
    {
        SimulatedScannerSetup setup;
        setup.dwCalibrationSteps = steps;
        StartOpen(setup);
    }
    uint32_t Holds() { return Item()->pIoObject->IoLockHolds(); }
};

}  // namespace

TEST_P(CalibrationStepsTest, ThreeStepsUnderOneLock)
{
    StartWithSteps(3);
    uint32_t steps = 0;
    ASSERT_EQ(KQResetCalibrationData(0, &handle, &steps), 0);
    EXPECT_EQ(steps, 3u);
    EXPECT_TRUE(LogHas("Need do times = 3"));
    EXPECT_EQ(Holds(), 0u) << "the reset holds nothing after it";
    for (uint32_t step = 1; step <= 3; ++step) {
        ASSERT_EQ(KQDoCalibrationData(0, &handle), 0) << "step " << step;
        EXPECT_EQ(Holds(), step < 3 ? 1u : 0u) << "after step " << step;
    }
    EXPECT_THAT(Commands(), ElementsAre("read 6F 8", "send 60 8", "read 6D 8", "read 6D 8", "read 6D 8"));
    EXPECT_THAT(LastSent(0x60), ElementsAre(0, 0, 0, 8, 0, 0, 0, 0));
    EXPECT_EQ(scanner->DeviceCalibration().StartsReceived(), 1u);
    EXPECT_TRUE(LogHas("Calibration -- busy..."));
    EXPECT_TRUE(LogHas("Calibration -- finish"));
}

TEST_P(CalibrationStepsTest, ACountOfZeroKeepsTheLockUntilUnlocked)
{
    StartWithSteps(0);
    uint32_t steps = 7;
    ASSERT_EQ(KQResetCalibrationData(0, &handle, &steps), 0);
    EXPECT_EQ(steps, 0u);
    ASSERT_EQ(KQDoCalibrationData(0, &handle), 0);
    ASSERT_EQ(KQDoCalibrationData(0, &handle), 0);
    EXPECT_EQ(Holds(), 1u);
    EXPECT_EQ(KQIOUnlock(0, &handle), 0);
    EXPECT_EQ(Holds(), 0u);
}

// A reset in the middle of the steps starts them over: the hold of the
// earlier steps is given back, and the new steps end holding nothing.
TEST_P(CalibrationStepsTest, AResetMidwayGivesBackTheEarlierStepsHold)
{
    StartWithSteps(3);
    uint32_t steps = 0;
    ASSERT_EQ(KQResetCalibrationData(0, &handle, &steps), 0);
    ASSERT_EQ(KQDoCalibrationData(0, &handle), 0);
    EXPECT_EQ(Holds(), 1u);
    ASSERT_EQ(KQResetCalibrationData(0, &handle, &steps), 0);
    EXPECT_EQ(Holds(), 0u);
    for (uint32_t step = 1; step <= steps; ++step) ASSERT_EQ(KQDoCalibrationData(0, &handle), 0) << "step " << step;
    EXPECT_EQ(Holds(), 0u);
    EXPECT_EQ(LastSent(0x60).size(), 8u);
    EXPECT_EQ(scanner->DeviceCalibration().StartsReceived(), 2u) << "each reset's steps start the calibration";
}

// A failed start send or state read gives -2020, keeps the device's code as
// the last status and takes the lock and the loop state down; the next
// reset and steps start over with a new start.
TEST_P(CalibrationStepsTest, AFailedStepGivesTheLockBack)
{
    StartWithSteps(3);
    for (uint8_t opcode : {uint8_t{kOpSend}, uint8_t{kOpRead}}) {
        SCOPED_TRACE(opcode == kOpSend ? "start send" : "state read");
        uint32_t steps = 0;
        ASSERT_EQ(KQResetCalibrationData(0, &handle, &steps), 0);
        const uint16_t type = opcode == kOpSend ? 0x60 : 0x6D;
        Model().AddFault({FaultTrigger::OnDataType(type, opcode), FaultAction::Report(PaperJam())});
        Item()->lLastStatus = 0;
        EXPECT_EQ(KQDoCalibrationData(0, &handle), KQ_ERR_CALIBRATION);
        EXPECT_EQ(Item()->lLastStatus, KQ_ERR_PAPER_JAM) << "the device's own code stays as the last status";
        EXPECT_EQ(Holds(), 0u);
        EXPECT_EQ(Item()->dwCalibrationSteps, 0u);
        EXPECT_EQ(Item()->pScanner->blCalibrationStarted, 0);
        Model().ClearFaults();
        Model().ClearTranscript();
        ASSERT_EQ(KQResetCalibrationData(0, &handle, &steps), 0);
        ASSERT_EQ(KQDoCalibrationData(0, &handle), 0);
        EXPECT_THAT(Commands(), ElementsAre("read 6F 8", "send 60 8", "read 6D 8"));
        EXPECT_EQ(Holds(), 1u);
        EXPECT_EQ(KQIOUnlock(0, &handle), 0);
        Model().ClearTranscript();
    }
}

TEST_P(CalibrationStepsTest, AFailedCountReadGivesTheDevicesCode)
{
    StartWithSteps(3);
    Model().AddFault({FaultTrigger::OnRead(0x6F), FaultAction::Report(PaperJam())});
    uint32_t steps = 9;
    EXPECT_EQ(KQResetCalibrationData(0, &handle, &steps), KQ_ERR_PAPER_JAM);
    EXPECT_EQ(steps, 9u);
    EXPECT_EQ(Holds(), 0u);
    EXPECT_EQ(KQResetCalibrationData(0, &handle, nullptr), KQ_ERR_PARAMETER);
}

INSTANTIATE_TEST_SUITE_P(Fronts, CalibrationStepsTest, KQ_FRONTS, FrontName());
