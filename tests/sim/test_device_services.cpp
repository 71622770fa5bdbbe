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
    DataPhase phase = PhaseOf(b.data());
    std::vector<uint8_t> data(phase.direction == Direction::ToHost ? phase.length : 0);
    DeviceReply r = model.Execute(b.data(), payload.data(), static_cast<uint32_t>(payload.size()), data.data());
    if (in != nullptr) *in = data;
    return r.bStatus[2];
}

uint8_t Send(ScannerModel &model, uint16_t type, const std::vector<uint8_t> &payload)
{
    return Exchange(model, Transfer(kOpSend, type, static_cast<uint32_t>(payload.size())), payload);
}

uint8_t SenseKeyNow(ScannerModel &model)
{
    Block rs = {kOpRequestSense, 0x12, 0x34};
    rs[10] = kSenseRecordSize;
    std::vector<uint8_t> record;
    Exchange(model, rs, {}, &record);
    return record[5];
}

std::vector<uint8_t> Reset() { return {0, 0, 1, 12, 0, 0, 0, 0, 0, 0, 0, 0}; }

}  // namespace

TEST(DeviceServices, StandingConditionLastsUntilTheReset)
{
    SimulatedScanner s;
    ScannerModel &m = s.Model();
    m.SetStandingSense(CoverOpen());
    EXPECT_EQ(SenseKeyNow(m), 2);
    EXPECT_EQ(SenseKeyNow(m), 2);
    Exchange(m, Block{kOpReserveUnit, 0x12, 0x34});
    ASSERT_TRUE(m.IsReserved());

    EXPECT_EQ(Send(m, 0xFF, {0, 0, 1, 11}), kStatusCheckCondition);
    EXPECT_EQ(m.ResetCount(), 0u);
    EXPECT_EQ(Send(m, 0xFF, Reset()), kStatusGood);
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
        Exchange(s.Model(), Transfer(kOpRead, 0x69, 5), {}, &head);
        EXPECT_EQ(ReadBE16(head.data()), 0x1234) << "control id";
        EXPECT_EQ(head[2], layout);
        const uint32_t length = layout == 1 ? head[3] : ReadBE16(&head[3]);
        EXPECT_EQ(length, layout == 1 ? 132u : 261u);
        std::vector<uint8_t> whole;
        Exchange(s.Model(), Transfer(kOpRead, 0x69, length), {}, &whole);
        EXPECT_EQ(ReadBE32(&whole[layout == 1 ? 4 : 5]), 12345u);
        EXPECT_EQ(Send(s.Model(), 0x69, {0}), kStatusCheckCondition);
    }
}

TEST(DeviceServices, ClockTakesOnlyItsRecord)
{
    SimulatedScanner s;
    std::vector<uint8_t> clock(32, 0);
    clock[2] = 1;
    clock[3] = 32;
    WriteBE16(&clock[4], 125);
    WriteBE16(&clock[6], 11);
    WriteBE16(&clock[8], 31);
    EXPECT_EQ(Send(s.Model(), 0xA8, clock), kStatusGood);
    ASSERT_TRUE(s.Clock().LastSet().has_value());
    EXPECT_EQ(s.Clock().LastSet()->wYearsSince1900, 125);
    EXPECT_EQ(s.Clock().LastSet()->wMonthFrom0, 11);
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

    EXPECT_EQ(Send(m, 0x20C, {0, 0, 1, 0, 0, 0, 8, 1}), kStatusGood);
    EXPECT_TRUE(s.Imprinter().HeadEnabled());
    EXPECT_EQ(Send(m, 0x20D, {0, 0, 1, 0, 0, 0, 8, 1}), kStatusGood);
    EXPECT_TRUE(s.Imprinter().MotorRunning());
    EXPECT_EQ(Send(m, 0x203, {0, 0, 1, 0, 0, 0, 1, 0x2E}), kStatusGood);
    EXPECT_EQ(s.Imprinter().Mode(), 0x2E);
    // A block whose length field is not what was sent, a record with a
    // wrong head, a fixed record of the wrong size.
    EXPECT_EQ(Send(m, 0x205, {0, 0, 1, 0, 0, 0, 30, 0}), kStatusCheckCondition);
    EXPECT_EQ(Send(m, 0x20C, {0, 1, 1, 0, 0, 0, 8, 1}), kStatusCheckCondition);
    EXPECT_EQ(Send(m, 0x202, {0, 0, 1, 0, 0, 0, 8, 1}), kStatusCheckCondition);
    EXPECT_THAT(*s.Imprinter().Last(0x20C), ElementsAre(0, 0, 1, 0, 0, 0, 8, 1));
}

TEST(DeviceServices, EmptyImprinterSlotRefusesEverythingButItsStatus)
{
    SimulatedScannerSetup setup;
    setup.imprinter = ImprinterFitting::EmptySlot;
    SimulatedScanner s(setup);
    EXPECT_EQ(s.Profile().head[97] & 0x04, 0x04);
    std::vector<uint8_t> status;
    EXPECT_EQ(Exchange(s.Model(), Transfer(kOpRead, 0x200, 71), {}, &status), kStatusGood);
    EXPECT_EQ(status[7], 0);
    EXPECT_EQ(Exchange(s.Model(), Transfer(kOpRead, 0x201, 71)), kStatusCheckCondition);
    EXPECT_EQ(Send(s.Model(), 0x20C, {0, 0, 1, 0, 0, 0, 8, 1}), kStatusCheckCondition);
}
