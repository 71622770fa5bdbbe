// KQReadPushButton: a press on the panel read through the transport's
// interrupt endpoint or, where the device announces it, as a bulk read;
// nothing asked of the device while a job runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "driver/core/CLLDMemoryManager.h"
#include "driver/core/driver_state.h"
#include "driver/io/IoObject.h"
#include "tests/driver/api/api_fixture.h"
#include "tests/driver/api/job_fixture.h"

using ::testing::ElementsAre;
using namespace kqsim;

namespace {

// Queues presses on the simulated panel, reads them through KQReadPushButton and checks the
// 20-byte record together with the commands the read sent. The path tests run the same steps over
// the interrupt and the bulk read, which differ in the version field and the transcript. The
// caller's pointer decides who owns the record: null makes the driver allocate a block, anything
// else is filled in place. The failure tests check the returned code and the last status; the job
// tests show that a press stays queued while a job runs and is delivered afterwards.
SimulatedScannerSetup Buttons(bool bulk)
{
    SimulatedScannerSetup setup;
    setup.blBulkButtons = bulk;
    return setup;
}

ButtonPress Press(uint8_t funcNum)
{
    ButtonPress press;
    press.bPressState = 0x01;
    // Non-zero values at both ends make a shifted or shortened copy visible. In the record these
    // five bytes sit at offsets 5 to 9, with the function number at 10.
    const uint8_t index[5] = {3, 0, 0, 0, 9};
    std::memcpy(press.bIndex, index, sizeof index);
    press.bFuncNum = funcNum;
    return press;
}

// The record as bytes, so the unwritten and zero parts are seen too.
std::vector<uint8_t> Bytes(const BUTTONSTATUS_UNION *record)
{
    const auto *bytes = reinterpret_cast<const uint8_t *>(record);
    return {bytes, bytes + sizeof *record};
}

struct ButtonPath {
    const char *name;
    bool bulk;
    uint16_t version;                   // 200 from the interrupt path, the device's form byte in bulk
    std::vector<std::string> commands;  // what one read sends
};

// An interrupt read is no scanner command, so its transcript stays empty; the bulk path sends one
// read of 20 bytes.
const ButtonPath kPaths[] = {
    {"Interrupt", false, KQ_RECORD_VERSION, {}},
    {"Bulk", true, kButtonStatusRecordForm, {"read A1 20"}},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ButtonPath. Without it a failing case would be printed as raw bytes.
inline void PrintTo(const ButtonPath &path, std::ostream *os) { *os << path.name; }

class PushButtonTest : public FrontCaseTest<ButtonPath> {};

}  // namespace

TEST_P(PushButtonTest, APressIsReportedOnceWithItsFunctionNumber)
{
    StartOpen(Buttons(TheCase().bulk));
    Model().PressButton(Press(7));

    BUTTONSTATUS_UNION *record = nullptr;
    ASSERT_EQ(KQReadPushButton(0, &handle, &record), 0);
    ASSERT_NE(record, nullptr);
    // The null pointer made the driver allocate the record, so its memory manager knows the block
    // and its size.
    EXPECT_EQ(pMemManager->HeldSize(record), sizeof(BUTTONSTATUS_UNION));
    // Version and size are stored low byte first: version 200 gives 0xC8, 0x00 and size 20 gives
    // 20, 0. Then come the press state, the index, the function number and nine zero bytes.
    EXPECT_THAT(Bytes(record), ElementsAre(TheCase().version & 0xFF, TheCase().version >> 8, 20, 0, 0x01, 3, 0, 0, 0, 9,
                                           7, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    EXPECT_EQ(Commands(), TheCase().commands);

    // The same block again: the press is gone, the record says no button.
    Model().ClearTranscript();
    BUTTONSTATUS_UNION *again = record;
    ASSERT_EQ(KQReadPushButton(0, &handle, &again), 0);
    EXPECT_EQ(again, record);
    EXPECT_EQ(record->Version, TheCase().version);
    EXPECT_EQ(record->Size, 20);
    EXPECT_EQ(record->PressState, 0);
    EXPECT_EQ(record->ButtonIndex[4], 0);
    EXPECT_EQ(record->FuncNum, 0);
    // The bulk path asks the device on every read, even when no press is waiting.
    EXPECT_EQ(Commands(), TheCase().commands);
    EXPECT_EQ(Model().ButtonPressesWaiting(), 0u);
}

TEST_P(PushButtonTest, PressesComeInTheirOrderAndOnlyReadBytesAreWritten)
{
    StartOpen(Buttons(TheCase().bulk));
    Model().PressButton(Press(1));
    Model().PressButton(Press(2));
    BUTTONSTATUS_UNION record;
    std::memset(&record, 0xEE, sizeof record);
    BUTTONSTATUS_UNION *mine = &record;
    // Two presses are queued and three reads made: the oldest comes first, and the third read
    // finds the queue empty and reports 0.
    for (uint8_t expected : {1, 2, 0}) {
        ASSERT_EQ(KQReadPushButton(0, &handle, &mine), 0);
        EXPECT_EQ(mine, &record);
        EXPECT_EQ(record.FuncNum, expected);
    }
    // Byte 11 belongs to nobody; 12 to 19 are cleared.
    EXPECT_EQ(record.Reserved11, 0xEE);
    for (uint8_t b : record.Reserved12) EXPECT_EQ(b, 0);
}

TEST_P(PushButtonTest, DuringAJobNoDeviceIsAskedAndTheRecordIsEmpty)
{
    StartOpen(Buttons(TheCase().bulk));
    Model().PressButton(Press(5));
    Item()->blJobRunning = 1;
    BUTTONSTATUS_UNION record;
    std::memset(&record, 0xEE, sizeof record);
    BUTTONSTATUS_UNION *mine = &record;
    EXPECT_EQ(KQReadPushButton(0, &handle, &mine), 0);
    // During a job even version and size are zero, unlike the record for "no button", which still
    // carries both.
    EXPECT_EQ(Bytes(&record), std::vector<uint8_t>(20, 0));
    EXPECT_TRUE(Commands().empty());
    // The press was neither read nor dropped, so the read after the job can still deliver it.
    EXPECT_EQ(Model().ButtonPressesWaiting(), 1u);
    Item()->blJobRunning = 0;

    // Once the job is over the press is read.
    ASSERT_EQ(KQReadPushButton(0, &handle, &mine), 0);
    EXPECT_EQ(record.FuncNum, 5);
}

INSTANTIATE_TEST_SUITE_P(Paths, PushButtonTest, KQ_FRONTS_AND(kPaths), FrontName());

namespace {

class PushButtonFailureTest : public FrontTest {};

// A transport whose button read fails without naming a code, as the USB
// transport's does.
class MuteButtonIo : public IoObject {
public:
    // Both overrides fail without setting lErrorCode, so a stale code in that field stays there
    // for the driver to find.
    bool DoIo(uint8_t *, uint8_t *, uint32_t, uint32_t) override { return FailTransport(nullptr); }
    bool GetButtonStatus(uint8_t *) override { return false; }
};

}  // namespace

TEST_P(PushButtonFailureTest, AFailedBulkReadGivesTheDeviceCode)
{
    StartOpen(Buttons(true));
    Model().RejectDataType(kButtonStatusType);
    BUTTONSTATUS_UNION *record = nullptr;
    EXPECT_EQ(KQReadPushButton(0, &handle, &record), KQ_ERR_PARAMETER);
    EXPECT_EQ(Item()->lLastStatus, KQ_ERR_PARAMETER);
    EXPECT_EQ(KQReadPushButton(0, &handle, nullptr), KQ_ERR_PARAMETER);
    // A handle value the driver did not give out here is reported as a missing scanner, not as a
    // bad parameter.
    unsigned int unknown = 99;
    EXPECT_EQ(KQReadPushButton(0, &unknown, &record), KQ_ERR_NO_SCANNER);
}

TEST_P(PushButtonFailureTest, AnInterruptReadThatFailsWithoutACodeIsASystemError)
{
    StartOpen(Buttons(false));
    MuteButtonIo mute;
    mute.lErrorCode = KQ_ERR_READ_ABORT;  // left by an earlier command: not this read's reason
    IoObject *own = Item()->pIoObject;
    Item()->pIoObject = &mute;
    BUTTONSTATUS_UNION *record = nullptr;
    long ret = KQReadPushButton(0, &handle, &record);
    Item()->pIoObject = own;
    EXPECT_EQ(ret, KQ_ERR_SYSTEM);
    EXPECT_EQ(Item()->lLastStatus, KQ_ERR_SYSTEM);
}

INSTANTIATE_TEST_SUITE_P(Fronts, PushButtonFailureTest, KQ_FRONTS, FrontName());

namespace {

class PushButtonJobTest : public JobApiTest {};

}  // namespace

TEST_P(PushButtonJobTest, AJobThatRunsKeepsTheDeviceOutOfIt)
{
    SimulatedScannerSetup setup = CapableDevice();
    // Bulk buttons are needed for the empty transcript to prove anything, since an interrupt read
    // would not appear there.
    setup.blBulkButtons = true;
    StartOpen(setup);
    SetRequest(SmallRequest());
    RunStandInThreads({{ReleaseUnitPacket(0, true)}, false});
    ASSERT_EQ(StartScan(), 0);
    ASSERT_EQ(Item()->blJobRunning, 1u);
    Model().PressButton(Press(6));
    // Drops the commands sent by the scan start, so that whatever follows comes from the button
    // read.
    Model().ClearTranscript();
    BUTTONSTATUS_UNION *record = nullptr;
    EXPECT_EQ(KQReadPushButton(0, &handle, &record), 0);
    EXPECT_EQ(Bytes(record), std::vector<uint8_t>(20, 0));
    EXPECT_TRUE(Commands().empty());
    EXPECT_TRUE(LogHas("APJobWorking"));
    EXPECT_EQ(KQStopScan(0, &handle, 0), 0);
    // The job must be completely gone first, or the next read would again return an empty record
    // and leave the press queued.
    ASSERT_TRUE(NothingLeftOfTheJob());
    ASSERT_EQ(KQReadPushButton(0, &handle, &record), 0);
    EXPECT_EQ(record->FuncNum, 6);
}

INSTANTIATE_TEST_SUITE_P(Fronts, PushButtonJobTest, KQ_FRONTS, FrontName());
