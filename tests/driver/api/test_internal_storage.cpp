// KQInternalStorage against the simulator's store (write, list, read back,
// size), the ability gates of its six functions, listings that claim more
// than the caller's buffer holds, and KQReadUltraSonicRawData.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "driver/core/KQDrvByteOrder.h"
#include "tests/driver/api/api_fixture.h"

using ::testing::ElementsAre;
using namespace kqsim;

namespace {

// Bits 0 to 5 are set. The gate cases below show how they are read: bit 0 stands for storage as a
// whole, bits 1, 2, 4 and 5 for the function of the same number, and bit 3 for both 3 and 6.
constexpr uint8_t kAllFunctions = 0x3F;

SimulatedScannerSetup WithStorage(uint8_t functions = kAllFunctions)
{
    SimulatedScannerSetup setup;
    setup.bStorageFunctions = functions;
    return setup;
}

// Byte i is seed + 7 * i modulo 256. As 7 is odd, 256 bytes in a row are all different, and two
// different seeds disagree at each index, so lost, shifted or swapped data shows in a comparison.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7);
    return v;
}

// Copies the bytes out because the listing's entries start at offset 7, where a uint32_t need not
// be aligned.
uint32_t HostU32(const uint8_t *p)
{
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

class StorageTest : public FrontTest {
protected:
    // The driver gets the vector's exact length as the caller's size and works on the vector in
    // place. Whatever it writes back to size is dropped, so the tests judge an answer by the
    // buffer alone.
    long Storage(unsigned function, std::vector<uint8_t> &buffer)
    {
        uint32_t size = static_cast<uint32_t>(buffer.size());
        return KQInternalStorage(0, &handle, function, buffer.data(), &size);
    }
    // A name in the 256 bytes the listing write sends.
    static std::vector<uint8_t> Name(const char *name)
    {
        std::vector<uint8_t> v(256, 0);
        std::memcpy(v.data(), name, std::strlen(name));
        return v;
    }
};

}  // namespace

// The order of calls matters: function 4 makes scan.cfg the chosen file, and functions 6, 2, 3 and
// 5 then act on it without naming it again.
TEST_P(StorageTest, WriteListReadBackAndSize)
{
    StartOpen(WithStorage());
    // Put straight into the store, so it adds no command to the transcript and makes scan.cfg the
    // second entry of the listing.
    scanner->Storage().AddFile("first.txt", Pattern(10, 1));

    std::vector<uint8_t> name = Name("scan.cfg");
    ASSERT_EQ(Storage(4, name), 0);
    const std::vector<uint8_t> a = Pattern(256, 3), b = Pattern(256, 9);
    std::vector<uint8_t> block = a;
    ASSERT_EQ(Storage(6, block), 0);
    block = b;
    ASSERT_EQ(Storage(6, block), 0);
    // 263 is a 7-byte header and 256 bytes of name or data.
    EXPECT_THAT(Commands(), ElementsAre("send D6 263", "send D8 263", "send D8 263"));
    std::vector<uint8_t> sent = LastSent(0xD6);
    ASSERT_EQ(sent.size(), 263u);
    // Bytes 3 to 6 hold the length of the whole payload, big-endian: 0x00000107 is 263.
    EXPECT_THAT(std::vector<uint8_t>(sent.begin(), sent.begin() + 7), ElementsAre(0, 0, 2, 0, 0, 1, 7));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(sent.data() + 7)), "scan.cfg");

    // The listing: the head in host order, then both files.
    std::vector<uint8_t> listing(7 + 2 * 304, 0xEE);
    ASSERT_EQ(Storage(1, listing), 0);
    uint16_t form;
    std::memcpy(&form, listing.data(), sizeof form);
    EXPECT_EQ(form, kStorageListingForm * 100);
    EXPECT_EQ(HostU32(listing.data() + 2), 2u);
    // An entry takes 304 bytes and the head 7, so the second entry starts at 311. Within an entry
    // the number is at 0, the name at 4 and the size at 260.
    const uint8_t *second = listing.data() + 7 + 304;
    EXPECT_EQ(HostU32(listing.data() + 7), 1u);
    EXPECT_EQ(HostU32(listing.data() + 7 + 260), 10u);
    EXPECT_EQ(HostU32(second), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(second + 4)), "scan.cfg");
    // Two writes of 256 bytes: the second was added after the first and did not replace it.
    EXPECT_EQ(HostU32(second + 260), 512u);   // size
    EXPECT_EQ(HostU32(second + 264), 2u);     // blocks
    EXPECT_EQ(HostU32(second + 268), 2024u);  // year
    EXPECT_EQ(HostU32(second + 300), 0u);     // the last number

    // The size: exactly four bytes written.
    std::vector<uint8_t> size(8, 0xEE);
    ASSERT_EQ(Storage(2, size), 0);
    EXPECT_EQ(HostU32(size.data()), 512u);
    // The caller offered eight bytes, so the filler after the fourth shows that the driver writes
    // the answer's length and not the buffer's.
    EXPECT_THAT(std::vector<uint8_t>(size.begin() + 4, size.end()), ElementsAre(0xEE, 0xEE, 0xEE, 0xEE));

    // Read back, then emptied.
    std::vector<uint8_t> data(2 + 512);
    ASSERT_EQ(Storage(3, data), 0);
    std::vector<uint8_t> expected = a;
    expected.insert(expected.end(), b.begin(), b.end());
    // The control word stays big-endian in front of the file's bytes, which is why the buffer is
    // two bytes longer than the file.
    EXPECT_EQ(ReadBE16(data.data()), kControlWord);
    EXPECT_EQ(std::vector<uint8_t>(data.begin() + 2, data.end()), expected);
    std::vector<uint8_t> unused(4);
    ASSERT_EQ(Storage(5, unused), 0);
    // The length field is 11 here: 7 bytes of header and the four zero bytes after it.
    EXPECT_THAT(LastSent(0xD7), ElementsAre(0, 0, 2, 0, 0, 0, 11, 0, 0, 0, 0));
    // The emptied file is still the chosen one, so its size can be asked for without another
    // function 4.
    ASSERT_EQ(Storage(2, size), 0);
    EXPECT_EQ(HostU32(size.data()), 0u);
}

TEST_P(StorageTest, AShortWriteBufferIsSentWithZerosAfterIt)
{
    StartOpen(WithStorage());
    std::vector<uint8_t> name = {'a', 'b'};  // the caller's whole buffer
    ASSERT_EQ(Storage(4, name), 0);
    std::vector<uint8_t> sent = LastSent(0xD6);
    ASSERT_EQ(sent.size(), 263u);
    EXPECT_EQ(sent[7], 'a');
    EXPECT_EQ(sent[8], 'b');
    // 263 less the header's 7 and the two letters leaves 254. The caller's memory ends after the
    // letters, so the rest of the 256-byte field has to come from the driver.
    EXPECT_EQ(std::vector<uint8_t>(sent.begin() + 9, sent.end()), std::vector<uint8_t>(254, 0));
    EXPECT_EQ(scanner->Storage().Chosen(), "ab");
}

TEST_P(StorageTest, AFailedExchangeIsReported)
{
    StartOpen(WithStorage());
    // Data for no chosen file is refused by the device.
    std::vector<uint8_t> block(256);
    EXPECT_EQ(Storage(6, block), KQ_ERR_PARAMETER);
    // From here the device turns down reads of the storage data too. The failure must reach both
    // the return value and the item's last status.
    Model().RejectDataType(kStorageDataType);
    std::vector<uint8_t> data(16);
    EXPECT_EQ(Storage(3, data), KQ_ERR_PARAMETER);
    EXPECT_EQ(Item()->lLastStatus, KQ_ERR_PARAMETER);
}

INSTANTIATE_TEST_SUITE_P(Fronts, StorageTest, KQ_FRONTS, FrontName());

namespace {

struct GateCase {
    const char *name;
    bool extension;     // the extended table is there
    uint8_t functions;  // its byte 7
    unsigned function;
    long code;
};

// A case turns off one bit of 0x3F, for example 0x37 is 0x3F without bit 3 and stops functions 3
// and 6. A missing bit 0 gives a different code from a missing function bit. The last two cases
// keep bit 0 alone: numbers outside 1 to 6 have no bit to fail on and return 0.
const GateCase kGates[] = {
    {"NoExtendedTable", false, kAllFunctions, 1, KQ_ERR_NO_SCANNER},
    {"NoStorageBit", true, 0x3E, 1, KQ_ERR_NO_SCANNER},
    {"Function1Off", true, 0x3D, 1, KQ_ERR_PARAMETER},
    {"Function2Off", true, 0x3B, 2, KQ_ERR_PARAMETER},
    {"Function3Off", true, 0x37, 3, KQ_ERR_PARAMETER},
    {"Function6Off", true, 0x37, 6, KQ_ERR_PARAMETER},
    {"Function4Off", true, 0x2F, 4, KQ_ERR_PARAMETER},
    {"Function5Off", true, 0x1F, 5, KQ_ERR_PARAMETER},
    {"UnknownFunction", true, 0x01, 9, 0},
    {"FunctionZero", true, 0x01, 0, 0},
};

class StorageGateTest : public FrontCaseTest<GateCase> {};

}  // namespace

TEST_P(StorageGateTest, EachFunctionNeedsItsBit)
{
    SimulatedScannerSetup setup = WithStorage(TheCase().functions);
    if (!TheCase().extension) {
        // No extended table at all, whatever its byte 7 would say.
        setup.bStorageFunctions = 0;
        // Bit 0x80 of this head byte announces the extended table, so clearing it takes the table
        // away.
        setup.profile.head[125] &= static_cast<uint8_t>(~0x80);
    }
    StartOpen(setup);
    std::vector<uint8_t> buffer(512);
    uint32_t size = static_cast<uint32_t>(buffer.size());
    EXPECT_EQ(KQInternalStorage(0, &handle, TheCase().function, buffer.data(), &size), TheCase().code);
    // This holds for the cases that return 0 as well: an unknown function number succeeds without
    // any exchange with the device.
    EXPECT_TRUE(Commands().empty());
}

INSTANTIATE_TEST_SUITE_P(Gates, StorageGateTest, KQ_FRONTS_AND(kGates), FrontName());

namespace {

// Listings of a device that says it holds far more than it sends, read
// into buffers of exactly the caller's size (so AddressSanitizer sees any
// byte past them): only whole entries inside the buffer are converted.
struct ListingCase {
    const char *name;
    uint32_t size;
    uint32_t convertedEntries;
};

// The sizes sit on both sides of each limit. One whole entry needs 7 + 304 = 311 bytes, so 304 and
// 310 convert none; two need 615, so 614 converts only the first.
const ListingCase kListings[] = {
    {"BelowTheHead", 6, 0}, {"Head", 7, 0},       {"Size303", 303, 0},     {"Size304", 304, 0},
    {"Size310", 310, 0},    {"OneEntry", 311, 1}, {"OneAndAPart", 614, 1}, {"TwoEntries", 615, 2},
};

class HostileListingTest : public DeviceApiTest, public ::testing::WithParamInterface<ListingCase> {
protected:
    void SetUp() override
    {
        // The front is fixed before the base SetUp runs, which leaves the test parameter free for
        // the buffer size.
        SelectFront(DeviceFronts()[0]);
        DeviceApiTest::SetUp();
    }
};

}  // namespace

TEST_P(HostileListingTest, OnlyWholeEntriesInsideTheBufferAreConverted)
{
    StartOpen(WithStorage());
    for (int i = 0; i < 3; ++i) scanner->Storage().AddFile("f" + std::to_string(i), Pattern(300, 0));
    // Three files are there, but the head claims 0xFFFFFFFF. A loop bounded by that count alone
    // would run far past the buffer.
    scanner->Storage().SetReportedCount(0xFFFFFFFFu);
    const uint32_t n = GetParam().size;
    auto buffer = std::make_unique<uint8_t[]>(n);
    uint32_t size = n;
    ASSERT_EQ(KQInternalStorage(0, &handle, 1, buffer.get(), &size), 0);
    if (n < 7) {
        // Handed back as read: the control id, the form, the count's first bytes.
        EXPECT_EQ(ReadBE16(buffer.get()), kControlWord);
        EXPECT_EQ(buffer[2], kStorageListingForm);
        EXPECT_EQ(buffer[3], 0xFF);
        return;
    }
    EXPECT_EQ(HostU32(buffer.get() + 2), 0xFFFFFFFFu);
    for (uint32_t e = 0; e < 2; ++e) {
        const uint32_t at = 7 + e * 304;
        // An entry is looked at when its four number bytes fit, even if the rest is cut off. With
        // size 303 entry 0 is such a part and must still be big-endian; with size 7 there is
        // nothing to look at.
        if (at + 4 > n) break;
        // Entry numbers are 1 and 2; converted ones read so in host order.
        const uint32_t number = e < GetParam().convertedEntries ? HostU32(buffer.get() + at)
                                                                : ReadBE32(buffer.get() + at);
        EXPECT_EQ(number, e + 1) << "entry " << e;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, HostileListingTest, ::testing::ValuesIn(kListings),
                         [](const auto &p) { return std::string(p.param.name); });

namespace {

class StorageArgumentTest : public FrontTest {};

}  // namespace

TEST_P(StorageArgumentTest, ArgumentsThatCannotHoldTheAnswerAreRefused)
{
    StartOpen(WithStorage());
    scanner->Storage().SetReportedSize(0xFFFFFFF0u);
    // One byte short of the four that the size answer of function 2 needs.
    uint8_t small[3] = {};
    uint32_t size = sizeof small;
    EXPECT_EQ(KQInternalStorage(0, &handle, 2, small, &size), KQ_ERR_PARAMETER);
    EXPECT_EQ(KQInternalStorage(0, &handle, 1, nullptr, &size), KQ_ERR_PARAMETER);
    EXPECT_EQ(KQInternalStorage(0, &handle, 1, small, nullptr), KQ_ERR_PARAMETER);
    EXPECT_TRUE(Commands().empty());
    // A size the device reports is only a number.
    uint8_t four[4];
    // The refused calls used 3 here, so the size is set anew for the larger buffer.
    size = sizeof four;
    ASSERT_EQ(KQInternalStorage(0, &handle, 2, four, &size), 0);
    EXPECT_EQ(HostU32(four), 0xFFFFFFF0u);
}

TEST_P(StorageArgumentTest, UltrasonicDataIsReadIntoTheBuffer)
{
    StartOpen();
    std::vector<uint8_t> data(600, 0xEE);
    // The 600 bytes asked for include the 2-byte control word, which leaves 598 for samples.
    ASSERT_EQ(KQReadUltraSonicRawData(0, &handle, data.data(), static_cast<uint32_t>(data.size())), 0);
    EXPECT_THAT(Commands(), ElementsAre("read 9C 600"));
    EXPECT_EQ(ReadBE16(data.data()), kControlWord);
    std::vector<uint8_t> samples = UltrasonicSamples(598);
    EXPECT_EQ(std::vector<uint8_t>(data.begin() + 2, data.end()), samples);

    // A failed read leaves the buffer zero.
    Model().RejectDataType(kUltrasonicType);
    // Filled again so that the zeros below can only come from the failed call, not from the
    // earlier read.
    std::fill(data.begin(), data.end(), 0xEE);
    EXPECT_EQ(KQReadUltraSonicRawData(0, &handle, data.data(), static_cast<uint32_t>(data.size())), KQ_ERR_PARAMETER);
    EXPECT_EQ(data, std::vector<uint8_t>(600, 0));
    EXPECT_EQ(KQReadUltraSonicRawData(0, &handle, nullptr, 4), KQ_ERR_PARAMETER);
    // A handle the driver did not give out; it is refused with the code for a missing scanner, not
    // for a bad parameter.
    unsigned int unknown = 77;
    EXPECT_EQ(KQReadUltraSonicRawData(0, &unknown, data.data(), 4), KQ_ERR_NO_SCANNER);
}

INSTANTIATE_TEST_SUITE_P(Fronts, StorageArgumentTest, KQ_FRONTS, FrontName());
