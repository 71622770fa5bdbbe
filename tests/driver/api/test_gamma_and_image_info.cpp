// KQSetGamma on devices with 8-bit and 16-bit table entries, and
// KQRequestImageInfo.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "driver/core/CLLDMemoryManager.h"
#include "driver/core/driver_state.h"
#include "tests/driver/api/api_fixture.h"

using namespace kqsim;

namespace {

// Keeps a copy of the gamma buffer as the open left it, so that each test can show which channels
// changed and which did not.
class GammaTest : public FrontTest {
protected:
    // Opens a device with 8-bit (1024-byte sections) or 16-bit entries.
    void OpenWith(bool wide)
    {
        SimulatedScannerSetup setup;
        setup.profile.head[120] = wide ? 0x10 : 0x00;
        StartOpen(setup);
        section_ = Item()->wGammaSectionSize;
        // Two sections, one per head, lie back to back. The copy has to be taken before the first
        // Set.
        before_.assign(Item()->pGammaTable, Item()->pGammaTable + 2 * section_);
    }
    long Set(std::vector<uint8_t> table, unsigned filter, unsigned head)
    {
        // The bits argument is 8 in each call, even for a 512-byte table on a 16-bit device, so
        // what separates the accepted tables here is their size in bytes.
        return KQSetGamma(0, &handle, table.data(), static_cast<unsigned>(table.size()), 8, filter, head);
    }
    // The channel table of a head in the device buffer.
    std::vector<uint8_t> Channel(int head, int filter) const
    {
        // Heads count from 1 and filters from 0. With 1024-byte sections, head 2 and filter 1
        // start at 1 x 1024 + 1 x 256 = 1280.
        const uint8_t *at = Item()->pGammaTable + (head - 1) * section_ + filter * (section_ / 4);
        return std::vector<uint8_t>(at, at + section_ / 4);
    }
    std::vector<uint8_t> ChannelBefore(int head, int filter) const
    {
        auto at = before_.begin() + (head - 1) * section_ + filter * (section_ / 4);
        return std::vector<uint8_t>(at, at + section_ / 4);
    }
    // Gives a table that differs from the prepared identity, which matters because setting an
    // equal table changes nothing. Different seeds give different values at each index, so tables
    // from two calls cannot be confused.
    static std::vector<uint8_t> Ramp(size_t n, uint8_t seed)
    {
        std::vector<uint8_t> t(n);
        for (size_t i = 0; i < n; ++i) t[i] = static_cast<uint8_t>(i * 7 + seed);
        return t;
    }

    uint32_t section_ = 0;
    std::vector<uint8_t> before_;
};

}  // namespace

TEST_P(GammaTest, EightBitTableGoesToItsChannel)
{
    OpenWith(false);
    std::vector<uint8_t> table = Ramp(256, 3);
    ASSERT_EQ(Set(table, 2, 1), 0);
    EXPECT_EQ(Channel(1, 2), table);
    // The other three channels of the head and all four of the other head must keep their bytes,
    // which catches a wrong offset or length.
    for (int f : {0, 1, 3}) EXPECT_EQ(Channel(1, f), ChannelBefore(1, f)) << f;
    for (int f = 0; f < 4; ++f) EXPECT_EQ(Channel(2, f), ChannelBefore(2, f)) << f;
    // A changed table marks the cached background as stale. Setting an equal one does not, as
    // SameTableLeavesTheBackgroundCache shows.
    EXPECT_EQ(Item()->blBackgroundStale, 1);
    EXPECT_TRUE(LogHas(" Transform *** Size=256   bits=8   Filter=2   head=1"));
}

TEST_P(GammaTest, HeadZeroFilterZeroFillsTheColourChannelsOfBothHeads)
{
    OpenWith(false);
    std::vector<uint8_t> table = Ramp(256, 9);
    // Head 0 stands for both heads, and filter 0 for channels 1 to 3. Channel 0 is left out and
    // keeps its identity.
    ASSERT_EQ(Set(table, 0, 0), 0);
    for (int head : {1, 2}) {
        EXPECT_EQ(Channel(head, 0), ChannelBefore(head, 0)) << head;
        for (int f = 1; f <= 3; ++f) EXPECT_EQ(Channel(head, f), table) << head << " " << f;
    }
    std::vector<uint8_t> other = Ramp(256, 1);
    // Head 0 with a definite filter writes that one channel on both heads, so channel 1 still
    // holds the table from the first call.
    ASSERT_EQ(Set(other, 2, 0), 0);
    EXPECT_EQ(Channel(1, 2), other);
    EXPECT_EQ(Channel(2, 2), other);
    EXPECT_EQ(Channel(2, 1), table);
}

TEST_P(GammaTest, IllegalHeadFilterAndSizeStoreNothing)
{
    OpenWith(false);
    // The arguments are filter, then head: this call has the legal filter 1 and the illegal head
    // 3.
    EXPECT_EQ(Set(Ramp(256, 0), 1, 3), KQ_ERR_PARAMETER);
    EXPECT_TRUE(LogHas("Illegal head =3"));
    EXPECT_EQ(Set(Ramp(256, 0), 4, 1), KQ_ERR_PARAMETER);
    // The filter is checked for head 0 as well, where both heads would be written.
    EXPECT_EQ(Set(Ramp(256, 0), 4, 0), KQ_ERR_PARAMETER);
    EXPECT_TRUE(LogHas("Illegal Filter =4"));
    // Half a table on a device with 8-bit entries, and a size of no table:
    // refused without reading past the caller's bytes.
    EXPECT_EQ(Set(Ramp(128, 0), 1, 1), KQ_ERR_PARAMETER);
    EXPECT_EQ(Set(Ramp(300, 0), 1, 1), KQ_ERR_PARAMETER);
    EXPECT_EQ(KQSetGamma(0, &handle, nullptr, 256, 8, 1, 1), KQ_ERR_PARAMETER);
    // Compares both sections whole, so a refused call may not leave even part of a table behind.
    EXPECT_EQ(std::vector<uint8_t>(Item()->pGammaTable, Item()->pGammaTable + 2 * section_), before_);
    EXPECT_EQ(Item()->blBackgroundStale, 0);
}

TEST_P(GammaTest, SixteenBitDeviceWidensAnEightBitTable)
{
    OpenWith(true);
    ASSERT_EQ(section_, 2048u);
    std::vector<uint8_t> table = Ramp(256, 5);
    ASSERT_EQ(Set(table, 1, 2), 0);
    std::vector<uint8_t> expected;
    // Each byte v becomes the two bytes 0 and v, a big-endian entry of the same value and not
    // scaled up. The 256 bytes grow to 512, the size the log line reports.
    for (uint8_t v : table) expected.insert(expected.end(), {0, v});
    EXPECT_EQ(Channel(2, 1), expected);
    EXPECT_TRUE(LogHas(" Transform *** Size=512   bits=16   Filter=1   head=2"));

    // A whole 16-bit table is taken as it is; other sizes are refused.
    std::vector<uint8_t> whole = Ramp(512, 11);
    ASSERT_EQ(Set(whole, 3, 1), 0);
    EXPECT_EQ(Channel(1, 3), whole);
    EXPECT_EQ(Set(Ramp(300, 0), 3, 1), KQ_ERR_PARAMETER);
    // 1024 bytes are two whole 16-bit tables. Taking them would write past the channel's 512 bytes
    // into the next one.
    EXPECT_EQ(Set(Ramp(1024, 0), 3, 1), KQ_ERR_PARAMETER);
}

TEST_P(GammaTest, DuringAJobNothingIsStored)
{
    OpenWith(false);
    Item()->blJobRunning = 1;
    // The call reports success although it stores nothing. The caller can only learn of it from
    // the warning in the log.
    EXPECT_EQ(Set(Ramp(256, 3), 1, 1), 0);
    EXPECT_TRUE(LogHas("WARNING: GammaTable set different value in job"));
    EXPECT_EQ(Channel(1, 1), ChannelBefore(1, 1));
    EXPECT_EQ(Item()->blBackgroundStale, 0);
    Item()->blJobRunning = 0;
}

TEST_P(GammaTest, SameTableLeavesTheBackgroundCache)
{
    OpenWith(false);
    // Sets the bytes that are already there. The driver compares before it marks the background
    // stale, so an application may repeat its table without losing the cache.
    EXPECT_EQ(Set(ChannelBefore(1, 1), 1, 1), 0);
    EXPECT_EQ(Item()->blBackgroundStale, 0);
}

TEST_P(GammaTest, DeviceNeverOpenedHasNoTable)
{
    Start();
    // The handle the device would get, but nothing has opened it. The scanner is known and has no
    // gamma buffer yet, which gives a parameter error and not a missing scanner.
    unsigned int h = 1;
    std::vector<uint8_t> table(256);
    EXPECT_EQ(KQSetGamma(0, &h, table.data(), 256, 8, 1, 1), KQ_ERR_PARAMETER);
}

INSTANTIATE_TEST_SUITE_P(Fronts, GammaTest, KQ_FRONTS, FrontName());

namespace {

struct EntryWidth {
    const char *name;
    bool wide;
};
const EntryWidth kEntryWidths[] = {{"EightBit", false}, {"SixteenBit", true}};

class GammaIdentityTest : public FrontCaseTest<EntryWidth> {};

}  // namespace

// The application's 8-bit identity becomes, on every channel of both heads,
// exactly the identity the open prepared: nothing changes.
TEST_P(GammaIdentityTest, IdentityTableChangesNothing)
{
    SimulatedScannerSetup setup;
    setup.profile.head[120] = TheCase().wide ? 0x10 : 0x00;
    StartOpen(setup);
    // Both heads: 2048 bytes with 8-bit entries and 4096 with 16-bit ones.
    const uint32_t bytes = 2u * Item()->wGammaSectionSize;
    const std::vector<uint8_t> prepared(Item()->pGammaTable, Item()->pGammaTable + bytes);
    std::vector<uint8_t> identity(256);
    for (size_t i = 0; i < identity.size(); ++i) identity[i] = static_cast<uint8_t>(i);
    for (unsigned head : {1u, 2u})
        for (unsigned filter = 0; filter <= 3; ++filter)
            ASSERT_EQ(KQSetGamma(0, &handle, identity.data(), 256, 8, filter, head), 0);
    // On the 16-bit device this holds because widening puts i in the low byte and 0 in the high
    // one, just as the open does. Scaling the values up would break it.
    EXPECT_EQ(std::vector<uint8_t>(Item()->pGammaTable, Item()->pGammaTable + bytes), prepared);
    EXPECT_EQ(Item()->blBackgroundStale, 0);
}

INSTANTIATE_TEST_SUITE_P(Fronts, GammaIdentityTest, KQ_FRONTS_AND(kEntryWidths), FrontName());

namespace {

class ImageInfoTest : public FrontTest {};

}  // namespace

TEST_P(ImageInfoTest, FillsARegistryBlockFromTheLastPage)
{
    StartOpen();
    CScannerManagerScannerItem *item = Item();
    // The item's fields are filled by hand as a scanned page would leave them, so no scan is
    // needed.
    item->dwImageInfoWidth = 2480;
    item->dwImageInfoHeight = 3508;
    item->dwImageInfoSize = 2480u * 3508u;
    item->dwImageInfoBytesPerLine = 2480;
    item->wImageInfoJPEGDRI = 16;
    item->dwImageInfoScanMode = 64;
    // The count of registered blocks before the call. A null info pointer makes the driver
    // allocate the result, and the count must then be one higher.
    const uint32_t used = pMemManager->Used();
    IMAGEINFORMATION_UNION *info = nullptr;
    ASSERT_EQ(KQRequestImageInfo(0, &handle, &info), 0);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(pMemManager->Used(), used + 1);
    EXPECT_EQ(info->Version, 200);
    EXPECT_EQ(info->Size, 64);
    EXPECT_EQ(info->Width, 2480u);
    EXPECT_EQ(info->Height, 3508u);
    EXPECT_EQ(info->ImageSize, 2480u * 3508u);
    EXPECT_EQ(info->BytesPerLine, 2480u);
    EXPECT_EQ(info->JPEGDRI, 16);
    // The device flag 64 is translated into the application's mode 4. The table in the next test
    // covers the other flags.
    EXPECT_EQ(info->ScanMode, 4u);
    EXPECT_TRUE(LogHas("ImageInformation.Width       = 2480"));
    EXPECT_TRUE(Commands().empty());
}

TEST_P(ImageInfoTest, ScanModeFromTheDeviceFlag)
{
    StartOpen();
    struct FlagMode {
        uint32_t flag;
        uint32_t mode;
    };
    IMAGEINFORMATION_UNION info{};
    // Points to a block of the caller's own, so the driver fills that block and leaves the pointer
    // as it is.
    IMAGEINFORMATION_UNION *given = &info;
    // Several flags share a mode: 8, 16 and 32 give 2, and 64 to 512 give 4. The value 3 has two
    // bits set and matches no single flag, so it falls back to mode 0 and is logged as unknown.
    for (FlagMode fm : {FlagMode{1, 0},
                        {2, 1},
                        {4, 5},
                        {8, 2},
                        {16, 2},
                        {32, 2},
                        {64, 4},
                        {128, 4},
                        {256, 4},
                        {512, 4},
                        {1024, 6},
                        {2048, 7},
                        {3, 0},
                        {0, 0}}) {
        Item()->dwImageInfoScanMode = fm.flag;
        // A value that no flag maps to. Without it, a mode of 0 could not be told from a field the
        // driver had not written.
        info.ScanMode = 99;
        ASSERT_EQ(KQRequestImageInfo(0, &handle, &given), 0);
        EXPECT_EQ(given, &info);
        EXPECT_EQ(info.ScanMode, fm.mode) << fm.flag;
    }
    EXPECT_TRUE(LogHas(" FW return unknow mode =0x00000003"));
    EXPECT_EQ(KQRequestImageInfo(0, &handle, nullptr), KQ_ERR_PARAMETER);
}

INSTANTIATE_TEST_SUITE_P(Fronts, ImageInfoTest, KQ_FRONTS, FrontName());
