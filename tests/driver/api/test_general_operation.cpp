// KQGeneralOperation over the simulated scanner: every write tag's payload
// byte for byte as the device received it, every read tag's result as the
// application gets it, the ability gates, and the data lengths it refuses.
// One front is enough for the tags (the transports are shown by the
// device-services suite over every front).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "driver/core/KQDrvByteOrder.h"
#include "driver/core/test_seams.h"
#include "tests/driver/api/api_fixture.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using namespace kqsim;

namespace {

using Bytes = std::vector<uint8_t>;

// Numbers as the application holds them (host order) and as the device
// holds them (big-endian).
Bytes H16(uint16_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
// Low byte first, whatever machine the test runs on: 0x01020304 becomes 04 03 02 01.
Bytes H32(uint32_t v)
{
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}
Bytes B16(uint16_t v) { return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }
// High byte first: 0x01020304 becomes 01 02 03 04. Expected payloads use B16 and B32 and
// application data uses H16 and H32, so a number the driver forgets to swap shows up as a
// mismatch.
Bytes B32(uint32_t v)
{
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
            static_cast<uint8_t>(v)};
}
// Joins the parts in the order given. A braced list such as {1, 4} can stand for a part, which
// keeps the tables below short.
Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// Both ends are included. The counter is unsigned int because a uint8_t would wrap from 255 to 0
// and the loop would not end when `to` is 255.
Bytes Seq(uint8_t from, uint8_t to)
{
    Bytes out;
    for (unsigned v = from; v <= to; ++v) out.push_back(static_cast<uint8_t>(v));
    return out;
}
Bytes Padded(Bytes b, size_t size)
{
    // Fills with zeros at the end. A block longer than the size would be cut, so the size must be
    // at least the block's own length.
    b.resize(size, 0);
    return b;
}
// Bytes `at` on of a block are these.
Bytes Put(Bytes block, size_t at, const Bytes &bytes)
{
    // Overwrites in place and does not grow the block, so the caller pads it first until the
    // position and the new bytes fit.
    std::copy(bytes.begin(), bytes.end(), block.begin() + static_cast<std::ptrdiff_t>(at));
    return block;
}

// The value block as the application passes it: identifier, format 1, byte
// count 4, two bytes, then two host u16.
Bytes AppValueBlock(uint16_t identifier, size_t size)
{
    // The first ten bytes carry content and the rest up to `size` is zero.
    return Padded(Cat({H16(identifier), {1, 4, 0xA1, 0xA2}, H16(0x1122), H16(0x3344)}), size);
}
// ... and as the device gets it.
Bytes DeviceValueBlock(uint16_t identifier)
{
    // The identifier and the two values change byte order, while the four single bytes between
    // them stay as they are. Only the ten bytes with content are given here, and the callers pad
    // them.
    return Cat({B16(identifier), {1, 4, 0xA1, 0xA2}, B16(0x1122), B16(0x3344)});
}

// One write tag: what the application passes and the exact bytes the device must receive, head
// included.
struct WriteCase {
    const char *name;
    uint32_t dwTag;
    DDS_DATA_TYPE type;
    Bytes data;  // count = data size / element size
    // The data type under which the payload is sent, as it appears in the transcript: 0xE0 shows
    // as "send E0 20".
    uint16_t wDataType;
    Bytes payload;
};

// GoogleTest finds this by argument lookup and prints the name. Otherwise a failure would dump the
// raw bytes of the struct.
void PrintTo(const WriteCase &c, std::ostream *os) { *os << c.name; }

uint32_t CountOf(const WriteCase &c)
{
    // The driver takes a number of elements, not bytes: the 16 bytes of tag 400B as 32-bit numbers
    // make a count of 4. Types not named here count as one byte each.
    const uint32_t element = c.type == DDS_TYPE_UINT16 ? 2 : c.type == DDS_TYPE_UINT32 ? 4 : 1;
    return static_cast<uint32_t>(c.data.size() / element);
}

// The length in a payload's head is the total, head included, and its width depends on the tag:
// 400B has one byte (4 + 16 = 20), 400D two (5 + 260 = 265), and 4011 four (7 + 3 = 10), while
// 400F and 4010 carry none. For 400D the identifier picks the form: 4000 and 4101 go out short,
// 4050 long with 512 bytes. In 4017 the u16 at data offset 276 lands at 276 + 5 = 281. 4013 swaps
// its two bytes as a number, 4015 does not.
const WriteCase kWrites[] = {
    {"Tag400B", 0x400B, DDS_TYPE_UINT32, Cat({H32(0x01020304), Seq(5, 16)}), 0xE0,
     Cat({{0, 0, 1, 20}, B32(0x01020304), Seq(5, 16)})},
    {"Tag400C", 0x400C, DDS_TYPE_UINT16, H16(0x1234), 0xE1, {0, 0, 1, 6, 0x12, 0x34}},
    {"Tag400DShort", 0x400D, DDS_TYPE_UINT8, AppValueBlock(4000, 260), 0xE2,
     Padded(Cat({{0, 0, 1}, B16(265), DeviceValueBlock(4000)}), 265)},
    {"Tag400DShortAbove", 0x400D, DDS_TYPE_UINT8, AppValueBlock(4101, 260), 0xE2,
     Padded(Cat({{0, 0, 1}, B16(265), DeviceValueBlock(4101)}), 265)},
    {"Tag400DLong", 0x400D, DDS_TYPE_UINT8, AppValueBlock(4050, 260), 0xE2,
     Put(Padded(Cat({{0, 0, 2}, B16(512), DeviceValueBlock(4050)}), 512), 281, {0, 1})},
    {"Tag400E", 0x400E, DDS_TYPE_UINT8, Cat({{7, 2}, H32(1), H32(2), H32(3), H32(4)}), 0x8C,
     Cat({{0, 0, 1, 0, 0}, B16(25), {7, 2}, B32(1), B32(2), B32(3), B32(4)})},
    {"Tag400F", 0x400F, DDS_TYPE_UINT8, Seq(1, 9), 0x9C, Cat({{0, 0, 1}, Seq(1, 9)})},
    {"Tag4010", 0x4010, DDS_TYPE_UINT8, {0x42}, 0x9D, {0, 0, 1, 0x42}},
    {"Tag4011", 0x4011, DDS_TYPE_UINT8, {0xAA, 0xBB, 0xCC}, 0xF0, Cat({{0, 0, 1}, B32(10), {0xBB, 0xAA, 0xCC}})},
    {"Tag4012", 0x4012, DDS_TYPE_UINT8, {0xD1, 0xD2, 0xD3}, 0x8E, {0, 0, 1, 7, 0xD1, 0xD2, 0xD3}},
    {"Tag4013", 0x4013, DDS_TYPE_UINT8, {0x11, 0x22}, 0xD5, {0, 0, 1, 6, 0x22, 0x11}},
    {"Tag4014ResetOnly", 0x4014, DDS_TYPE_UINT8, {1, 7, 0, 0, 0, 0, 0, 9}, 0xFF, {0, 0, 1, 12, 1, 7, 0, 0, 0, 0, 0, 9}},
    {"Tag4015", 0x4015, DDS_TYPE_UINT8, {0x5A, 0xA5}, 0x20F, {0, 0, 1, 0, 0, 0, 9, 0x5A, 0xA5}},
    {"Tag4016", 0x4016, DDS_TYPE_UINT8, {1, 2, 3, 4}, 0x9E, {0, 0, 1, 8, 1, 2, 3, 4}},
    {"Tag4017", 0x4017, DDS_TYPE_UINT8,
     Put(Padded(Cat({H16(0x1234), {1, 4, 0xA1, 0xA2}, H16(0x1122), H16(0x3344)}), 507), 276, H16(0xBEEF)), 0xE2,
     Put(Padded(Cat({{0, 0, 2}, B16(512), DeviceValueBlock(0x1234)}), 512), 281, B16(0xBEEF))},
    {"Tag4018", 0x4018, DDS_TYPE_UINT8, {5, 6, 7, 8}, 0x8D, {0, 0, 1, 8, 5, 6, 7, 8}},
    {"Tag4019", 0x4019, DDS_TYPE_UINT8, {9, 8, 7, 6}, 0x8F, {0, 0, 1, 8, 9, 8, 7, 6}},
    {"Tag401A", 0x401A, DDS_TYPE_UINT8, Cat({{1, 1, 1}, H32(0x01020304), H32(0x05060708)}), 0x90,
     Cat({{0, 0, 1}, B32(18), {1, 1, 1}, B32(0x01020304), B32(0x05060708)})},
};

// The in-process front: the tags are the driver's, not the transport's.
class GeneralOperationTest : public DeviceApiTest {
protected:
    void SetUp() override
    {
        // The front has to be chosen before the base SetUp runs, because the base builds the test
        // on it.
        SelectFront(DeviceFronts().front());
        DeviceApiTest::SetUp();
    }
    void StartWith(const ScannerProfile &profile)
    {
        SimulatedScannerSetup setup;
        setup.profile = profile;
        // Clock and NVM are left out of this device, so the open sends nothing for them and only
        // the tag under test matters.
        setup.blClock = false;
        setup.bNvmLayout = 0;
        StartOpen(setup);
    }
    long Write(uint32_t tag, DDS_DATA_TYPE type, uint32_t count, void *data)
    {
        // The count is in elements of the given type, and the driver multiplies it by the element
        // size to get the length.
        return KQGeneralOperation(0, &handle, KQ_GENERAL_WRITE, tag, type, count, data);
    }
    long Read(uint32_t tag, DDS_DATA_TYPE type, uint32_t count, void *data)
    {
        return KQGeneralOperation(0, &handle, KQ_GENERAL_READ, tag, type, count, data);
    }
};

// Takes the parameter through an interface, so the base fixture stays without one and also serves
// the TEST_F tests below.
class GeneralWriteTest : public GeneralOperationTest, public ::testing::WithParamInterface<WriteCase> {};

std::string CaseName(const ::testing::TestParamInfo<WriteCase> &p) { return p.param.name; }

}  // namespace

TEST_P(GeneralWriteTest, SendsThePayloadOfItsTag)
{
    const WriteCase &c = GetParam();
    StartWith(GeneralOperationProfile());
    // The call wants a writable pointer and the table is const. The copy also allows the check at
    // the end that the driver swaps bytes in its own buffer and not in the caller's.
    Bytes data = c.data;
    ASSERT_EQ(Write(c.dwTag, c.type, CountOf(c), data.data()), 0);
    char command[32];
    // Builds the transcript's wording: type in upper-case hex without padding, size in decimal.
    // Tag 400C gives "send E1 6".
    std::snprintf(command, sizeof command, "send %X %zu", c.wDataType, c.payload.size());
    EXPECT_THAT(Commands(), ElementsAre(command));
    EXPECT_THAT(LastSent(c.wDataType), ElementsAreArray(c.payload));
    EXPECT_EQ(data, c.data) << "the application's data stays as it was";
}

TEST_P(GeneralWriteTest, WithoutItsAbilityIsRefusedAndSendsNothing)
{
    const WriteCase &c = GetParam();
    ScannerProfile profile = GeneralOperationProfile();
    // Takes the ability out of a profile that is otherwise the same, so the refusal can have no
    // other cause.
    WithoutGeneralOperation(&profile);
    StartWith(profile);
    Bytes data = c.data;
    EXPECT_EQ(Write(c.dwTag, c.type, CountOf(c), data.data()), KQ_ERR_PARAMETER);
    EXPECT_TRUE(Commands().empty());
    // The code is also kept as the item's last status, not just returned.
    EXPECT_EQ(Item()->lLastStatus, KQ_ERR_PARAMETER);
}

INSTANTIATE_TEST_SUITE_P(EveryWriteTag, GeneralWriteTest, ::testing::ValuesIn(kWrites), CaseName);

namespace {

// Unlike WriteCase this gives the count outright, since the cases are about counts that do not fit
// the tag or the type.
struct RefusedWrite {
    const char *name;
    uint32_t dwTag;
    DDS_DATA_TYPE type;
    uint32_t dwCount;
    Bytes data;  // at least as long as the call's length could reach
};

// Some lengths follow from the data: 400E with a second byte of 2 needs 2 + 2 x 8 = 18 bytes and
// gets 17, and 401A needs 3 + 8 = 11 and gets 10. In the last case 8 x 0x20000001 is 0x100000008,
// which would pass as 8 if the length were kept in 32 bits.
const RefusedWrite kRefusedWrites[] = {
    // The length must be the tag's, whatever the element type says.
    {"Tag400CFourBytes", 0x400C, DDS_TYPE_UINT32, 1, Bytes(4, 1)},
    {"Tag400BShort", 0x400B, DDS_TYPE_UINT8, 15, Bytes(16, 1)},
    {"Tag400DShort", 0x400D, DDS_TYPE_UINT8, 259, Bytes(260, 1)},
    {"Tag4017Short", 0x4017, DDS_TYPE_UINT8, 506, Bytes(507, 1)},
    {"Tag400FLong", 0x400F, DDS_TYPE_UINT8, 10, Bytes(10, 1)},
    {"Tag4010Long", 0x4010, DDS_TYPE_UINT16, 1, Bytes(2, 1)},
    // Fewer bytes than the payload takes from the data.
    {"Tag400EWithoutItsCount", 0x400E, DDS_TYPE_UINT8, 1, Bytes(1, 7)},
    {"Tag400EPairsPastTheData", 0x400E, DDS_TYPE_UINT8, 17, Cat({{7, 2}, Bytes(15, 0)})},
    {"Tag4011OneByte", 0x4011, DDS_TYPE_UINT8, 1, Bytes(1, 1)},
    {"Tag4013OneByte", 0x4013, DDS_TYPE_UINT8, 1, Bytes(1, 1)},
    {"Tag4014SevenBytes", 0x4014, DDS_TYPE_UINT8, 7, Bytes(7, 1)},
    {"Tag4015OneByte", 0x4015, DDS_TYPE_UINT8, 1, Bytes(1, 1)},
    {"Tag4016ThreeBytes", 0x4016, DDS_TYPE_UINT8, 3, Bytes(3, 1)},
    {"Tag401AListPastTheData", 0x401A, DDS_TYPE_UINT8, 10, Cat({{1, 1, 1}, Bytes(7, 0)})},
    // An unknown element type counts as size 0: no data at all.
    {"Tag400BUnknownType", 0x400B, 99, 16, Bytes(16, 1)},
    {"Tag4012UnknownType", 0x4012, 0, 3, Bytes(3, 1)},
    // 2 x 0x80000001 is 2 in 32 bits: the 64-bit length refuses it.
    {"Tag400COverflowingCount", 0x400C, DDS_TYPE_UINT16, 0x80000001u, Bytes(2, 1)},
    {"Tag4012OverflowingCount", 0x4012, DDS_TYPE_DOUBLE, 0x20000001u, Bytes(8, 1)},
};

void PrintTo(const RefusedWrite &c, std::ostream *os) { *os << c.name; }

class GeneralRefusedWriteTest : public GeneralOperationTest, public ::testing::WithParamInterface<RefusedWrite> {};

std::string RefusedName(const ::testing::TestParamInfo<RefusedWrite> &p) { return p.param.name; }

}  // namespace

TEST_P(GeneralRefusedWriteTest, WrongLengthIsRefusedAndSendsNothing)
{
    const RefusedWrite &c = GetParam();
    StartWith(GeneralOperationProfile());
    // The bytes exist up to the length the call could reach, so a missing check shows as a sent
    // command and not as a stray memory access.
    Bytes data = c.data;
    EXPECT_EQ(Write(c.dwTag, c.type, c.dwCount, data.data()), KQ_ERR_PARAMETER);
    EXPECT_TRUE(Commands().empty());
    EXPECT_EQ(Item()->lLastStatus, KQ_ERR_PARAMETER);
}

INSTANTIATE_TEST_SUITE_P(EveryCheck, GeneralRefusedWriteTest, ::testing::ValuesIn(kRefusedWrites), RefusedName);

TEST_F(GeneralOperationTest, TagsOutsideTheirRangesDoNothing)
{
    StartWith(GeneralOperationProfile());
    // The tag is looked at before the data, so a null pointer goes unnoticed here. For a known tag
    // such as 0x4010 it is a parameter error.
    EXPECT_EQ(Write(0x4000, DDS_TYPE_UINT8, 4, nullptr), 0);
    EXPECT_EQ(Write(0x401B, DDS_TYPE_UINT8, 4, nullptr), 0);
    // 0x400A and 0x401B are the direct neighbours of the first and last write tags, 0x400B and
    // 0x401A.
    EXPECT_EQ(Write(0x400A, DDS_TYPE_UINT8, 4, nullptr), 0);
    // 19 and 33 are gaps inside the range of read tags, and 39 is the first one past its end.
    for (uint32_t tag : {0u, 19u, 33u, 39u, 50u}) {
        // Filled with 0xCC so that the zeroing is visible: an unknown read tag still clears the
        // caller's buffer and gives 0.
        Bytes data(8, 0xCC);
        EXPECT_EQ(Read(tag, DDS_TYPE_UINT8, 8, data.data()), 0) << tag;
        EXPECT_EQ(data, Bytes(8, 0)) << tag;
    }
    EXPECT_TRUE(Commands().empty());
}

TEST_F(GeneralOperationTest, LogsTheOperationAndRefusesAnUnknownOne)
{
    StartWith(GeneralOperationProfile());
    uint8_t byte = 0x42;
    EXPECT_EQ(Write(0x4010, DDS_TYPE_UINT8, 1, &byte), 0);
    EXPECT_TRUE(LogHas("=> KQGeneralOperation -------> HDevice = 1"));
    // The tag is logged in decimal and in hex, 16400 being 0x4010, and the type as its number.
    EXPECT_TRUE(LogHas("  Operation=Write, Tag=16400(0x4010), DataType=0x6 , Data Count=1"));
    EXPECT_TRUE(LogHas("<= KQGeneralOperation ret=0"));
    // Operation 3 is neither read nor write. It is still logged before it is refused.
    EXPECT_EQ(KQGeneralOperation(0, &handle, 3, 0x4010, DDS_TYPE_UINT8, 1, &byte), KQ_ERR_PARAMETER);
    EXPECT_TRUE(LogHas("  Operation=Unknow, Tag=16400(0x4010), DataType=0x6 , Data Count=1"));
    unsigned int unknown = 77;
    EXPECT_EQ(KQGeneralOperation(0, &unknown, KQ_GENERAL_WRITE, 0x4010, DDS_TYPE_UINT8, 1, &byte), KQ_ERR_NO_SCANNER);
    EXPECT_EQ(KQGeneralOperation(0, nullptr, KQ_GENERAL_WRITE, 0x4010, DDS_TYPE_UINT8, 1, &byte), KQ_ERR_PARAMETER);
    EXPECT_EQ(Write(0x4010, DDS_TYPE_UINT8, 1, nullptr), KQ_ERR_PARAMETER);
    // Of all the calls above only the first reached the device: three head bytes and one data
    // byte.
    EXPECT_THAT(Commands(), ElementsAre("send 9D 4"));
}

TEST_F(GeneralOperationTest, DeviceFailureAndExhaustedMemoryGiveTheirCodes)
{
    StartWith(GeneralOperationProfile());
    uint8_t bytes[4] = {1, 2, 3, 4};
    Model().AddFault({FaultTrigger::OnSend(0x9E), FaultAction::Report(Busy())});
    EXPECT_EQ(Write(0x4016, DDS_TYPE_UINT8, 4, bytes), KQ_ERR_SCANNER_BUSY);
    // The device refused the send, so the simulation must not have stored the payload.
    EXPECT_FALSE(scanner->GeneralData().Last(0x9E).has_value());

    Model().ClearTranscript();
    // Fails the first allocation made from here on, the one for the payload buffer, and only that
    // one: the last write below succeeds without switching the seam off.
    kq::seams::FailNthAllocation(1);
    EXPECT_EQ(Write(0x4016, DDS_TYPE_UINT8, 4, bytes), KQ_ERR_NO_MEMORY);
    EXPECT_TRUE(Commands().empty());
    EXPECT_EQ(Write(0x4016, DDS_TYPE_UINT8, 4, bytes), 0);
}

TEST_F(GeneralOperationTest, DeviceResetReopensTheDeviceAndSendsTheRecord)
{
    SimulatedScannerSetup setup;
    setup.profile = GeneralOperationProfile();
    StartOpen(setup);
    // The first byte selects the action: 0 opens the device again and then sends the record, 1
    // sends the record alone, and other values do nothing.
    uint8_t reset[8] = {0, 3};
    EXPECT_EQ(Write(0x4014, DDS_TYPE_UINT8, 8, reset), 0);
    std::vector<std::string> commands = Commands();
    // Guards front() and back(), which are undefined on an empty list.
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.front(), "inquiry 5") << "the device is opened again";
    EXPECT_EQ(commands.back(), "send FF 12");
    // Head 0, 0, 1 and the length 12, then the eight data bytes with the 3 passed through.
    EXPECT_THAT(LastSent(0xFF), ElementsAre(0, 0, 1, 12, 0, 3, 0, 0, 0, 0, 0, 0));
    EXPECT_EQ(Model().ResetCount(), 1u);
    // Any other first byte leaves the device alone.
    Model().ClearTranscript();
    // The call still gives 0, so only the empty command list shows that nothing was done.
    reset[0] = 2;
    EXPECT_EQ(Write(0x4014, DDS_TYPE_UINT8, 8, reset), 0);
    EXPECT_TRUE(Commands().empty());
}

TEST_F(GeneralOperationTest, SecondOpenReinitialisesThroughTheGeneralOperation)
{
    StartWith(GeneralOperationProfile());
    unsigned int again = 0;
    ASSERT_EQ(KQInitializeDevice(0, Target().c_str(), &again), 0);
    // 16404 is 0x4014, the device reset tag. The line proves that the second open goes through
    // KQGeneralOperation, so changes to that tag also affect reopening.
    EXPECT_TRUE(LogHas("  Operation=Write, Tag=16404(0x4014), DataType=0x6 , Data Count=8"));
    EXPECT_TRUE(LogHas("<= KQGeneralOperation ret=0"));
    EXPECT_EQ(Model().ResetCount(), 1u);
}

namespace {

// One read tag: the bytes the application must get and the commands this takes. An empty command
// list means that the answer comes from data the driver already holds.
struct ReadCase {
    const char *name;
    uint32_t dwTag;
    Bytes result;  // what the application gets, in host order
    std::vector<std::string> commands;
    bool blGated;  // reads 29 to 38: refused without the ability
};

// 28 bytes counting up from 0x0100. With a four-byte head this is the 32 bytes that read D5 asks
// for.
Bytes FourteenU16()
{
    Bytes out;
    for (uint16_t i = 0; i < 14; ++i) out = Cat({out, H16(static_cast<uint16_t>(0x0100 + i))});
    return out;
}

// 1 + 4 + 4 + 7 x 3 = 30 bytes, which is also the number read 29 returns. With a seven-byte head
// the device read is 37 bytes long.
Bytes SettingsF0()
{
    Bytes out = Cat({{0x77}, H32(0x0A0B0C0D), H32(0x11121314)});
    // Each of the seven records is a u16 and a single byte. Just the u16 is in host order, so a
    // swap over the wrong width shifts the whole rest.
    for (uint8_t i = 0; i < 7; ++i)
        out = Cat({out, H16(static_cast<uint16_t>(0x2000 + i)), {static_cast<uint8_t>(0x30 + i)}});
    return out;
}

// Two groups: the first has two lists, of one and two pairs, the second has one list of three
// pairs. That is 6 count bytes and 12 numbers, 6 + 48 = 54 bytes, the value read 37 gives.
Bytes HostNestedList()
{
    uint32_t v = 0x01020304;
    // Hands out a new number on each call, so a number that is skipped or read twice shows up.
    // Elements of a braced list are evaluated from left to right, which keeps the order below
    // fixed.
    auto next = [&v] {
        Bytes b = H32(v);
        v += 0x01010101;
        return b;
    };
    Bytes out = {2, 2, 1};
    out = Cat({out, next(), next(), {2}});
    for (int i = 0; i < 4; ++i) out = Cat({out, next()});
    out = Cat({out, {1, 3}});
    for (int i = 0; i < 6; ++i) out = Cat({out, next()});
    return out;
}

// The device lengths are result plus head: read 26 takes 260 + 5 = 265 bytes and read 27 takes 2 x
// 260 + 7 = 527. Read 38 needs two commands, because the first 8 bytes only give the length for
// the second, 54 + 7 = 61. Reads 22 and 24 take different parts of the same 7-byte answer.
const ReadCase kReads[] = {
    // From the inquiry data: 100, 200, 1000 and 50 with units 1, 0, 1 and 3;
    // x 600 / 300.
    {"Tag1", 1, H16(200), {}, false},
    {"Tag2", 2, H16(200), {}, false},
    {"Tag3", 3, H16(400), {}, false},
    {"Tag4", 4, H16(0), {}, false},
    {"Tag5", 5, H16(2000), {}, false},
    {"Tag6", 6, H16(2000), {}, false},
    {"Tag7", 7, H16(0), {}, false},
    {"Tag8", 8, H16(0), {}, false},
    {"Tag11", 11, {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D}, {}, false},
    {"Tag13", 13, {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}, {}, false},
    {"Tag14", 14, Seq(0, 11), {}, false},
    {"Tag15", 15, {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77}, {}, false},
    {"Tag17", 17, {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0}, {}, false},
    {"Tag18", 18, Seq(0, 11), {}, false},
    {"Tag20", 20, {1}, {}, false},
    {"Tag21", 21, {1}, {}, false},
    {"Tag23", 23, {1}, {}, false},
    {"Tag22", 22, H16(0x0123), {"read 9D 7"}, false},
    {"Tag24", 24, {0x45}, {"read 9D 7"}, false},
    {"Tag25", 25, Cat({H32(0x01020304), H16(0x0506), Seq(10, 19)}), {"read E0 20"}, false},
    {"Tag26",
     26,
     Padded(Cat({H16(0x1234), {1, 8, 0xA1, 0xA2}, H16(0x0100), H16(0x0201), H16(0x0302), H16(0x0403)}), 260),
     {"read E1 265"},
     false},
    {"Tag27",
     27,
     Cat({Padded(Cat({H16(4001), {1, 4, 0xA1, 0xA2}, H16(0x0100), H16(0x0201)}), 260),
          Padded(Cat({H16(4002), {1, 6, 0xA1, 0xA2}, H16(0x0100), H16(0x0201), H16(0x0302)}), 260)}),
     {"read E2 527"},
     false},
    {"Tag28",
     28,
     Cat({{0x10, 0x20}, H32(0x01010203), {0x11, 0x21}, H32(0x02010203), {0x12, 0x22}, H32(0x03010203)}),
     {},
     false},
    {"Tag29", 29, H32(30), {"read F0 7"}, true},
    {"Tag30", 30, SettingsF0(), {"read F0 37"}, true},
    {"Tag31", 31, FourteenU16(), {"read D5 32"}, true},
    {"Tag32", 32, {0x5A, 0xA5}, {"read 20F 9"}, true},
    {"Tag34", 34, H32(0xCAFE0042), {"read 210 11"}, true},
    {"Tag35", 35, {0x94, 0x95, 0x96, 0x97}, {"read 9E 8"}, true},
    {"Tag36", 36, {0x84, 0x85, 0x86, 0x87}, {"read 8D 8"}, true},
    {"Tag37", 37, H32(54), {"read 8E 8"}, true},
    {"Tag38", 38, HostNestedList(), {"read 8E 8", "read 8E 61"}, true},
};

void PrintTo(const ReadCase &c, std::ostream *os) { *os << c.name; }

class GeneralReadTest : public GeneralOperationTest, public ::testing::WithParamInterface<ReadCase> {
protected:
    static constexpr size_t kGuard = 8;
    static constexpr uint8_t kGuardByte = 0xCC;

    // Reads `count` bytes into a buffer with guard bytes behind it; the
    // guard must come back untouched.
    long ReadInto(uint32_t tag, uint32_t count, Bytes *out)
    {
        // The data part also starts as 0xCC, so a byte the driver leaves alone does not pass for a
        // zero.
        Bytes buffer(count + kGuard, kGuardByte);
        long ret = Read(tag, DDS_TYPE_UINT8, count, buffer.data());
        // Checked here on each read, so the tests that use this helper cover overruns without
        // asking for it.
        EXPECT_EQ(Bytes(buffer.begin() + count, buffer.end()), Bytes(kGuard, kGuardByte)) << "written past the data";
        out->assign(buffer.begin(), buffer.begin() + count);
        return ret;
    }
};

std::string ReadName(const ::testing::TestParamInfo<ReadCase> &p) { return p.param.name; }

}  // namespace

TEST_P(GeneralReadTest, GivesItsResultInHostOrder)
{
    const ReadCase &c = GetParam();
    StartWith(GeneralOperationProfile());
    Bytes got;
    // The type is one byte wide, so the result's size in bytes can serve directly as the count.
    ASSERT_EQ(ReadInto(c.dwTag, static_cast<uint32_t>(c.result.size()), &got), 0);
    EXPECT_THAT(got, ElementsAreArray(c.result));
    EXPECT_EQ(Commands(), c.commands);
}

TEST_P(GeneralReadTest, IntoAShortBufferGivesTheStartOfItsResult)
{
    const ReadCase &c = GetParam();
    StartWith(GeneralOperationProfile());
    // A multiple of 260 for read 27, whose blocks are whole.
    const uint32_t count = c.dwTag == 27 ? 260 : static_cast<uint32_t>(c.result.size() / 2);
    Bytes got;
    // Tag 1 gets one byte, the low half of 200. A one-byte result such as that of tag 20 is halved
    // to a count of 0, where only the return code and the guard bytes are left to check. Read 27
    // gets the first of its two blocks.
    ASSERT_EQ(ReadInto(c.dwTag, count, &got), 0);
    EXPECT_THAT(got, ElementsAreArray(c.result.begin(), c.result.begin() + count));
}

TEST_P(GeneralReadTest, WithoutItsAbility)
{
    const ReadCase &c = GetParam();
    ScannerProfile profile = GeneralOperationProfile();
    WithoutGeneralOperation(&profile);
    StartWith(profile);
    Bytes got;
    const long ret = ReadInto(c.dwTag, static_cast<uint32_t>(c.result.size()), &got);
    // Reads 1 to 28 give zeros (22 and 24 a 0 value, 25 to 27 zeros);
    // reads 29 to 38 are refused. Neither sends a command.
    if (c.blGated) {
        EXPECT_EQ(ret, KQ_ERR_PARAMETER);
        EXPECT_EQ(Item()->lLastStatus, KQ_ERR_PARAMETER);
    } else {
        EXPECT_EQ(ret, 0);
    }
    // Reads 9 to 18 come from the tables in the item and read 28 from a list the driver holds.
    // Neither depends on the ability, so they are left out of the check for zeros.
    const bool fromTheRecord = c.dwTag >= 9 && c.dwTag <= 18;
    const bool fromTheList = c.dwTag == 28;
    if (!fromTheRecord && !fromTheList) {
        EXPECT_EQ(got, Bytes(c.result.size(), 0));
    }
    EXPECT_TRUE(Commands().empty());
}

INSTANTIATE_TEST_SUITE_P(EveryReadTag, GeneralReadTest, ::testing::ValuesIn(kReads), ReadName);

TEST_F(GeneralOperationTest, TablesComeFromTheDeviceRecord)
{
    StartWith(GeneralOperationProfile());
    const CScannerManagerScannerItem &item = *Item();
    Bytes y(64), c(64);
    ASSERT_EQ(Read(9, DDS_TYPE_UINT8, 64, y.data()), 0);
    ASSERT_EQ(Read(10, DDS_TYPE_UINT8, 64, c.data()), 0);
    EXPECT_THAT(y, ElementsAreArray(item.bQuantTableY, 64));
    EXPECT_THAT(c, ElementsAreArray(item.bQuantTableC, 64));
    // The first row of the well-known JPEG luminance table in row order. In zigzag order the third
    // value would be 12 and not 10.
    EXPECT_THAT(Bytes(y.begin(), y.begin() + 8), ElementsAre(16, 11, 10, 16, 24, 40, 51, 61));
    EXPECT_EQ(c[24], 46);
    // The values of a table are as many as its counts add up to (162 for
    // the AC tables): the rest of a longer buffer stays zero.
    for (uint32_t tag : {12u, 16u}) {
        // Longer than the 162 values, so 200 - 162 = 38 bytes are left over to show the zero fill.
        Bytes values(200, 0xCC);
        ASSERT_EQ(Read(tag, DDS_TYPE_UINT8, 200, values.data()), 0);
        const uint8_t *table = tag == 12 ? item.bHuffTableYAC : item.bHuffTableCAC;
        // A stored table begins with 16 counts, one for each code length, and the values follow at
        // offset 16. Reads 11 and 15 return counts, reads 12 and 16 the values.
        EXPECT_THAT(Bytes(values.begin(), values.begin() + 162), ElementsAreArray(table + 16, 162)) << tag;
        EXPECT_EQ(Bytes(values.begin() + 162, values.end()), Bytes(38, 0)) << tag;
    }
    Bytes first(16, 0xCC);
    // A shorter request gets the start of the table and is not an error.
    ASSERT_EQ(Read(9, DDS_TYPE_UINT8, 16, first.data()), 0);
    EXPECT_EQ(first, Bytes(y.begin(), y.begin() + 16));
    EXPECT_TRUE(Commands().empty());
}

TEST_F(GeneralOperationTest, LengthsTheReadCannotTake)
{
    StartWith(GeneralOperationProfile());
    Bytes buffer(16, 0xCC);
    // 4 x 0x40000001 is 4 in 32 bits: refused, nothing written.
    EXPECT_EQ(Read(9, DDS_TYPE_UINT32, 0x40000001u, buffer.data()), KQ_ERR_PARAMETER);
    // A refused length leaves the buffer as it was, not even zeroed, since there is no length the
    // driver could clear by.
    EXPECT_EQ(buffer, Bytes(16, 0xCC));
    // An unknown element type has no length: nothing is written, though the
    // read that takes its size from the count still runs.
    EXPECT_EQ(Read(9, 99, 64, buffer.data()), 0);
    // Type 0 is unknown as well, so the length is 0. The device is asked all the same, because
    // this read sizes its command by itself, but no byte reaches the caller.
    EXPECT_EQ(Read(30, 0, 30, buffer.data()), 0);
    EXPECT_EQ(buffer, Bytes(16, 0xCC));
    EXPECT_THAT(Commands(), ElementsAre("read F0 37"));
    // Data missing for a length, and none needed for no length.
    EXPECT_EQ(Read(9, DDS_TYPE_UINT8, 64, nullptr), KQ_ERR_PARAMETER);
    // With a length of 0 the pointer is not used, so null is accepted here and refused one line
    // above.
    EXPECT_EQ(Read(9, 99, 64, nullptr), 0);
    // Read 27 takes whole value blocks only.
    Bytes blocks(300, 0xCC);
    // 300 is not a multiple of 260. The call gives 0 and a zeroed buffer, and the unchanged
    // command list below shows that the device was not asked.
    EXPECT_EQ(Read(27, DDS_TYPE_UINT8, 300, blocks.data()), 0);
    EXPECT_EQ(blocks, Bytes(300, 0));
    EXPECT_THAT(Commands(), ElementsAre("read F0 37"));
}

TEST_F(GeneralOperationTest, FailedReadsGiveTheirCodes)
{
    StartWith(GeneralOperationProfile());
    // Reads 22 and 24 give a 0 value when the device read fails.
    Model().AddFault({FaultTrigger::OnRead(0x9D), FaultAction::Report(Busy())});
    // Starts with all bits set, so the 0 checked below must have been written by the failed read.
    uint16_t value = 0xFFFF;
    EXPECT_EQ(Read(22, DDS_TYPE_UINT16, 1, &value), KQ_ERR_SCANNER_BUSY);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(Item()->lLastStatus, KQ_ERR_SCANNER_BUSY);

    // A nested list whose length is shorter than its head, and one that
    // claims more than the answer holds.
    Bytes tooShort = SampleGeneralAnswer(0x8E);
    // The total length is a big-endian number at offset 3, behind the bytes 0, 0, 1. The head is 7
    // bytes long, so 6 would leave less than nothing for the list.
    WriteBE32(&tooShort[3], 6);
    scanner->GeneralData().SetAnswer(0x8E, tooShort);
    Bytes list(64, 0xCC);
    EXPECT_EQ(Read(38, DDS_TYPE_UINT8, 64, list.data()), KQ_ERR_SYSTEM);
    Bytes overlong = SampleGeneralAnswer(0x8E);
    // The last list is a count byte and three pairs of 8 bytes, so its count sits 1 + 24 = 25
    // bytes before the end. Four pairs would need 32 bytes where 24 are left, and the driver must
    // stop at the end of the answer.
    overlong[overlong.size() - 25] = 4;  // the last list claims four pairs
    scanner->GeneralData().SetAnswer(0x8E, overlong);
    EXPECT_EQ(Read(38, DDS_TYPE_UINT8, 64, list.data()), KQ_ERR_SYSTEM);
    EXPECT_EQ(Bytes(list.begin(), list.end()), Bytes(64, 0)) << "zeroed, nothing more";
}
