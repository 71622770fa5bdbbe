// The device command set through the in-process simulator: every command
// block byte for byte, the control-id rules, and what each injected fault
// leaves behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <numeric>

#include "driver/io/DataTypeCode.h"
#include "sim/fault_script.h"
#include "tests/driver/io/sim_device_fixture.h"

using kqsim::Fault;
using kqsim::FaultAction;
using kqsim::FaultKind;
using kqsim::FaultTrigger;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

namespace {

using Block = std::array<uint8_t, 12>;

// One command as the transcript should show it. In every row of the table bytes 1 and 2 hold 0x12
// 0x34, the control id that the status answer begins with too. No row has both a payload and a
// dataIn above 0: a command either sends data or asks for it.
struct ExpectedCommand {
    Block bytes;
    std::vector<uint8_t> payload;
    uint32_t dataIn;
};

// Counts up from the seed and wraps after 0xFF, so Pattern(4, 1) is 1, 2, 3, 4. Up to 256 bytes no
// value repeats, which makes a shifted or shortened copy show up in a comparison.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed)
{
    std::vector<uint8_t> bytes(n);
    std::iota(bytes.begin(), bytes.end(), seed);
    return bytes;
}

struct CommandCase {
    const char *name;
    // Returns the result of the driver call, so a command that fails stops the test before its
    // bytes are compared. A call may send several commands, and these must match the list below in
    // order.
    std::function<bool(IoObject &)> call;
    std::vector<ExpectedCommand> commands;
};

// Room for the largest data phase of the table, made on first use.
uint8_t *Buffer()
{
    // 16909060 bytes, shared by the rows that read. What a read leaves here is not compared, so
    // one row may overwrite what another left.
    static std::vector<uint8_t> buffer(0x01020304);
    return buffer.data();
}
// The payloads must stay above kCommandCases: objects of one source file are initialised in the
// order they are defined, and the table copies these while it is built.
const std::vector<uint8_t> kOut4 = Pattern(4, 1);
const std::vector<uint8_t> kOut32 = Pattern(32, 9);
std::vector<uint8_t> Window96()
{
    std::vector<uint8_t> w = Pattern(96, 0x40);
    // The pattern would put 0x40 + 62 = 0x7E here. The value 0x08 leaves a single bit set, the one
    // that WindowDecidesWhetherAMultiFeedIsDeferred uses to switch deferral off.
    w[62] = 0x08;
    return w;
}

// Lengths travel with the high byte first and end at byte 10, but their width depends on the
// command. Read has four bytes: 0x01020304 fills bytes 7 to 10. SetWindow has three, and Inquiry
// shows two in use: 1157 is 0x0485, so bytes 9 and 10 are 0x04 and 0x85. MediaCheck has one,
// because byte 9 holds its third argument. The data type of Read and Send is split over bytes 3
// and 4. Byte 11 takes the argument of RequestSense, ReserveUnit and ReleaseUnit, and the control
// link of a read.
const CommandCase kCommandCases[] = {
    {"RequestSense",
     [](IoObject &io) { return io.RequestSense(1); },
     {{{0xE3, 0x12, 0x34, 0, 0, 0, 0, 0, 0, 0, 0x2C, 0x01}, {}, 44}}},
    {"MediaCheckPaperStatus",
     [](IoObject &io) { return io.MediaCheck(Buffer(), 5, 0); },
     {{{0xE8, 0x12, 0x34, 0, 0, 0, 0, 0, 0, 0x00, 0x05, 0}, {}, 5}}},
    {"MediaCheckSensorRecord",
     [](IoObject &io) { return io.MediaCheck(Buffer(), 36, 3); },
     {{{0xE8, 0x12, 0x34, 0, 0, 0, 0, 0, 0, 0x03, 0x24, 0}, {}, 36}}},
    {"MediaCheckOut",
     [](IoObject &io) {
         // The shared payload is const, so the call gets a local copy that it can point into. The
         // expected bytes still come from the constant, which the call cannot change.
         std::vector<uint8_t> out = kOut4;
         return io.MediaCheck(out.data(), 4, 2);
     },
     {{{0xE8, 0x12, 0x34, 0, 0, 0, 0, 0, 0, 0x02, 0x04, 0}, kOut4, 0}}},
    {"InquiryProbeThenRecord",
     [](IoObject &io) {
         // This one call must produce two commands: a probe for 5 bytes, then a request for the
         // full 1157. The transcript has to hold both, in that order.
         uint8_t table[8] = {};
         return io.Inquiry(Buffer(), 1157, table, 8);
     },
     {{{0xE2, 0x12, 0x34, 0, 0, 0, 0, 0, 0, 0x00, 0x05, 0}, {}, 5},
      {{0xE2, 0x12, 0x34, 0, 0, 0, 0, 0, 0, 0x04, 0x85, 0}, {}, 1157}}},
    {"ReserveUnit",
     [](IoObject &io) { return io.ReserveUnit(2); },
     {{{0xE6, 0x12, 0x34, 0, 0, 0, 0, 0, 0, 0, 0, 0x02}, {}, 0}}},
    {"ReleaseUnit",
     [](IoObject &io) { return io.ReleaseUnit(1); },
     {{{0xE7, 0x12, 0x34, 0, 0, 0, 0, 0, 0, 0, 0, 0x01}, {}, 0}}},
    {"SetWindow",
     [](IoObject &io) {
         std::vector<uint8_t> w = Window96();
         return io.SetWindow(w.data(), 96);
     },
     {{{0xE4, 0x12, 0x34, 0, 0, 0, 0, 0, 0x00, 0x00, 0x60, 0}, Window96(), 0}}},
    {"ReadLengthInFourBytes",
     [](IoObject &io) { return io.Read(Buffer(), 0x01020304, 0x0201); },
     {{{0xA8, 0x12, 0x34, 0x02, 0x01, 0, 0, 0x01, 0x02, 0x03, 0x04, 0}, {}, 0x01020304}}},
    {"ReadWithControlLinkThenPlainRead",
     [](IoObject &io) {
         // The second read is sent only if the first succeeds. Its byte 11 must be 0 again, which
         // shows that the control link 3 belongs to one command and does not stay set for the
         // next.
         return io.ReadWithControlLink(Buffer(), 7, kDataDuplexInformation, 3) &&
                io.Read(Buffer(), 36, kDataImageInformation);
     },
     {{{0xA8, 0x12, 0x34, 0x00, 0xB2, 0, 0, 0, 0, 0, 0x07, 0x03}, {}, 7},
      {{0xA8, 0x12, 0x34, 0x00, 0x43, 0, 0, 0, 0, 0, 0x24, 0x00}, {}, 36}}},
    {"Send",
     [](IoObject &io) {
         std::vector<uint8_t> out = kOut32;
         return io.Send(out.data(), 32, kDataDateTime);
     },
     {{{0xAA, 0x12, 0x34, 0x00, 0xA8, 0, 0, 0, 0, 0, 0x20, 0}, kOut32, 0}}},
    {"SendNvmField",
     [](IoObject &io) {
         std::vector<uint8_t> out = kOut4;
         // The sum must arrive as 0x0115, with 0x01 in byte 3 and 0x15 in byte 4. This is the row
         // where a Send has a data type that needs its high byte.
         return io.Send(out.data(), 4, kDataNvmFieldFirst + 0x15);
     },
     {{{0xAA, 0x12, 0x34, 0x01, 0x15, 0, 0, 0, 0, 0, 0x04, 0}, kOut4, 0}}},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CommandCase. Without it a failure would print the raw bytes of the struct in place of the case
// name.
void PrintTo(const CommandCase &c, std::ostream *os) { *os << c.name; }

// GoogleTest builds a new fixture object for each case. The size check on the transcript relies on
// this, since commands of an earlier row would otherwise be counted as well.
class CommandBlockTest : public SimDeviceTest, public ::testing::WithParamInterface<CommandCase> {};

}  // namespace

TEST_P(CommandBlockTest, EveryByteAsTheDeviceReceivesIt)
{
    const CommandCase &c = GetParam();
    // A failed command would leave a transcript that says little, so the test ends here and prints
    // the driver code.
    ASSERT_TRUE(c.call(*io)) << io->lErrorCode;
    std::vector<kqsim::TranscriptEntry> seen = Transcript();
    // This has to be an ASSERT: the loop uses the index of the transcript on c.commands, and a
    // longer transcript would run past its end.
    ASSERT_EQ(seen.size(), c.commands.size());
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_THAT(seen[i].bCommand, ElementsAreArray(c.commands[i].bytes));
        EXPECT_EQ(seen[i].payload, c.commands[i].payload);
        EXPECT_EQ(seen[i].dwDataInLength, c.commands[i].dataIn);
        // A good status is three bytes: the control id of the command echoed back, then the status
        // value 0.
        EXPECT_THAT(seen[i].bStatus, ElementsAre(0x12, 0x34, 0));
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, CommandBlockTest, ::testing::ValuesIn(kCommandCases), CaseName());

// Each length is the first that does not fit its field: 256 for the single byte of MediaCheck,
// 0x1000000 for the three bytes of SetWindow. The last call has a length that fits but no buffer.
// The buffer has just 300 bytes, so SetWindow must refuse before it touches the payload it was
// promised.
TEST_F(SimDeviceTest, CommandsRefusedBeforeAnyTransferWhenTheirLengthCannotTravel)
{
    std::vector<uint8_t> buffer(300);
    EXPECT_FALSE(io->MediaCheck(buffer.data(), 256, 0));
    EXPECT_EQ(io->lErrorCode, KQ_ERR_PARAMETER);
    // Cleared between calls, so that the next check sees a code set by its own call and not the
    // one left by the call before.
    io->lErrorCode = 0;
    EXPECT_FALSE(io->SetWindow(buffer.data(), 0x1000000));
    EXPECT_EQ(io->lErrorCode, KQ_ERR_PARAMETER);
    io->lErrorCode = 0;
    EXPECT_FALSE(io->Read(nullptr, 16, kDataImage));
    EXPECT_EQ(io->lErrorCode, KQ_ERR_PARAMETER);
    // All three refusals happened in the driver; nothing was sent that would leave the device
    // waiting for data.
    EXPECT_EQ(CommandCount(), 0u);
}

namespace {

// Read data carries the control id unless it is image data.
struct ControlIdCase {
    uint16_t dataType;
    // True where Read compares the first two data bytes with the control id. Such a type gives up
    // those two bytes of its block to the id.
    bool checked;
};

void PrintTo(const ControlIdCase &c, std::ostream *os) { *os << "type 0x" << std::hex << c.dataType; }

class DataControlIdTest : public SimDeviceTest, public ::testing::WithParamInterface<ControlIdCase> {};

}  // namespace

TEST_P(DataControlIdTest, WrongIdInDataFailsOnlyWhereTheDataCarriesIt)
{
    // The trigger goes by data type and the fault touches the id in the data, not the one in the
    // status. A failure below can therefore come only from the check on the data.
    model.AddFault({FaultTrigger::OnRead(GetParam().dataType), FaultAction::Of(FaultKind::WrongControlIdInData)});
    StartLogAt(1);
    std::vector<uint8_t> data(36);
    bool ok = io->Read(data.data(), 36, GetParam().dataType);
    // The log is closed before the branch, so both outcomes leave logging stopped. The lines are
    // used only where a mismatch is expected.
    std::vector<std::string> lines = StopLogAndReadLines();
    if (GetParam().checked) {
        EXPECT_FALSE(ok);
        EXPECT_EQ(io->lErrorCode, KQ_ERR_SYSTEM);
        EXPECT_THAT(lines, ::testing::Contains(HasSubstr("Control ID not match.")));
    } else {
        EXPECT_TRUE(ok) << io->lErrorCode;
    }
    // Only the read itself went to the device: no sense was asked for.
    EXPECT_EQ(CommandCount(), 1u);
}

// The three image types pass with a wrong id, because a check there would take pixel bytes for an
// id. The other three stand for data that is not an image, among them the first NVM field type.
INSTANTIATE_TEST_SUITE_P(DataTypes, DataControlIdTest,
                         ::testing::Values(ControlIdCase{kDataImage, false}, ControlIdCase{kDataRawImage, false},
                                           ControlIdCase{kDataBackingPlate, false},
                                           ControlIdCase{kDataCalibration, true},
                                           ControlIdCase{kDataImageInformation, true},
                                           ControlIdCase{kDataNvmFieldFirst, true}));

// The status follows the data on the same connection. If Read gave up right after the bad id,
// those status bytes would stay unread and the next command would take them for its own answer.
TEST_F(SimDeviceTest, DataIdMismatchStillReadsTheStatusSoTheNextCommandIsInStep)
{
    std::vector<uint8_t> block = Pattern(36, 0x50);
    model.SetReadData(kDataCalibration, block);
    // Command numbers count from 0, so the fault hits the first read and leaves the second one
    // alone.
    model.AddFault({FaultTrigger::AtCommand(0), FaultAction::Of(FaultKind::WrongControlIdInData)});

    std::vector<uint8_t> data(36);
    EXPECT_FALSE(io->Read(data.data(), 36, kDataCalibration));
    EXPECT_EQ(io->lErrorCode, KQ_ERR_SYSTEM);

    ASSERT_TRUE(io->Read(data.data(), 36, kDataCalibration)) << io->lErrorCode;
    // The id overwrites the start of the block: the pattern begins 0x50, 0x51, but 0x12, 0x34
    // arrive. The comparison therefore starts at index 2, where 0x52 is expected.
    EXPECT_EQ(data[0], 0x12);
    EXPECT_EQ(data[1], 0x34);
    EXPECT_TRUE(std::equal(data.begin() + 2, data.end(), block.begin() + 2));
    // A command without a data phase reads nothing but a status, so a byte left over from the
    // reads would show up here at once.
    EXPECT_TRUE(io->ReserveUnit(0)) << io->lErrorCode;
}

// A check condition says only that something went wrong. The driver then sends a request sense by
// itself, within the same Send call, and turns the record into lErrorCode. The caller sees one
// failed call, while the transcript holds two commands.
TEST_F(SimDeviceTest, CheckConditionReadsTheSenseAndReportsItsCode)
{
    model.AddFault({FaultTrigger::OnSend(kDataGamma), FaultAction::Report(kqsim::CoverOpen())});
    std::vector<uint8_t> gamma(1024, 7);
    EXPECT_FALSE(io->Send(gamma.data(), 1024, kDataGamma));
    EXPECT_EQ(io->lErrorCode, KQ_ERR_ADF_COVER_OPEN);
    std::vector<kqsim::TranscriptEntry> seen = Transcript();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].bCommand[0], 0xE3);
    EXPECT_EQ(seen[1].bCommand[11], 0);  // the flag of a sense after a check condition
    // The record has the same 44 bytes as one asked for directly; apart from the ids and the
    // opcode, the flag in byte 11 is what tells the two requests apart.
    EXPECT_EQ(seen[1].bCommand[10], 44);
}

// The sense record arrives together with a status that is itself a check condition. The driver
// must take its code from the record it already has. Asking again could go on without end if the
// device kept answering in this way.
TEST_F(SimDeviceTest, CheckConditionOnARequestSenseStartsNoFurtherRequestSense)
{
    model.QueueSense(kqsim::NoPaper());
    model.AddFault({FaultTrigger::AtCommand(0), FaultAction::Status(kStatusCheckCondition)});
    EXPECT_FALSE(io->RequestSense(1));
    EXPECT_EQ(io->lErrorCode, KQ_ERR_NO_PAPER);
    EXPECT_EQ(CommandCount(), 1u);
}

TEST_F(SimDeviceTest, UndefinedStatusFailsWithItsValueLogged)
{
    // Status 8 is neither success nor a check condition. There is no sense to fetch for it, so the
    // driver sets its own code and the command count stays at 1.
    model.AddFault({FaultTrigger::AtCommand(0), FaultAction::Status(8)});
    StartLogAt(1);
    EXPECT_FALSE(io->ReserveUnit(0));
    EXPECT_EQ(io->lErrorCode, KQ_ERR_SYSTEM);
    EXPECT_THAT(StopLogAndReadLines(), ::testing::Contains(HasSubstr("Status return 8, undefined value")));
    EXPECT_EQ(CommandCount(), 1u);
}

namespace {

// After every injected fault but a dropped connection, the next command
// succeeds.
struct FaultCase {
    const char *name;
    FaultAction action;
    bool fails;
    // Compared only when fails is true; the row that succeeds holds 0 as a filler.
    long code;
};

void PrintTo(const FaultCase &c, std::ostream *os) { *os << c.name; }

class FaultRecoveryTest : public SimDeviceTest, public ::testing::WithParamInterface<FaultCase> {};

}  // namespace

TEST_P(FaultRecoveryTest, NextCommandSucceeds)
{
    const FaultCase &c = GetParam();
    std::vector<uint8_t> block = Pattern(36, 0x20);
    model.SetReadData(kDataCalibration, block);
    // The fault is used up by the first read that matches. The second read has the same data type,
    // and it could not succeed if the fault stayed active.
    model.AddFault({FaultTrigger::OnRead(kDataCalibration), c.action});

    std::vector<uint8_t> data(36);
    bool ok = io->Read(data.data(), 36, kDataCalibration);
    EXPECT_EQ(ok, !c.fails);
    if (c.fails) {
        EXPECT_EQ(io->lErrorCode, c.code);
    }
    // Proves that the fault really fired. Without this check the Delay row, which expects success,
    // would pass even if nothing had been injected.
    EXPECT_EQ(Transcript()[0].injected, c.action.kind);

    // Cleared so that bytes left by the first read cannot pass for the result of the second.
    std::fill(data.begin(), data.end(), 0);
    ASSERT_TRUE(io->Read(data.data(), 36, kDataCalibration)) << io->lErrorCode;
    EXPECT_TRUE(std::equal(data.begin() + 2, data.end(), block.begin() + 2));
    // A third command, this time without data, shows that the second read left nothing behind
    // either.
    EXPECT_TRUE(io->ReserveUnit(0));
}

// Two routes lead to a code here. The six Report rows go through a sense record, which names the
// condition. A wrong id or an undefined status is noticed by the driver itself and gives
// KQ_ERR_SYSTEM. Delay is the one row that succeeds: a pause must not be taken for a failure.
INSTANTIATE_TEST_SUITE_P(
    Faults, FaultRecoveryTest,
    ::testing::Values(
        FaultCase{"PaperJam", FaultAction::Report(kqsim::PaperJam()), true, KQ_ERR_PAPER_JAM},
        FaultCase{"MultiFeed", FaultAction::Report(kqsim::MultiFeed()), true, KQ_ERR_MULTIFEED},
        FaultCase{"Skew", FaultAction::Report(kqsim::Skew()), true, KQ_ERR_SKEW},
        FaultCase{"WarmUp", FaultAction::Report(kqsim::WarmUp()), true, KQ_ERR_WARM_UP},
        FaultCase{"Busy", FaultAction::Report(kqsim::Busy()), true, KQ_ERR_SCANNER_BUSY},
        FaultCase{"HardwareCancel", FaultAction::Report(kqsim::HardwareCancel()), true, KQ_ERR_READ_ABORT},
        FaultCase{"WrongIdInData", FaultAction::Of(FaultKind::WrongControlIdInData), true, KQ_ERR_SYSTEM},
        FaultCase{"WrongIdInStatus", FaultAction::Of(FaultKind::WrongControlIdInStatus), true, KQ_ERR_SYSTEM},
        FaultCase{"UndefinedStatus", FaultAction::Status(0x18), true, KQ_ERR_SYSTEM},
        FaultCase{"Delay", FaultAction::Pause(20), false, 0}),
    CaseName());

// A plain command never reconnects. ReleaseUnit is command 1 and loses the connection; the
// ReserveUnit after it fails inside the driver. Reopening is left to IoLockStart, as the next test
// shows.
TEST_F(SimDeviceTest, DroppedConnectionIsNotReopened)
{
    model.AddFault({FaultTrigger::AtCommand(1), FaultAction::Of(FaultKind::DropConnection)});
    StartLogAt(1);
    EXPECT_TRUE(io->ReserveUnit(0));
    EXPECT_FALSE(io->ReleaseUnit(0));
    EXPECT_EQ(io->lErrorCode, KQ_ERR_SYSTEM);
    // Cleared so that the check below proves the refused call sets the code itself.
    io->lErrorCode = 0;
    EXPECT_FALSE(io->ReserveUnit(0));
    EXPECT_EQ(io->lErrorCode, KQ_ERR_SYSTEM);
    EXPECT_THAT(StopLogAndReadLines(), ::testing::Contains(HasSubstr("Not connected.")));
    // Three calls were made but two reached the device: the last one stopped at the missing
    // connection.
    EXPECT_EQ(CommandCount(), 2u);
    // The transcript keeps a command that was received but got no answer, so its entry exists and
    // is marked as unanswered.
    EXPECT_FALSE(Transcript()[1].blAnswered);
    EXPECT_EQ(io->ConnectCount(), 1u);
}

TEST_F(SimDeviceTest, IoLockReopensADeviceWhoseCheckFailsAFewTimesAtMost)
{
    // A code left from earlier work. A successful IoLockStart has to clear it, even when it needed
    // a reopen to get there.
    io->lErrorCode = -2013;
    io->FailNextChecks(1);
    EXPECT_TRUE(io->IoLockStart());
    EXPECT_EQ(io->lErrorCode, 0);
    EXPECT_EQ(io->ConnectCount(), 2u);
    EXPECT_TRUE(io->ReserveUnit(0));

    // Far more failures than there are attempts, so the limit ends the loop and not a check that
    // succeeds.
    io->FailNextChecks(1000);
    EXPECT_FALSE(io->IoLockStart());
    EXPECT_EQ(io->lErrorCode, KQ_ERR_SYSTEM);
    // The count stood at 2 after the first half, and each failed attempt adds one connection. The
    // result is exactly kMaxReopenAttempts more, with none after the limit.
    EXPECT_EQ(io->ConnectCount(), 2u + IoObject::kMaxReopenAttempts);
}

// Deferral is decided anew by each SetWindow. It is on when byte 62 exists in the window and its
// bit 0x08 is clear. An accepted window also marks the first image read as pending.
TEST_F(SimDeviceTest, WindowDecidesWhetherAMultiFeedIsDeferred)
{
    std::vector<uint8_t> window(96, 0);
    ASSERT_TRUE(io->SetWindow(window.data(), 96));
    EXPECT_EQ(io->bDeferMultifeed, 1);
    EXPECT_EQ(io->bFirstReadPending, 1);
    EXPECT_EQ(model.Window(), window);

    window[62] = 0x08;
    ASSERT_TRUE(io->SetWindow(window.data(), 96));
    EXPECT_EQ(io->bDeferMultifeed, 0);
    window[62] = 0;
    // A window of 62 bytes ends at index 61, so it has no byte 62. Deferral stays off although the
    // buffer holds 0 there.
    ASSERT_TRUE(io->SetWindow(window.data(), 62));
    EXPECT_EQ(io->bDeferMultifeed, 0);
}

// Shows the life of a deferred multi-feed. SetWindow arms it, the filter stores the code and
// clears the error, reads of other data leave it alone, and the first image read hands it back as
// its own failure.
TEST_F(SimDeviceTest, MultiFeedStoredBeforeTheFirstImageReadIsReportedByIt)
{
    std::vector<uint8_t> window(96, 0);
    ASSERT_TRUE(io->SetWindow(window.data(), 96));
    // A multi-feed met before the first image read is kept, not failed.
    io->lErrorCode = KQ_ERR_MULTIFEED;
    // Starts false, so the value true below can only have been set by the filter.
    bool handled = false;
    // Called directly in place of a real failing command. lErrorCode is both its input and its
    // output: the multi-feed goes in and 0 comes out.
    io->FilterAfterIo(nullptr, nullptr, 0, 0, &handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(io->lErrorCode, 0);

    std::vector<uint8_t> data(64);
    EXPECT_TRUE(io->Read(data.data(), 36, kDataImageInformation));
    // The device itself has nothing wrong here: the failure is the stored code. Reporting it also
    // clears the pending flag, so the next image read succeeds.
    EXPECT_FALSE(io->Read(data.data(), 64, kDataImage));
    EXPECT_EQ(io->lErrorCode, KQ_ERR_MULTIFEED);
    EXPECT_EQ(io->bFirstReadPending, 0);
    EXPECT_TRUE(io->Read(data.data(), 64, kDataImage));
}

TEST_F(SimDeviceTest, MediaCheckAndButtonsReadTheDeviceState)
{
    model.SetMediaStatus(0x41);
    uint8_t status[5] = {};
    ASSERT_TRUE(io->MediaCheck(status, 5, 0));
    // The state is the last of the five bytes, so a shorter read would miss it.
    EXPECT_EQ(status[4], 0x41);
    // With 2 as its third argument MediaCheck sends the buffer to the device. With 0, as above, it
    // fills the buffer.
    std::vector<uint8_t> out = {1, 2, 3};
    ASSERT_TRUE(io->MediaCheck(out.data(), 3, 2));
    EXPECT_EQ(model.MediaCheckSent(), out);

    const uint8_t packet[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    model.SetButtonPacket(packet);
    uint8_t buttons[8] = {};
    ASSERT_TRUE(io->GetButtonStatus(buttons));
    // The device holds 8 in the last place but the caller gets 0: seven bytes of the packet are
    // passed on.
    EXPECT_THAT(buttons, ElementsAre(1, 2, 3, 4, 5, 6, 7, 0));
}

// Characters that are not letters or digits are dropped, not replaced, and case is kept.
// "04F3:0C2E SN-01/x" becomes "04F30C2ESN01x". Inputs that differ just in punctuation therefore
// give the same lock name, and an input without letters or digits gives the bare prefix.
TEST_F(SimDeviceTest, LockNameIsTheFixedPrefixAndTheLettersAndDigitsOfTheInput)
{
    StartLogAt(2);
    struct Case {
        const char *in;
        const char *out;
    } cases[] = {
        {"04F3:0C2E SN-01/x", "Rrvuop\\HUHkd5441YVEKCI04F30C2ESN01x"},
        {"", "Rrvuop\\HUHkd5441YVEKCI"},
        {"--//::", "Rrvuop\\HUHkd5441YVEKCI"},
    };
    for (const Case &c : cases) {
        char out[64];
        // Filled with a letter so that a missing terminator would show as extra characters in the
        // comparison.
        std::memset(out, 'Z', sizeof out);
        io->GetLockName(c.in, out, sizeof out);
        EXPECT_STREQ(out, c.out) << c.in;
    }
    EXPECT_THAT(LogText(),
                HasSubstr(" GetLockName, Input=04F3:0C2E SN-01/x , Output=Rrvuop\\HUHkd5441YVEKCI04F30C2ESN01x"));
    EXPECT_EQ(CommandCount(), 0u);
}

TEST_F(SimDeviceTest, LockNameNeverRunsPastTheOutput)
{
    // One byte more than the function is told about. With a size of 25, the 22 prefix characters,
    // two letters and the terminator fill it exactly, and the last byte stays as a guard.
    char out[26];
    std::memset(out, 'Z', sizeof out);
    io->GetLockName("ABCDEFGHIJ", out, 25);
    // 22 prefix characters, then as much of the input as the 25 bytes hold.
    EXPECT_STREQ(out, "Rrvuop\\HUHkd5441YVEKCIAB");
    EXPECT_EQ(out[25], 'Z');
}

// A field of fixed length is kept if a NUL lies within that length. Otherwise the whole field is
// cleared rather than cut short, so a reader never gets a partial string or runs past the end.
TEST(IoObjectText, FieldWithoutAnEndInItsLengthIsCleared)
{
    struct Case {
        const char *text;
        int length;
        const char *kept;
    } cases[] = {
        {"ABCD", 4, ""},      // no NUL among the first four bytes
        {"ABCD", 5, "ABCD"},  // the NUL is the fifth byte
        {"AB\0D", 4, "AB"},   // ended inside the field
    };
    for (const Case &c : cases) {
        char field[8] = {};
        // Five bytes in each case: the four characters and the NUL that ends the literal. For a
        // length of 4 that NUL lies just outside the field.
        std::memcpy(field, c.text, 5);
        field[5] = 'X';
        IoObject::CheckAndFixString(field, c.length);
        EXPECT_STREQ(field, c.kept) << c.text << " " << c.length;
        if (c.kept[0] == '\0') {
            // Checks the full length, because a first byte of 0 alone would already satisfy the
            // string comparison.
            for (int i = 0; i < c.length; ++i) EXPECT_EQ(field[i], '\0') << i;
            EXPECT_EQ(field[5], 'X');  // nothing past the length
        }
    }
}
