// A check condition, the sense record the device sends after it, and the
// driver code the record turns into: every row of the sense tables, end to
// end through the simulator.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>

#include "driver/io/DataTypeCode.h"
#include "sim/fault_script.h"
#include "tests/driver/io/sim_device_fixture.h"

using kqsim::Fault;
using kqsim::FaultAction;
using kqsim::FaultTrigger;
using ::testing::Each;
using ::testing::ElementsAre;

namespace {

struct SenseCase {
    uint8_t key;
    // ASC in the high byte and ASCQ in the low one: 0x8003 stands for 0x80 and 0x03.
    uint16_t ascAscq;
    long code;  // 0: the command succeeds
};

// The cast to int matters: a uint8_t would be written as a character, and the small key values are
// not printable.
void PrintTo(const SenseCase &c, std::ostream *os)
{
    *os << "key " << int(c.key) << " asc/ascq 0x" << std::hex << c.ascAscq;
}

// Sense keys alone (ASC/ASCQ 0x0000 and 0x0006 keep the key's code).
const SenseCase kKeyCases[] = {
    {0, 0x0000, 0},     {1, 0x0000, 0},     {2, 0x0000, -2009}, {3, 0x0000, -2003},  {4, 0x0000, -2003},
    {5, 0x0000, -2005}, {6, 0x0000, -2003}, {7, 0x0000, 0},     {9, 0x0000, -2003},  {11, 0x0000, -2010},
    {15, 0x0000, 0},    {0, 0x0006, 0},     {2, 0x0006, -2009}, {11, 0x0006, -2010},
};

// Every ASC/ASCQ row; the row replaces the code of the key (6, -2003).
const SenseCase kAscCases[] = {
    {6, 0x1502, -3001},
    {6, 0x1504, -2008},
    {6, 0x1505, -2036},
    {6, 0x1A00, -2005},
    {6, 0x2000, -2005},
    {6, 0x2600, -2005},
    {6, 0x2601, -2005},
    {6, 0x2602, -2005},
    {6, 0x2C02, -2005},
    {6, 0x4401, -3003},
    {6, 0x4402, -3004},
    {6, 0x4403, -2024},
    {6, 0x6001, -3005},
    {6, 0x6002, -3006},
    {6, 0x6003, -3010},
    {6, 0x6200, -2021},
    {6, 0x8001, -2013},
    {6, 0x8002, -2014},
    {6, 0x8003, -2015},
    {6, 0x8004, -2022},
    {6, 0x8005, -3101},
    {6, 0x8007, -3007},
    {6, 0x8009, -2025},
    {6, 0x800D, -3201},
    {6, 0x800E, -3202},
    {6, 0x800F, -3203},
    {6, 0x8010, -3204},
    {6, 0x8015, -3208},
    {6, 0x8016, -60000},
    {6, 0x801C, -2033},
    {6, 0x801D, -3211},
    {6, 0x8021, -2039},
    {6, 0x8022, -2038},
    {6, 0x8023, -2040},
    {6, 0x8024, -2042},
    {6, 0x8025, -2044},
    {6, 0x8026, -2045},
    {6, 0x9000, -2001},
    {6, 0xA001, -2001},
    // Rows whose key alone would give nothing, and values in no row.
    {0, 0x8003, -2015},
    {2, 0x8003, -2015},
    {0, 0x1234, -2999},
    {2, 0x1234, -2999},
    {0, 0x0001, -2999},
    {0, 0x8000, -2999},
    {0, 0x8006, -2999},
};

// The image facts the IO object took from the last sense record.
std::array<uint32_t, 7> ImageFacts(const IoObject &io)
{
    // The order here is the order in which the tests list their expected values, so a change has
    // to be made in both places.
    return {io.dwSenseInfo,   io.dwImageWidth, io.dwImageHeight,  io.dwImageSize,
            io.wImageJPEGDRI, io.dwSenseExtra, io.dwImageScanMode};
}

// Both tables run through this one fixture type. A fresh simulator per row means that command 0 is
// always the row's own command.
class SenseTableTest : public SimDeviceTest, public ::testing::WithParamInterface<SenseCase> {};

}  // namespace

TEST_P(SenseTableTest, CheckConditionBecomesTheRowsCode)
{
    const SenseCase &c = GetParam();
    // The shift and the casts take the pair apart; the second cast keeps the low byte alone, so
    // 0x8003 gives 0x03.
    kqsim::SenseCondition condition = kqsim::Sense(c.key, static_cast<uint8_t>(c.ascAscq >> 8),
                                                   static_cast<uint8_t>(c.ascAscq));
    model.AddFault({FaultTrigger::AtCommand(0), FaultAction::Report(condition)});
    bool ok = io->ReserveUnit(0);
    // A code of 0 means that the command succeeds although the device answered with a check
    // condition, because the sense record turned out to hold no error.
    EXPECT_EQ(ok, c.code == 0);
    EXPECT_EQ(io->lErrorCode, c.code);
    // The sense is fetched for every row, also where it ends in success: the driver cannot know
    // the outcome before it has read the record.
    EXPECT_EQ(Opcodes(), (std::vector<uint8_t>{0xE6, 0xE3}));
}

// No name generator is given, so GoogleTest numbers the rows; PrintTo supplies the readable key
// and ASC/ASCQ.
INSTANTIATE_TEST_SUITE_P(SenseKeys, SenseTableTest, ::testing::ValuesIn(kKeyCases));
INSTANTIATE_TEST_SUITE_P(AscAscq, SenseTableTest, ::testing::ValuesIn(kAscCases));

TEST_F(SimDeviceTest, EndConditionCarriesTheImageFactsAndNoConditionClearsThem)
{
    kqsim::SenseCondition eop = kqsim::EndOfPage(4096);
    // Each fact gets a value of its own, so that two fields swapped while the record is taken
    // apart would be noticed.
    eop.dwImageWidth = 2480;
    eop.dwImageHeight = 3508;
    eop.dwImageSize = 123456;
    eop.wJpegDri = 155;
    eop.dwExtra = 0x01020304;
    eop.dwScanMode = 0x0203;
    // A queued record waits until a request sense asks for it; no failing command is needed to
    // bring it out.
    model.QueueSense(eop);
    StartLogAt(1);
    EXPECT_FALSE(io->RequestSense(1));
    std::string log = LogText();
    EXPECT_EQ(io->lErrorCode, KQ_ERR_END_OF_PAGE);
    EXPECT_EQ(io->bSenseData[9], 0x00);
    // 4096 is 0x1000, and 0x10 is its one byte that is not zero. This looks at the raw record,
    // while the next check looks at the values taken from it.
    EXPECT_EQ(io->bSenseData[11], 0x10);
    EXPECT_THAT(ImageFacts(*io), ElementsAre(4096u, 2480u, 3508u, 123456u, 155u, 0x01020304u, 0x0203u));
    EXPECT_THAT(log, ::testing::HasSubstr("FW -- dwSenseInfo = 4096"));
    EXPECT_THAT(log, ::testing::HasSubstr("FW -- dwImageScanMode = 0x0203"));

    // The queue is empty: the device reports no condition.
    EXPECT_TRUE(io->RequestSense(1));
    EXPECT_EQ(io->lErrorCode, 0);
    // A record without a condition resets all seven facts, so the sizes of one page cannot be
    // mistaken for those of a later one.
    EXPECT_THAT(ImageFacts(*io), Each(0u));
}

namespace {

struct ValidityCase {
    uint8_t responseCode;
    // Valid when the low seven bits are 0x70 or 0x7F. The top bit does not count: 0xF0 and 0xFF
    // pass like 0x70 and 0x7F, while 0x71 and 0x6F do not.
    bool valid;
};

void PrintTo(const ValidityCase &c, std::ostream *os) { *os << "response 0x" << std::hex << int(c.responseCode); }

class SenseValidityTest : public SimDeviceTest, public ::testing::WithParamInterface<ValidityCase> {};

}  // namespace

TEST_P(SenseValidityTest, InvalidRecordLeavesTheCodeAsItWas)
{
    kqsim::SenseCondition jam = kqsim::PaperJam();
    jam.bResponseCode = GetParam().responseCode;
    // Two starting codes are needed. With 0 alone, a driver that cleared the code on an invalid
    // record would look the same as one that leaves it untouched.
    for (long earlier : {0L, -2022L}) {
        SCOPED_TRACE(earlier);
        // Queued again in each round because the request of the round before has taken the record.
        model.QueueSense(jam);
        io->lErrorCode = static_cast<int32_t>(earlier);
        bool ok = io->RequestSense(1);
        long expected = GetParam().valid ? long{KQ_ERR_PAPER_JAM} : earlier;
        EXPECT_EQ(io->lErrorCode, expected);
        // The result follows lErrorCode, not the transfer. An invalid record after -2022 returns
        // false although the request itself went through.
        EXPECT_EQ(ok, expected == 0);
    }
}

INSTANTIATE_TEST_SUITE_P(ResponseCodes, SenseValidityTest,
                         ::testing::Values(ValidityCase{0x70, true}, ValidityCase{0x7F, true}, ValidityCase{0xF0, true},
                                           ValidityCase{0xFF, true}, ValidityCase{0x71, false},
                                           ValidityCase{0x00, false}, ValidityCase{0x6F, false}));

TEST_F(SimDeviceTest, SenseAfterACheckConditionIsThePendingOneNotTheQueue)
{
    // A queued condition waits while a check condition's own sense is read.
    model.QueueSense(kqsim::NoPaper());
    // The fault makes its own record, which is read within the Send call below. The queue must
    // still hold the no-paper record afterwards.
    model.AddFault({FaultTrigger::OnSend(kDataGamma), FaultAction::Report(kqsim::Skew())});
    uint8_t gamma[4] = {};
    EXPECT_FALSE(io->Send(gamma, 4, kDataGamma));
    EXPECT_EQ(io->lErrorCode, KQ_ERR_SKEW);
    // This direct request gets the record that had waited, and the one after it finds the queue
    // empty and succeeds.
    EXPECT_FALSE(io->RequestSense(1));
    EXPECT_EQ(io->lErrorCode, KQ_ERR_NO_PAPER);
    EXPECT_TRUE(io->RequestSense(1));
}
