// The device services over every front (in-process, the companion service
// over TCP, USB under umockdev): a general-operation write and the read that
// gives it back, and an NVM item written and read back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "tests/driver/api/api_fixture.h"

using ::testing::ElementsAre;
using namespace kqsim;

namespace {

class DeviceServicesTest : public FrontTest {
protected:
    void StartServices()
    {
        SimulatedScannerSetup setup;
        setup.profile = GeneralOperationProfile();
        setup.bNvmLayout = 2;
        setup.bNvmServices = kNvmEveryService;
        StartOpen(setup);
    }
};

}  // namespace

TEST_P(DeviceServicesTest, GeneralOperationWriteAndRead)
{
    StartServices();
    uint8_t setting[4] = {0x31, 0x32, 0x33, 0x34};
    ASSERT_EQ(KQGeneralOperation(0, &handle, KQ_GENERAL_WRITE, 0x4016, DDS_TYPE_UINT8, 4, setting), 0);
    uint8_t back[4] = {};
    ASSERT_EQ(KQGeneralOperation(0, &handle, KQ_GENERAL_READ, 35, DDS_TYPE_UINT8, 4, back), 0);
    EXPECT_THAT(back, ElementsAre(0x31, 0x32, 0x33, 0x34));
    EXPECT_THAT(Commands(), ElementsAre("send 9E 8", "read 9E 8"));
    EXPECT_THAT(LastSent(0x9E), ElementsAre(0, 0, 1, 8, 0x31, 0x32, 0x33, 0x34));
}

TEST_P(DeviceServicesTest, NvmItemWriteAndRead)
{
    StartServices();
    uint32_t rollers = 0x00ABCDEF;
    ASSERT_EQ(KQWriteNVMData(0, &handle, 4, 3, &rollers, 1), 0);
    void *block = nullptr;
    ASSERT_EQ(KQReadNVMData(0, &handle, &block, 4), 0);
    uint32_t back = 0;
    std::memcpy(&back, block, sizeof back);
    EXPECT_EQ(back, 0x00ABCDEFu);
    EXPECT_THAT(scanner->Nvm().Item(4), ElementsAre(0x00, 0xAB, 0xCD, 0xEF));
    EXPECT_THAT(Commands(), ElementsAre("send 103 8", "read 103 8"));
    KQMemFree(0, block);
}

INSTANTIATE_TEST_SUITE_P(Fronts, DeviceServicesTest, KQ_FRONTS, FrontName());
