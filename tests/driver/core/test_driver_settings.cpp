// The settings record and its holder: what a copy keeps, what it refuses,
// and a driver start that accepts a record without using it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/core/CDriverSetting.h"
#include "driver/core/driver_state.h"
#include "driver/core/log/dbg.h"
#include "driver/core/test_seams.h"
#include "driver/io/io_transport.h"
#include "kqdriver.h"
#include "tests/support/temp_dir.h"

namespace {

char gSave[] = "/var/kq/save/";
char gCache[] = "/var/kq/cache";
int gFds[3] = {7, 8, 9};

// Gives each test a record that Initialize accepts as it stands, so a test changes only the fields
// it is about. The paths and descriptors point at the globals above and outlive the returned
// value.
DRIVERSETTING_VER200 Record()
{
    DRIVERSETTING_VER200 r{};
    r.wVersion = 200;
    r.wSize = sizeof r;
    r.pSavePath = gSave;
    r.pCachePath = gCache;
    r.dwGrantDevCount = 3;
    r.pGrantDevFd = gFds;
    return r;
}

// One row alters a good record through `change` and says whether the holder must then take it.
struct InitializeCase {
    const char *name;
    void (*change)(DRIVERSETTING_VER200 *r);
    bool accepted;
};

// The size is a lower bound, not an exact match: 281 is refused, while sizeof the record and 300
// both pass. The version must match. A null descriptor array is refused with a count of 3 but
// accepted with a count of 0.
const InitializeCase kInitializeCases[] = {
    {"Whole", [](DRIVERSETTING_VER200 *) {}, true},
    {"SizeBelowTheRecord", [](DRIVERSETTING_VER200 *r) { r->wSize = 281; }, false},
    {"SizeAboveTheRecord", [](DRIVERSETTING_VER200 *r) { r->wSize = 300; }, true},
    {"OtherVersion", [](DRIVERSETTING_VER200 *r) { r->wVersion = 199; }, false},
    {"NoSavePath", [](DRIVERSETTING_VER200 *r) { r->pSavePath = nullptr; }, false},
    {"NoCachePath", [](DRIVERSETTING_VER200 *r) { r->pCachePath = nullptr; }, false},
    {"CountWithoutDescriptors", [](DRIVERSETTING_VER200 *r) { r->pGrantDevFd = nullptr; }, false},
    {"NoDescriptors",
     [](DRIVERSETTING_VER200 *r) {
         r->dwGrantDevCount = 0;
         r->pGrantDevFd = nullptr;
     },
     true},
};

class SettingInitializeTest : public ::testing::TestWithParam<InitializeCase> {};

}  // namespace

TEST_P(SettingInitializeTest, RefusesWhatCannotBeCopied)
{
    DRIVERSETTING_VER200 r = Record();
    GetParam().change(&r);
    CDriverSetting holder;
    EXPECT_EQ(holder.Initialize(&r), GetParam().accepted);
    // The holder is new for each row, so a null save path after a refusal shows that nothing of
    // the refused record was kept.
    EXPECT_EQ(holder.GetSavePath() != nullptr, GetParam().accepted);
}

INSTANTIATE_TEST_SUITE_P(Records, SettingInitializeTest, ::testing::ValuesIn(kInitializeCases),
                         [](const auto &p) { return std::string(p.param.name); });

TEST(DriverSetting, KeepsAPrivateCopyWithoutTheLastSeparator)
{
    // A writable array, because the test overwrites it in place later; the 11 bytes of the new
    // text fit in these 15.
    char save[] = "/var/kq/save//";
    char cache[] = "C:\\kq\\cache\\";
    int fds[2] = {4, 5};
    DRIVERSETTING_VER200 r = Record();
    r.wSize = 300;
    r.pSavePath = save;
    r.pCachePath = cache;
    r.dwGrantDevCount = 2;
    r.pGrantDevFd = fds;
    CDriverSetting holder;
    ASSERT_TRUE(holder.Initialize(&r));

    // Changing the application's record afterwards changes nothing held.
    std::strcpy(save, "/elsewhere");
    fds[0] = 99;
    r.dwGrantDevCount = 0;
    EXPECT_STREQ(holder.GetSavePath(), "/var/kq/save/");  // one separator gone, not both
    EXPECT_STREQ(holder.GetCachePath(), "C:\\kq\\cache");
    EXPECT_EQ(holder.GetGrantDevCount(), 2u);
    EXPECT_EQ(holder.GetGrantDevFd(0), 4);
    EXPECT_EQ(holder.GetGrantDevFd(1), 5);
    // Outside the array: no descriptor.
    EXPECT_EQ(holder.GetGrantDevFd(2), -1);
    // A negative index must be caught as well as one past the count.
    EXPECT_EQ(holder.GetGrantDevFd(-1), -1);
}

TEST(DriverSetting, CopyIsAWholeZeroedRecordOfTheSameForm)
{
    DRIVERSETTING_VER200 r = Record();
    r.wSize = 300;
    // With the source's reserved bytes set to 0xEE, zeros in the copy can only come from the copy
    // itself being cleared.
    std::memset(r.bReserved, 0xEE, sizeof r.bReserved);
    DRIVERSETTING_VER200 *copy = CDriverSetting::Dup_DRIVERSETTING_VER200(&r);
    ASSERT_NE(copy, nullptr);
    // Packed fields are read into locals first.
    const uint16_t version = copy->wVersion, size = copy->wSize;
    const char *copied = copy->pSavePath, *given = r.pSavePath;
    const int *copiedFds = copy->pGrantDevFd, *givenFds = r.pGrantDevFd;
    EXPECT_EQ(version, 200);
    EXPECT_EQ(size, 300);
    EXPECT_NE(copied, given);
    EXPECT_STREQ(copied, "/var/kq/save");
    EXPECT_NE(copiedFds, givenFds);
    for (uint8_t b : copy->bReserved) EXPECT_EQ(b, 0);
    // The caller owns the duplicate and hands it back through the matching free, which must also
    // accept null.
    CDriverSetting::Free_DRIVERSETTING_VER200(copy);
    CDriverSetting::Free_DRIVERSETTING_VER200(nullptr);
}

TEST(DriverSetting, SeparatorRemovalTakesOneOfEitherKind)
{
    struct {
        const char *in, *out;
    } cases[] = {{"/a/", "/a"}, {"/a//", "/a/"}, {"a\\", "a"}, {"/", ""}, {"", ""}, {"/a", "/a"}};
    for (const auto &c : cases) {
        std::string text = c.in;
        // The text is shortened in place while the string's own length stays as it was, so the
        // result is compared through c_str(). For "/" the size remains 1 but the C string is
        // empty.
        CDriverSetting::RemoveLastSeparator(text.data());
        EXPECT_STREQ(text.c_str(), c.out) << c.in;
    }
}

namespace {

const KqTransportRow kNoTransports[] = {{nullptr, nullptr}};

// The driver keeps its state in globals, so the fixture sets the seams and the log folder before
// each start and puts them back afterwards.
class SettingStartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kq::seams::transportTable.store(kNoTransports);
        setenv("KQDRV_LOG_DIR", logs.path().c_str(), 1);
        logs.Write("Debug.conf", "DebugLevel 1\nBufferedLog 0\n");
    }
    void TearDown() override
    {
        // Stop first, while the log folder and transport table are still in place. The delete then
        // covers a holder left by a test that ended early; after a normal stop the pointer is
        // already null and deleting it does nothing.
        KQTerminateDriver(0);
        delete pCDriverSetting;
        pCDriverSetting = nullptr;
        kq::seams::transportTable.store(nullptr);
        gdwDebugLevel.store(0);
        unsetenv("KQDRV_LOG_DIR");
    }

    TempDir logs;
    TempDir elsewhere;
};

}  // namespace

TEST_F(SettingStartTest, StartTakesARecordOrNoneAndUsesNeither)
{
    std::string save = elsewhere.path() + "/";
    DRIVERSETTING_VER200 r = Record();
    r.pSavePath = save.data();
    // Differs from `r` only in its version, so a start that checked the record would treat the two
    // differently.
    DRIVERSETTING_VER200 wrongForm = r;
    wrongForm.wVersion = 7;
    // Each pass ends with a stop, because a start on a running driver also returns 0 and would
    // prove nothing about the next record.
    for (void *setting : {static_cast<void *>(&r), static_cast<void *>(&wrongForm), static_cast<void *>(nullptr)}) {
        ASSERT_EQ(KQInitializeDriverEx(0x1234, setting), 0);
        // No holder is made, so the log stays where it would be without one.
        EXPECT_EQ(pCDriverSetting, nullptr);
        EXPECT_EQ(KQTerminateDriver(0), 0);
    }
    EXPECT_NE(logs.Read("KQDrv.txt").find("<= KQInitializeDriverEx ret=0"), std::string::npos);
    EXPECT_FALSE(elsewhere.Exists("KQDrv.txt"));
}

TEST_F(SettingStartTest, AHolderWouldNameTheLogFolderAndGoesWithTheStop)
{
    // Nothing in the driver makes one; set by hand, the places that consult
    // it use it.
    std::string save = elsewhere.path() + "/";
    DRIVERSETTING_VER200 r = Record();
    r.pSavePath = save.data();
    pCDriverSetting = new CDriverSetting;
    // The holder must be filled before the start so that it is there when the log folder is
    // chosen.
    ASSERT_TRUE(pCDriverSetting->Initialize(&r));
    ASSERT_EQ(KQInitializeDriverEx(0x1234, nullptr), 0);
    char folder[256];
    GetDbgSavePath(folder, sizeof folder);
    // Initialize drops the closing separator and the folder query gives it back: "/tmp/x/" is held
    // as "/tmp/x" and returned as "/tmp/x/".
    EXPECT_EQ(std::string(folder), save);
    EXPECT_EQ(KQTerminateDriver(0), 0);
    // The stop clears the global, so the test must not delete the holder itself.
    EXPECT_EQ(pCDriverSetting, nullptr);
}
