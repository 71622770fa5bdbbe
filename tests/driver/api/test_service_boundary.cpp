// What the device-service functions make of bad input at the exported
// boundary: missing or unknown handles, a stopped driver, null pointers,
// lengths that do not fit, blocks too short. Each gives its code and sends
// nothing; run under AddressSanitizer, none reads or writes outside what it
// was given.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <vector>

#include "driver/core/CLLDMemoryManager.h"
#include "driver/core/driver_state.h"
#include "tests/driver/api/api_fixture.h"

using namespace kqsim;

namespace {

// One call and the code it must give on an opened device. Rows about null or unknown handles
// ignore the argument and pass their own.
struct BadInput {
    const char *name;
    std::function<long(unsigned int *handle)> call;
    long lExpected;
};

// GoogleTest finds this by its name and prints the row's name in failure messages instead of the
// bytes of the struct.
void PrintTo(const BadInput &c, std::ostream *os) { *os << c.name; }

// A number no test here opens. It is a global so that the lambdas can use it without a capture,
// and not const because the functions take a plain pointer.
unsigned int gUnknown = 99;

// Exactly as long as the call may touch: AddressSanitizer sees any byte
// past it.
struct Exact {
    std::vector<uint8_t> bytes;
    explicit Exact(size_t n, uint8_t fill = 0xCC) : bytes(n, fill) {}
    void *data() { return bytes.data(); }
};

// The same rows run twice, once on an opened device and once with the driver stopped, so a call
// may not assume that any driver object exists.
const BadInput kBadInputs[] = {
    {"GeneralNullHandle",
     [](unsigned int *) {
         uint8_t b = 0;
         return KQGeneralOperation(0, nullptr, KQ_GENERAL_READ, 20, DDS_TYPE_UINT8, 1, &b);
     },
     KQ_ERR_PARAMETER},
    {"GeneralUnknownHandle",
     [](unsigned int *) {
         uint8_t b = 0;
         return KQGeneralOperation(0, &gUnknown, KQ_GENERAL_READ, 20, DDS_TYPE_UINT8, 1, &b);
     },
     KQ_ERR_NO_SCANNER},
    {"GeneralReadNullData",
     [](unsigned int *h) { return KQGeneralOperation(0, h, KQ_GENERAL_READ, 26, DDS_TYPE_UINT8, 260, nullptr); },
     KQ_ERR_PARAMETER},
    {"GeneralWriteNullData",
     [](unsigned int *h) { return KQGeneralOperation(0, h, KQ_GENERAL_WRITE, 0x400D, DDS_TYPE_UINT8, 260, nullptr); },
     KQ_ERR_PARAMETER},
    {"GeneralReadLengthPast32Bits",
     [](unsigned int *h) {
         Exact b(8);
         // 8 x 0x20000001 is 0x100000008, which wraps to 8 in 32 bits, exactly the size of this
         // buffer. A length worked out in 32 bits would look right and let the call through.
         return KQGeneralOperation(0, h, KQ_GENERAL_READ, 26, DDS_TYPE_QWORD, 0x20000001u, b.data());
     },
     KQ_ERR_PARAMETER},
    {"GeneralWriteLengthPast32Bits",
     [](unsigned int *h) {
         Exact b(8);
         return KQGeneralOperation(0, h, KQ_GENERAL_WRITE, 0x4012, DDS_TYPE_DOUBLE, UINT32_MAX, b.data());
     },
     KQ_ERR_PARAMETER},
    // The count of a list longer than the data it is in.
    {"GeneralWriteCountPastTheData",
     [](unsigned int *h) {
         Exact b(3, 0);
         // A count of 255 in a block of three bytes, of which only one is left after the count.
         b.bytes[1] = 255;
         return KQGeneralOperation(0, h, KQ_GENERAL_WRITE, 0x400E, DDS_TYPE_UINT8, 3, b.data());
     },
     KQ_ERR_PARAMETER},
    {"GeneralWriteNestedListPastTheData",
     [](unsigned int *h) {
         // Every byte is 255, so whichever one is read as a count promises more than the four
         // bytes hold.
         Exact b(4, 255);
         return KQGeneralOperation(0, h, KQ_GENERAL_WRITE, 0x401A, DDS_TYPE_UINT8, 4, b.data());
     },
     KQ_ERR_PARAMETER},
    {"GeneralUnknownOperation",
     [](unsigned int *h) {
         Exact b(1);
         return KQGeneralOperation(0, h, 0, 20, DDS_TYPE_UINT8, 1, b.data());
     },
     KQ_ERR_PARAMETER},
    {"ReadNvmNullHandle",
     [](unsigned int *) {
         void *block = nullptr;
         return KQReadNVMData(0, nullptr, &block, 0);
     },
     KQ_ERR_PARAMETER},
    {"ReadNvmUnknownHandle",
     [](unsigned int *) {
         void *block = nullptr;
         return KQReadNVMData(0, &gUnknown, &block, 0);
     },
     KQ_ERR_NO_SCANNER},
    {"ReadNvmNullBlockPointer", [](unsigned int *h) { return KQReadNVMData(0, h, nullptr, 4); }, KQ_ERR_PARAMETER},
    {"ReadNvmHugeTag",
     [](unsigned int *h) {
         void *block = nullptr;
         return KQReadNVMData(0, h, &block, 0xFFFFFFFFu);
     },
     KQ_ERR_PARAMETER},
    {"ReadNvmIntoAShortDriverBlock",
     [](unsigned int *h) {
         // The block comes from the driver's own memory manager but has a single byte, too short
         // for the item. With the driver stopped there is no manager; the pointer is then null and
         // the call ends at the handle.
         void *block = pMemManager != nullptr ? pMemManager->NewMem(1) : nullptr;
         return KQReadNVMData(0, h, &block, 1);
     },
     KQ_ERR_PARAMETER},
    {"WriteNvmNullHandle",
     [](unsigned int *) {
         uint32_t v = 0;
         return KQWriteNVMData(0, nullptr, 4, 3, &v, 1);
     },
     KQ_ERR_PARAMETER},
    {"WriteNvmNullData", [](unsigned int *h) { return KQWriteNVMData(0, h, 0, 0, nullptr, 1); }, KQ_ERR_PARAMETER},
    {"WriteNvmHugeTagAndType",
     [](unsigned int *h) {
         Exact b(4);
         return KQWriteNVMData(0, h, 0xFFFFFFFFu, 0xFFFFFFFFu, b.data(), 1);
     },
     KQ_ERR_PARAMETER},
    // A type whose value is shorter than the number the item holds.
    {"WriteNvmValueShorterThanItsItem",
     [](unsigned int *h) {
         Exact b(1);
         return KQWriteNVMData(0, h, 21, 1, b.data(), 1);
     },
     KQ_ERR_PARAMETER},
    {"WriteNvmRecordOfNoLayout",
     [](unsigned int *h) {
         Exact b(261, 0);
         // The block is long enough, so the refusal rests on the Version byte at offset 2, which
         // names no known layout.
         b.bytes[2] = 255;
         return KQWriteNVMData(0, h, 0, 0, b.data(), 1);
     },
     KQ_ERR_PARAMETER},
    // A record that names the other layout is read no further than its
    // Version byte, whatever its own length.
    {"WriteNvmShortRecordOfTheOtherLayout",
     [](unsigned int *h) {
         Exact b(3, 0);
         b.bytes[2] = 100;
         return KQWriteNVMData(0, h, 0, 0, b.data(), 1);
     },
     KQ_ERR_PARAMETER},
    {"TestNvmNullHandle", [](unsigned int *) { return KQTestNVM(0, nullptr); }, KQ_ERR_PARAMETER},
    {"TestNvmUnknownHandle", [](unsigned int *) { return KQTestNVM(0, &gUnknown); }, KQ_ERR_NO_SCANNER},
    {"InitializeNvmNullInput", [](unsigned int *h) { return KQInitializeNVM(0, h, nullptr); }, KQ_ERR_PARAMETER},
    {"InitializeNvmUnknownHandle",
     [](unsigned int *) {
         INITIALIZENVM_UNION init{};
         return KQInitializeNVM(0, &gUnknown, &init);
     },
     KQ_ERR_NO_SCANNER},
};

// The test parameter is already taken by the row, so the front is not a parameter here: SetUp
// picks the first one, and does so before the base class sets up. The table therefore runs on one
// front only.
class ServiceBoundaryTest : public DeviceApiTest, public ::testing::WithParamInterface<BadInput> {
protected:
    void SetUp() override
    {
        SelectFront(DeviceFronts().front());
        DeviceApiTest::SetUp();
    }
};

// The names become part of the test names, so they must be unique and made of letters, digits or
// underscores.
std::string BadName(const ::testing::TestParamInfo<BadInput> &p) { return p.param.name; }

}  // namespace

TEST_P(ServiceBoundaryTest, GivesItsCodeAndSendsNothing)
{
    SimulatedScannerSetup setup;
    // The device offers the general operations and the NVM services, so that a refusal is due to
    // the input and not to a missing ability.
    setup.profile = GeneralOperationProfile();
    setup.bNvmServices = kNvmEveryService;
    StartOpen(setup);
    EXPECT_EQ(GetParam().call(&handle), GetParam().lExpected);
    EXPECT_TRUE(Commands().empty());
}

// Nothing is opened, so the handle 1 leads nowhere. This also fixes the order of the checks:
// GeneralReadNullData gives KQ_ERR_PARAMETER on an open device but KQ_ERR_NO_SCANNER here, so the
// handle is looked up before the data is judged. Rows with a null handle are told by "NullHandle"
// in their name; renaming one changes what is expected of it.
TEST_P(ServiceBoundaryTest, WithTheDriverStoppedFindsNoScanner)
{
    unsigned int h = 1;
    const long ret = GetParam().call(&h);
    // The calls that never reach a handle keep their own code.
    if (GetParam().lExpected == KQ_ERR_NO_SCANNER || std::strstr(GetParam().name, "NullHandle") != nullptr) {
        EXPECT_EQ(ret, GetParam().lExpected);
    } else {
        EXPECT_EQ(ret, KQ_ERR_NO_SCANNER);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryFunction, ServiceBoundaryTest, ::testing::ValuesIn(kBadInputs), BadName);
