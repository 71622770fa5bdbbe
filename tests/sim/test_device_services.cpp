// The device services of the simulated scanner: the reset, standing
// conditions, NVM in both layouts, the clock and the imprinter records, and
// what each refuses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "sim/simulated_scanner.h"

using ::testing::ElementsAre;
using namespace kqsim;

namespace {

using Block = std::array<uint8_t, kCommandBlockSize>;

// Lays out a transfer command: the opcode, the control id 0x1234, the data type big-endian at
// bytes 3-4 and the length at bytes 7-10. The bytes not named stay zero.
Block Transfer(uint8_t opcode, uint16_t type, uint32_t length)
{
    Block b = {opcode, 0x12, 0x34};
    WriteBE16(&b[3], type);
    WriteBE32(&b[7], length);
    return b;
}

// Runs one command; the status byte, and the data of a read.
uint8_t Exchange(ScannerModel &model, const Block &b, const std::vector<uint8_t> &payload = {},
                 std::vector<uint8_t> *in = nullptr)
{
    // The direction is worked out from the command itself. The data buffer gets its size only when
    // data flows to the host; for a send or a command without data it stays empty.
    DataPhase phase = PhaseOf(b.data());
    std::vector<uint8_t> data(phase.direction == Direction::ToHost ? phase.length : 0);
    DeviceReply r = model.Execute(b.data(), payload.data(), static_cast<uint32_t>(payload.size()), data.data());
    if (in != nullptr) *in = data;
    return r.bStatus[2];
}

// The command's length is taken from the payload, so the two always agree. A refusal seen through
// this helper therefore comes from the payload's content or size for that type.
uint8_t Send(ScannerModel &model, uint16_t type, const std::vector<uint8_t> &payload)
{
    return Exchange(model, Transfer(kOpSend, type, static_cast<uint32_t>(payload.size())), payload);
}

// Asks for the sense record and returns the key in its byte 5. Setting rs[10] alone is enough, as
// it is the lowest byte of the big-endian length that Transfer writes at 7-10.
uint8_t SenseKeyNow(ScannerModel &model)
{
    Block rs = {kOpRequestSense, 0x12, 0x34};
    rs[10] = kSenseRecordSize;
    std::vector<uint8_t> record;
    Exchange(model, rs, {}, &record);
    return record[5];
}

// The record that the reset accepts: 12 bytes, with 1 in byte 2 and its own size in byte 3.
std::vector<uint8_t> Reset() { return {0, 0, 1, 12, 0, 0, 0, 0, 0, 0, 0, 0}; }

}  // namespace

TEST(DeviceServices, StandingConditionLastsUntilTheReset)
{
    SimulatedScanner s;
    ScannerModel &m = s.Model();
    m.SetStandingSense(CoverOpen());
    // Asked twice on purpose: reading the sense must not clear a standing condition, as it would a
    // condition reported only once.
    EXPECT_EQ(SenseKeyNow(m), 2);
    EXPECT_EQ(SenseKeyNow(m), 2);
    Exchange(m, Block{kOpReserveUnit, 0x12, 0x34});
    ASSERT_TRUE(m.IsReserved());

    // Byte 3 claims 11 bytes and only four are sent. The refusal must also leave the reset counter
    // at 0.
    EXPECT_EQ(Send(m, 0xFF, {0, 0, 1, 11}), kStatusCheckCondition);
    EXPECT_EQ(m.ResetCount(), 0u);
    EXPECT_EQ(Send(m, 0xFF, Reset()), kStatusGood);
    // An accepted reset is counted, gives up the reservation and ends the standing condition, so
    // the sense key falls back to 0.
    EXPECT_EQ(m.ResetCount(), 1u);
    EXPECT_FALSE(m.IsReserved());
    EXPECT_EQ(SenseKeyNow(m), 0);
}

TEST(DeviceServices, NvmRecordOfEachLayout)
{
    for (uint8_t layout : {1, 2}) {
        SimulatedScannerSetup setup;
        setup.bNvmLayout = layout;
        SimulatedScanner s(setup);
        EXPECT_EQ(s.Profile().head[89] & 0x10, 0x10);
        std::vector<uint8_t> head;
        // Five bytes are enough to learn the length in either layout. Layout 1 keeps it in byte 3
        // alone; layout 2 needs bytes 3-4, as its 261 doesn't fit in one byte.
        Exchange(s.Model(), Transfer(kOpRead, 0x69, 5), {}, &head);
        EXPECT_EQ(ReadBE16(head.data()), 0x1234) << "control id";
        EXPECT_EQ(head[2], layout);
        const uint32_t length = layout == 1 ? head[3] : ReadBE16(&head[3]);
        EXPECT_EQ(length, layout == 1 ? 132u : 261u);
        std::vector<uint8_t> whole;
        Exchange(s.Model(), Transfer(kOpRead, 0x69, length), {}, &whole);
        // The first field follows the length, so it starts at byte 4 in layout 1 and at byte 5 in
        // layout 2.
        EXPECT_EQ(ReadBE32(&whole[layout == 1 ? 4 : 5]), 12345u);
        // Type 0x69 is for reading; a send to it is refused in both layouts.
        EXPECT_EQ(Send(s.Model(), 0x69, {0}), kStatusCheckCondition);
    }
}

TEST(DeviceServices, ClockTakesOnlyItsRecord)
{
    SimulatedScanner s;
    std::vector<uint8_t> clock(32, 0);
    // The head holds 1 in byte 2 and the record size, 32, in byte 3; the fields checked here are
    // big-endian words from byte 4 on.
    clock[2] = 1;
    clock[3] = 32;
    WriteBE16(&clock[4], 125);
    WriteBE16(&clock[6], 11);
    WriteBE16(&clock[8], 31);
    EXPECT_EQ(Send(s.Model(), 0xA8, clock), kStatusGood);
    ASSERT_TRUE(s.Clock().LastSet().has_value());
    EXPECT_EQ(s.Clock().LastSet()->wYearsSince1900, 125);
    EXPECT_EQ(s.Clock().LastSet()->wMonthFrom0, 11);
    // Months count from 0, so 11 was December and 12 is the first value out of range.
    WriteBE16(&clock[6], 12);
    EXPECT_EQ(Send(s.Model(), 0xA8, clock), kStatusCheckCondition);
    clock.resize(31);
    EXPECT_EQ(Send(s.Model(), 0xA8, clock), kStatusCheckCondition);
}

TEST(DeviceServices, ImprinterAnswersAndKeepsItsState)
{
    SimulatedScannerSetup setup;
    setup.imprinter = ImprinterFitting::Fitted;
    SimulatedScanner s(setup);
    ScannerModel &m = s.Model();
    std::vector<uint8_t> status;
    Exchange(m, Transfer(kOpRead, 0x200, 71), {}, &status);
    EXPECT_EQ(status[7], 0x03);

    // Bytes 3-6 hold the length, here the whole 8 bytes, and byte 7 the value: 1 switches the
    // head, and with the next type the motor, on.
    EXPECT_EQ(Send(m, 0x20C, {0, 0, 1, 0, 0, 0, 8, 1}), kStatusGood);
    EXPECT_TRUE(s.Imprinter().HeadEnabled());
    EXPECT_EQ(Send(m, 0x20D, {0, 0, 1, 0, 0, 0, 8, 1}), kStatusGood);
    EXPECT_TRUE(s.Imprinter().MotorRunning());
    // Here the length field is 1 although 8 bytes are sent: for this type it counts only the data
    // after the seven-byte head.
    EXPECT_EQ(Send(m, 0x203, {0, 0, 1, 0, 0, 0, 1, 0x2E}), kStatusGood);
    EXPECT_EQ(s.Imprinter().Mode(), 0x2E);
    // A block whose length field is not what was sent, a record with a
    // wrong head, a fixed record of the wrong size.
    EXPECT_EQ(Send(m, 0x205, {0, 0, 1, 0, 0, 0, 30, 0}), kStatusCheckCondition);
    EXPECT_EQ(Send(m, 0x20C, {0, 1, 1, 0, 0, 0, 8, 1}), kStatusCheckCondition);
    EXPECT_EQ(Send(m, 0x202, {0, 0, 1, 0, 0, 0, 8, 1}), kStatusCheckCondition);
    // The refused 0x20C record above must not replace the accepted one, so the last record is
    // still the one that switched the head on.
    EXPECT_THAT(*s.Imprinter().Last(0x20C), ElementsAre(0, 0, 1, 0, 0, 0, 8, 1));
}

TEST(DeviceServices, EmptyImprinterSlotRefusesEverythingButItsStatus)
{
    SimulatedScannerSetup setup;
    setup.imprinter = ImprinterFitting::EmptySlot;
    SimulatedScanner s(setup);
    // The profile bit is set even with an empty slot. What tells the slot is empty is byte 7 of
    // the status, 0 here and 3 when an imprinter is fitted.
    EXPECT_EQ(s.Profile().head[97] & 0x04, 0x04);
    std::vector<uint8_t> status;
    EXPECT_EQ(Exchange(s.Model(), Transfer(kOpRead, 0x200, 71), {}, &status), kStatusGood);
    EXPECT_EQ(status[7], 0);
    EXPECT_EQ(Exchange(s.Model(), Transfer(kOpRead, 0x201, 71)), kStatusCheckCondition);
    EXPECT_EQ(Send(s.Model(), 0x20C, {0, 0, 1, 0, 0, 0, 8, 1}), kStatusCheckCondition);
}

// Runs the same writes against both layouts, comparing the stored record before and after, so a
// refused write that still changed something would show.
TEST(DeviceServices, NvmIsWrittenWholeOrByItemAndRefusesWhatItsLayoutDoesNotTake)
{
    for (uint8_t layout : {1, 2}) {
        SimulatedScannerSetup setup;
        setup.bNvmLayout = layout;
        setup.bNvmServices = kNvmEveryService;
        SimulatedScanner s(setup);
        ScannerModel &m = s.Model();
        NvmService &nvm = s.Nvm();
        EXPECT_EQ(s.Profile().head[89], 0x1E);
        // size is the length of the record as it is read, and from is where its first field
        // starts, after the control id, layout and length.
        const uint32_t size = layout == 1 ? 132 : 261;
        const uint32_t from = layout == 1 ? 4 : 5;

        // A whole write: control id, layout, length, qualifier, then the
        // record from its first field on.
        std::vector<uint8_t> whole(size + 2, 0);
        whole[2] = layout;
        if (layout == 1)
            whole[3] = 134;
        else
            WriteBE16(&whole[3], 263);
        WriteBE16(&whole[from], 20);
        // Fills the fields with their own index, so a record stored one or two bytes out of place
        // would not compare equal.
        for (uint32_t i = from + 2; i < whole.size(); ++i) whole[i] = static_cast<uint8_t>(i);
        const std::vector<uint8_t> before = nvm.Record();
        std::vector<uint8_t> wrong = whole;
        // 3 - layout swaps 1 and 2, so the block names the layout that this device doesn't have.
        wrong[2] = static_cast<uint8_t>(3 - layout);
        EXPECT_EQ(Send(m, 0x85, wrong), kStatusCheckCondition);
        EXPECT_EQ(Send(m, 0x85, std::vector<uint8_t>(whole.begin(), whole.end() - 1)), kStatusCheckCondition);
        EXPECT_EQ(nvm.Record(), before) << "a refused write changes nothing";
        EXPECT_EQ(Send(m, 0x85, whole), kStatusGood);
        EXPECT_EQ(nvm.LastQualifier(), 20);
        std::vector<uint8_t> record = nvm.Record();
        // The head of the stored record stays as it was; a whole write replaces only what comes
        // from the first field on.
        EXPECT_EQ(std::vector<uint8_t>(record.begin(), record.begin() + from),
                  std::vector<uint8_t>(before.begin(), before.begin() + from));
        // Record byte i comes from byte i + 2 of the write, as the qualifier is taken out. In
        // layout 1, record byte 4 is byte 6 of what was sent.
        EXPECT_EQ(std::vector<uint8_t>(record.begin() + from, record.end()),
                  std::vector<uint8_t>(whole.begin() + from + 2, whole.end()));

        // Item 4 (four bytes) read and written; a wrong width is refused.
        std::vector<uint8_t> answer;
        Exchange(m, Transfer(kOpRead, 0x103, 8), {}, &answer);
        // The two control id bytes are skipped; then come 1, the width 4 and the value. The item
        // lies at record byte 77 in layout 1 and 78 in layout 2, whose head is one byte longer.
        EXPECT_THAT(std::vector<uint8_t>(answer.begin() + 2, answer.end()),
                    ElementsAre(1, 4, record[77 + from - 4], record[78 + from - 4], record[79 + from - 4],
                                record[80 + from - 4]));
        EXPECT_EQ(Send(m, 0x103, {0, 0, 1, 2, 9, 9}), kStatusCheckCondition);
        EXPECT_EQ(Send(m, 0x103, {0, 0, 1, 4, 1, 2, 3, 4}), kStatusGood);
        EXPECT_THAT(nvm.Item(4), ElementsAre(1, 2, 3, 4));
        EXPECT_EQ(nvm.Record()[nvm.ItemPlace(4)->dwOffset], 1);
        // Neither the whole write nor the refused width counts as an item write, which leaves one.
        EXPECT_EQ(nvm.ItemWrites(), 1u);

        // Items 11 to 22 are layout 2's.
        const uint8_t expected = layout == 1 ? kStatusCheckCondition : kStatusGood;
        EXPECT_EQ(Exchange(m, Transfer(kOpRead, 0x10A + 1, 8)), expected);
        EXPECT_EQ(Send(m, 0x115, {0, 0, 1, 1, 7}), expected);
    }
}

TEST(DeviceServices, TaggedSettingsAnswerTheirBlocksAndCheckWhatIsSent)
{
    SimulatedScanner s;
    ScannerModel &m = s.Model();
    // A block of variable length tells it in bytes 3-6; a short read gets
    // its start.
    std::vector<uint8_t> head;
    Exchange(m, Transfer(kOpRead, 0x8E, 8), {}, &head);
    const uint32_t total = ReadBE32(&head[3]);
    EXPECT_EQ(total, SampleGeneralAnswer(0x8E).size());
    std::vector<uint8_t> whole;
    Exchange(m, Transfer(kOpRead, 0x8E, total), {}, &whole);
    EXPECT_EQ(whole[7], 2) << "groups";

    // A send with the form of its type's read replaces what the read answers.
    std::vector<uint8_t> e0(20, 0);
    // The same head as other fixed records: 1 in byte 2 and the size, 20, in byte 3. Byte 4 is the
    // one changed to recognise the block on the way back.
    e0[2] = 1;
    e0[3] = 20;
    e0[4] = 0x99;
    EXPECT_EQ(Send(m, 0xE0, e0), kStatusGood);
    std::vector<uint8_t> back;
    Exchange(m, Transfer(kOpRead, 0xE0, 20), {}, &back);
    EXPECT_EQ(back[4], 0x99);

    // Length fields that do not match what was sent, and a head with a
    // nonzero first byte, are refused.
    EXPECT_EQ(Send(m, 0xE1, {0, 0, 1, 5, 0, 0}), kStatusCheckCondition);
    EXPECT_EQ(Send(m, 0x9E, {1, 0, 1, 8, 0, 0, 0, 0}), kStatusCheckCondition);
    // The length field says 9 for 8 bytes sent; the next line differs only in saying 8 and is
    // taken.
    EXPECT_EQ(Send(m, 0xF0, {0, 0, 1, 0, 0, 0, 9, 0xAA}), kStatusCheckCondition);
    EXPECT_EQ(Send(m, 0xF0, {0, 0, 1, 0, 0, 0, 8, 0xAA}), kStatusGood);
    EXPECT_THAT(*s.GeneralData().Last(0xF0), ElementsAre(0, 0, 1, 0, 0, 0, 8, 0xAA));
    // The only send of this type was refused, so nothing may have been kept for it.
    EXPECT_FALSE(s.GeneralData().Last(0xE1).has_value());
}

TEST(DeviceServices, ImprinterNvmBlockComesBackWhole)
{
    SimulatedScannerSetup setup;
    setup.imprinter = ImprinterFitting::Fitted;
    SimulatedScanner s(setup);
    ScannerModel &m = s.Model();
    std::vector<uint8_t> block;
    Exchange(m, Transfer(kOpRead, 0x20B, 263), {}, &block);
    EXPECT_EQ(ReadBE16(block.data()), 0x1234);
    EXPECT_EQ(ReadBE32(&block[3]), 263u);
    // Alters one byte well inside the block, so the final comparison can't pass on the block that
    // was there from the start.
    block[100] = 0xEE;
    EXPECT_EQ(Send(m, 0x20B, std::vector<uint8_t>(block.begin(), block.end() - 1)), kStatusCheckCondition);
    EXPECT_EQ(Send(m, 0x20B, block), kStatusGood);
    // The device keeps the block with its control id and length in place, exactly as a read
    // delivers it and a send returns it.
    EXPECT_EQ(s.Imprinter().NvmBlock(), block);
}
