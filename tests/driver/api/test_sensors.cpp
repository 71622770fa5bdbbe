// KQSensorStatus and KQReleasePaper.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "driver/core/KQDrvByteOrder.h"
#include "tests/driver/api/api_fixture.h"

using ::testing::ElementsAre;
using namespace kqsim;

namespace {

class SensorTest : public FrontTest {
protected:
    // The exported function takes the sensor number by pointer; passing it by value here lets the
    // tests use plain literals.
    long Sensor(long id, uint8_t *status, unsigned itemType = 0)
    {
        return KQSensorStatus(0, &handle, &id, status, itemType);
    }
};

SimulatedScannerSetup FlatbedOnly()
{
    SimulatedScannerSetup setup;
    WriteBE16(setup.profile.head + 54, 0x0080);
    return setup;
}

}  // namespace

// Item type 1 gives the media byte whole, item type 0 gives it without bit 1: 0x43 becomes 0x41.
// Outside a job each query asks the device again, hence two media commands.
TEST_P(SensorTest, PaperPresenceFromTheMediaCheck)
{
    StartOpen();
    Model().SetMediaStatus(0x43);
    uint8_t status = 0xEE;
    EXPECT_EQ(Sensor(0, &status), 0);
    EXPECT_EQ(status, 0x41);
    EXPECT_EQ(Item()->bLastPaperStatus, 1);
    EXPECT_EQ(Sensor(0, &status, 1), 0);
    EXPECT_EQ(status, 0x43);
    EXPECT_THAT(Commands(), ElementsAre("media 0 5", "media 0 5"));
    EXPECT_TRUE(LogHas(" ADF media check return status= 43"));
}

// Both item types must give 1, written over the 0 set before each call.
TEST_P(SensorTest, FlatbedOnlyDeviceHasPaperWithoutAsking)
{
    StartOpen(FlatbedOnly());
    for (unsigned itemType : {0u, 1u}) {
        uint8_t status = 0;
        EXPECT_EQ(Sensor(0, &status, itemType), 0);
        EXPECT_EQ(status, 1);
    }
    EXPECT_TRUE(Commands().empty());
}

TEST_P(SensorTest, DuringAJobTheLastStatusIsGiven)
{
    StartOpen();
    Model().SetMediaStatus(0x03);
    uint8_t status = 0;
    ASSERT_EQ(Sensor(0, &status, 1), 0);
    // Drops the command of the first query, so that the check at the end sees only what was sent
    // during the job.
    Model().ClearTranscript();
    Item()->blJobRunning = 1;
    EXPECT_EQ(Sensor(0, &status, 0), 0);
    // The kept status is the whole 0x03, since item type 1 still gets it after item type 0 was
    // given 0x01.
    EXPECT_EQ(status, 0x01);
    EXPECT_EQ(Sensor(0, &status, 1), 0);
    EXPECT_EQ(status, 0x03);
    EXPECT_TRUE(Commands().empty());
    Item()->blJobRunning = 0;
}

// Both the model feature and the flag on the item are set here. The status starts at 0xEE, so the
// 0 shows that it was really written.
TEST_P(SensorTest, StoppedJobReportsNoPaperOnModelsThatSaySo)
{
    static const Device_Features kAlwaysNoPaper[] = {68, 0};
    StartOpen({}, kAlwaysNoPaper);
    Item()->blAlwaysNoPaper = 1;
    uint8_t status = 0xEE;
    EXPECT_EQ(Sensor(0, &status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(Commands().empty());
    EXPECT_TRUE(LogHas(" !!! always return no paper"));
}

TEST_P(SensorTest, SelectionNumberFromTheSensorRecord)
{
    SimulatedScannerSetup setup;
    setup.bSelectionNumber = 6;
    StartOpen(setup);
    uint8_t status = 0;
    EXPECT_EQ(Sensor(2, &status), 0);
    EXPECT_EQ(status, 6);
    EXPECT_THAT(Commands(), ElementsAre("media 3 36"));
    // Item type 1 is valid for sensor 0 but not for this one.
    EXPECT_EQ(Sensor(2, &status, 1), KQ_ERR_PARAMETER);
}

// For sensor 1 the answer is the return code; the status byte keeps its 0x55 even when the cover
// is open.
TEST_P(SensorTest, SenseReportsTheDeviceCondition)
{
    StartOpen();
    uint8_t status = 0x55;
    EXPECT_EQ(Sensor(1, &status), 0);
    Model().SetStandingSense(CoverOpen());
    EXPECT_EQ(Sensor(1, &status), KQ_ERR_ADF_COVER_OPEN);
    EXPECT_EQ(status, 0x55);
    EXPECT_THAT(Commands(), ElementsAre("sense 0", "sense 0"));
}

TEST_P(SensorTest, UnknownSensorsAndItemTypesAreRefused)
{
    StartOpen();
    uint8_t status = 0;
    EXPECT_EQ(Sensor(3, &status), KQ_ERR_PARAMETER);
    EXPECT_EQ(Sensor(0, &status, 2), KQ_ERR_PARAMETER);
    // A null sensor number is refused as well, not read as sensor 0.
    EXPECT_EQ(KQSensorStatus(0, &handle, nullptr, &status, 0), KQ_ERR_PARAMETER);
    EXPECT_TRUE(LogHas(" Sensor ID (3) is not support."));
    EXPECT_TRUE(LogHas(" Item type (2) is not support."));
    EXPECT_TRUE(Commands().empty());
}

TEST_P(SensorTest, ReleasePaperSendsDirectionAndCatch)
{
    SimulatedScannerSetup setup;
    // Allows the catch; without this ability the second call below would be refused before
    // anything is sent.
    setup.profile.head[92] = 0x10;
    StartOpen(setup);
    EXPECT_EQ(KQReleasePaper(0, &handle, 2, 1, 0), 0);
    EXPECT_THAT(LastSent(0x99), ElementsAre(0, 0, 1, 2, 0, 0, 0));
    // Only the low byte of the direction is sent: 0x103 arrives as 3 in byte 3, and the catch flag
    // follows in byte 4.
    EXPECT_EQ(KQReleasePaper(0, &handle, 0x103, 1, 1), 0);
    EXPECT_THAT(LastSent(0x99), ElementsAre(0, 0, 1, 3, 1, 0, 0));
    EXPECT_THAT(Commands(), ElementsAre("send 99 7", "send 99 7"));
}

TEST_P(SensorTest, ReleasePaperCatchNeedsTheAbility)
{
    StartOpen();
    EXPECT_EQ(KQReleasePaper(0, &handle, 1, 1, 1), KQ_ERR_PARAMETER);
    EXPECT_TRUE(Commands().empty());
    EXPECT_TRUE(LogHas("Not support catch paper after eject"));
}

// The device's error must come back as the return value and also stay in the item as its last
// status.
TEST_P(SensorTest, ReleasePaperRefusedByTheDevice)
{
    StartOpen();
    Model().AddFault({FaultTrigger::OnSend(0x99), FaultAction::Report(PaperJam())});
    EXPECT_EQ(KQReleasePaper(0, &handle, 1, 1, 0), KQ_ERR_PAPER_JAM);
    EXPECT_EQ(Item()->lLastStatus, KQ_ERR_PAPER_JAM);
}

INSTANTIATE_TEST_SUITE_P(Fronts, SensorTest, KQ_FRONTS, FrontName());
