// Inquiry: the probe, a read of exactly what is asked for, and the extended
// ability table taken only from inside the bytes read. The buffers are
// exactly as long as what is read, so AddressSanitizer catches any read past
// them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "sim/fault_script.h"
#include "sim/scanner_profile.h"
#include "tests/driver/io/sim_device_fixture.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// The record the device holds, with the control id it sends in bytes 0-1.
std::vector<uint8_t> RecordOf(const kqsim::ScannerProfile &profile)
{
    std::vector<uint8_t> record(kqsim::kInquiryRecordSize);
    kqsim::BuildInquiryRecord(profile, record.data());
    record[0] = 0x12;
    record[1] = 0x34;
    return record;
}

}  // namespace

TEST_F(SimDeviceTest, InquiryReadsTheWholeRecordAndItsExtendedTable)
{
    std::vector<uint8_t> data(1157);
    std::vector<uint8_t> table(8, 0xEE);
    ASSERT_TRUE(io->Inquiry(data.data(), 1157, table.data(), 8));
    std::vector<uint8_t> expected = RecordOf(kqsim::DefaultScannerProfile());
    EXPECT_EQ(data, expected);
    uint16_t at = ReadBE16(expected.data() + 126);
    EXPECT_THAT(table, ElementsAreArray(expected.begin() + at, expected.begin() + at + 8));
    EXPECT_THAT(table, ElementsAre(8, 0, 0, 0, 0, 0, 0, 0));
}

TEST_F(SimDeviceTest, InquiryAsksForNoMoreBytesThanItReads)
{
    // A buffer smaller than the record: the second command asks for the
    // buffer's length, so nothing is left in the pipe.
    std::vector<uint8_t> data(200);
    ASSERT_TRUE(io->Inquiry(data.data(), 200, nullptr, 0));
    std::vector<kqsim::TranscriptEntry> seen = Transcript();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(ReadBE16(seen[1].bCommand + 9), 200);
    EXPECT_EQ(seen[1].dwDataInLength, 200u);
    EXPECT_TRUE(io->ReserveUnit(0)) << io->lErrorCode;
}

TEST_F(SimDeviceTest, InquiryOfAShortRecordReadsOnlyItsLength)
{
    kqsim::ScannerProfile profile = kqsim::DefaultScannerProfile();
    WriteBE16(profile.head + 3, 96);
    model.SetProfile(profile);
    std::vector<uint8_t> data(1157, 0xAB);
    std::vector<uint8_t> table(8, 0xEE);
    ASSERT_TRUE(io->Inquiry(data.data(), 1157, table.data(), 8));
    EXPECT_EQ(ReadBE16(Transcript()[1].bCommand + 9), 96);
    EXPECT_EQ(data[96], 0xAB);  // nothing beyond the record's length arrived
    EXPECT_THAT(table, ::testing::Each(0xEE));
}

TEST_F(SimDeviceTest, InquiryBufferThatCannotHoldTheProbeIsRefusedWithoutATransfer)
{
    uint8_t data[4];
    EXPECT_FALSE(io->Inquiry(data, 4, nullptr, 0));
    EXPECT_EQ(io->lErrorCode, KQ_ERR_PARAMETER);
    EXPECT_EQ(CommandCount(), 0u);
}

TEST_F(SimDeviceTest, InquiryFailureOfTheProbeEndsIt)
{
    model.AddFault({kqsim::FaultTrigger::AtCommand(0), kqsim::FaultAction::Report(kqsim::WarmUp())});
    std::vector<uint8_t> data(1157);
    EXPECT_FALSE(io->Inquiry(data.data(), 1157, nullptr, 0));
    EXPECT_EQ(io->lErrorCode, KQ_ERR_WARM_UP);
    EXPECT_EQ(Opcodes(), (std::vector<uint8_t>{0xE2, 0xE3}));
}

TEST_F(SimDeviceTest, InquiryOfAnotherPageIsSentWithItsPageByte)
{
    std::vector<uint8_t> data(64);
    EXPECT_FALSE(io->Inquiry(data.data(), 64, nullptr, 0, 3));
    EXPECT_EQ(io->lErrorCode, KQ_ERR_PARAMETER);
    EXPECT_EQ(Transcript()[0].bCommand[4], 3);
}

namespace {

// A record whose length, extended-table offset and table length are set to
// what a device must never send.
struct HostileCase {
    const char *name;
    uint16_t recordLength;  // bytes 3-4
    uint32_t buffer;        // the caller's buffer
    int tableOffset;        // bytes 126-127; when negative, counted back from the end of what is read
    uint16_t storedLength;  // the table's own length, low byte first
    uint16_t tableLength;   // the caller's table
    uint32_t expectRead;
    uint32_t expectCopied;
};

void PrintTo(const HostileCase &c, std::ostream *os) { *os << c.name; }

const HostileCase kHostile[] = {
    {"OffsetFarOutside", 1157, 1157, 0xFFFF, 8, 8, 1157, 0},
    {"OffsetAtTheLastByte", 300, 300, -1, 8, 8, 300, 0},
    {"OffsetJustPastTheEnd", 300, 300, 300, 8, 8, 300, 0},
    {"TableCutByTheEnd", 300, 300, -3, 8, 8, 300, 3},
    {"StoredLengthHuge", 1157, 1157, 200, 0xFFFF, 8, 1157, 8},
    {"StoredLengthShort", 1157, 1157, 200, 2, 8, 1157, 2},
    {"StoredLengthZero", 1157, 1157, 200, 0, 8, 1157, 0},
    {"CallersTableSmaller", 1157, 1157, 200, 8, 4, 1157, 4},
    {"OffsetInsideTheHead", 1157, 1157, 100, 8, 8, 1157, 8},
    {"RecordEndsBeforeTheOffsetField", 127, 127, 200, 8, 8, 127, 0},
    {"RecordLengthHugeBufferExact", 0xFFFF, 1157, 200, 8, 8, 1157, 8},
    {"RecordLengthSmallerThanBuffer", 140, 1157, -10, 0xFFFF, 8, 140, 8},
    {"RecordLengthZero", 0, 64, 200, 8, 8, 0, 0},
};

class HostileInquiryTest : public SimDeviceTest, public ::testing::WithParamInterface<HostileCase> {};

}  // namespace

TEST_P(HostileInquiryTest, TableIsTakenOnlyFromInsideTheBytesRead)
{
    const HostileCase &c = GetParam();
    uint32_t readable = std::min<uint32_t>(c.recordLength, c.buffer);
    uint16_t offset = c.tableOffset >= 0 ? static_cast<uint16_t>(c.tableOffset)
                                         : static_cast<uint16_t>(readable + c.tableOffset);
    kqsim::ScannerProfile profile = kqsim::DefaultScannerProfile();
    WriteBE16(profile.head + 3, c.recordLength);
    kqsim::PatchInquiryBE16(&profile, 126, offset);
    uint8_t fill = 0x5A;
    for (uint16_t i = 0; i < 8 && offset + i < kqsim::kInquiryRecordSize; ++i)
        kqsim::PatchInquiry(&profile, static_cast<uint16_t>(offset + i), fill++);
    if (offset + 1u < kqsim::kInquiryRecordSize) {
        kqsim::PatchInquiry(&profile, offset, static_cast<uint8_t>(c.storedLength));
        kqsim::PatchInquiry(&profile, static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(c.storedLength >> 8));
    }
    model.SetProfile(profile);

    std::vector<uint8_t> data(c.buffer);
    std::vector<uint8_t> table(c.tableLength, 0xEE);
    ASSERT_TRUE(io->Inquiry(data.data(), c.buffer, table.data(), c.tableLength)) << io->lErrorCode;
    EXPECT_EQ(ReadBE16(Transcript()[1].bCommand + 9), c.expectRead);
    EXPECT_EQ(Transcript()[1].dwDataInLength, c.expectRead);

    std::vector<uint8_t> record = RecordOf(profile);
    for (uint32_t i = 0; i < c.tableLength; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(table[i], i < c.expectCopied ? record[offset + i] : 0xEE);
    }
    EXPECT_TRUE(io->ReserveUnit(0));
}

INSTANTIATE_TEST_SUITE_P(Records, HostileInquiryTest, ::testing::ValuesIn(kHostile), CaseName());
