// Counted start and stop, the debug settings, the version text, the SIMD
// switch and the library's own folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "imagelib/base/JPGEngineSwitch.h"
#include "imagelib/base/KVDebugLog.h"
#include "imagelib/base/KVLifecycleState.h"
#include "imagelib/bridge/KVCurrentPath.h"
#include "kelvane.h"
#include "tests/support/temp_dir.h"

using ::testing::HasSubstr;

namespace {

class Lifecycle : public ::testing::Test {
protected:
    // A test may end with starts still open. Stopping until the count is 0 lets the next test
    // begin from an unloaded library, even after a failed assertion.
    void TearDown() override
    {
        while (GetInitializeStatus() > 0) TerminateLib();
    }
    std::string Log() const { return dir.Read("KVJPGDebugLog.Log"); }
    TempDir dir;
};

TEST_F(Lifecycle, StartsAndStopsAreCounted)
{
    // Sends the log to the temporary folder first, since Log() can only find the warning below
    // there.
    SetDebugMode(1, dir.path().c_str());
    InitializeLib();
    InitializeLib();
    EXPECT_EQ(TerminateLib(), 0);
    EXPECT_EQ(GetInitializeStatus(), 1);
    EXPECT_TRUE(jpgKVIsLibJPEGLoaded()) << "nothing is torn down yet";
    EXPECT_EQ(TerminateLib(), 0);
    EXPECT_EQ(GetInitializeStatus(), 0);
    EXPECT_FALSE(jpgKVIsLibJPEGLoaded());
    // One stop too many still returns 0 and leaves the count at 0 rather than -1; only the log
    // tells of it.
    EXPECT_EQ(TerminateLib(), 0);
    EXPECT_EQ(GetInitializeStatus(), 0);
    EXPECT_THAT(Log(), HasSubstr("Warning!!Calling in the wrong order, nKVInitializeCount=0"));
    InitializeLib();
    EXPECT_TRUE(jpgKVIsLibJPEGLoaded()) << "a later start starts afresh";
}

TEST_F(Lifecycle, ExtendedStartsWriteTheCapabilityWord)
{
    uint32_t capability = 0;
    EXPECT_EQ(InitializeLibEx(nullptr, &capability), 0);
    EXPECT_EQ(capability, 0x00060000u);
    // Cleared so that the second check can't pass on the value the first call wrote.
    capability = 0;
    EXPECT_EQ(InitializeLibEx2(nullptr, nullptr, nullptr, nullptr, &capability), 0);
    EXPECT_EQ(capability, 0x00060000u);
    EXPECT_EQ(GetInitializeStatus(), 2);
    // The capability pointer may be null. This start counts too, and TearDown takes it back with
    // the other two.
    EXPECT_EQ(InitializeLibEx(nullptr, nullptr), 0);
}

TEST_F(Lifecycle, DebugSettingsBeforeTheStartAreKept)
{
    std::string folder = dir.path() + "/sub";
    SetDebugMode(5, folder.c_str());
    // The stored path gains a closing slash that the caller did not give.
    EXPECT_EQ(std::string(KVDebugPath()), folder + "/");
    EXPECT_EQ(KVDebugLevel(), 5u | KVLevelAccounting);
    InitializeLib();
    EXPECT_EQ(KVDebugLevel(), 5u | KVLevelAccounting) << "the start keeps the caller's settings";
    EXPECT_THAT(dir.Read("sub/KVJPGDebugLog.Log"), HasSubstr("JPG Library Version: 1.3.7.0"));
}

TEST_F(Lifecycle, AMissingOrOverLongFolderKeepsTheOldOne)
{
    SetDebugMode(1, dir.path().c_str());
    const std::string kept = KVDebugPath();
    // The two settings are independent: a null folder keeps the path, yet the level still changes
    // to 2.
    SetDebugMode(2, nullptr);
    EXPECT_EQ(std::string(KVDebugPath()), kept);
    EXPECT_EQ(KVDebugLevel(), 2u);
    SetDebugMode(1, std::string(255, 'f').c_str());
    EXPECT_EQ(std::string(KVDebugPath()), kept);
    // With its slash and terminator this takes 254 + 1 + 1 = 256 bytes; the 255 characters tried
    // above would take 257.
    const std::string longest(254, 'g');
    SetDebugMode(0, longest.c_str());
    EXPECT_EQ(std::string(KVDebugPath()), longest + "/") << "254 characters and the slash fit";
    SetDebugMode(0, "");
    EXPECT_STREQ(KVDebugPath(), "./");
}

TEST_F(Lifecycle, TheVersionTextIsCutToTheBuffer)
{
    char text[16];
    // The filler shows how far a call writes: after asking for 3 characters, the x at index 3
    // proves that no terminator was added.
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(GetKelvaneVersion(3, text), 3);
    EXPECT_EQ(std::string(text, 4), "1.3x");
    // A length of 0 writes nothing, so the '1' of the previous call is still there.
    EXPECT_EQ(GetKelvaneVersion(0, text), 0);
    EXPECT_EQ(text[0], '1');
    // With room to spare the result is 7, the length without the terminator, and the text is
    // terminated, or the filler would follow it.
    EXPECT_EQ(GetKelvaneVersion(sizeof text, text), 7);
    EXPECT_STREQ(text, "1.3.7.0");
    EXPECT_EQ(GetKelvaneVersion(8, nullptr), 0);
}

TEST_F(Lifecycle, TheHooksOfAFullerEditionDoNothing)
{
    SetDebugMode(1, dir.path().c_str());
    EXPECT_EQ(IdentifyProductSetting(), 0);
    EXPECT_EQ(SetAndroidAssetManager(nullptr), 0);
    EXPECT_EQ(SetKelvaneINIPath(nullptr), 0);
    // "Bypass\n" is not contained in "Bypass...\n", so the two checks need two separate log lines.
    EXPECT_THAT(Log(), HasSubstr("Bypass\n"));
    EXPECT_THAT(Log(), HasSubstr("Bypass...\n"));
}

struct SimdCase {
    const char *name;
    const char *checker;  // a checker's variable set, or null for none
    const char *preset;   // JSIMD_FORCENONE already set, or null
    const char *expected;
};

// Inherits the TearDown of Lifecycle, so each case makes a first start, which is when the
// variables are looked at.
class SimdSwitch : public Lifecycle, public ::testing::WithParamInterface<SimdCase> {};

TEST_P(SimdSwitch, FollowsTheCheckersVariables)
{
    // The environment belongs to the whole process: values left by an earlier case, or by a
    // checker running these tests, would otherwise decide the result.
    for (const char *name : {"VALGRIND_OPTS", "MSAN_OPTIONS", "ASAN_OPTIONS", "TSAN_OPTIONS", "UBSAN_OPTIONS"})
        unsetenv(name);
    unsetenv("JSIMD_FORCENONE");
    if (GetParam().checker != nullptr) setenv(GetParam().checker, "x=1", 1);
    if (GetParam().preset != nullptr) setenv("JSIMD_FORCENONE", GetParam().preset, 1);
    InitializeLib();
    ASSERT_TRUE(jpgKVIsLibJPEGLoaded());
    ASSERT_NE(std::getenv("JSIMD_FORCENONE"), nullptr);
    EXPECT_STREQ(std::getenv("JSIMD_FORCENONE"), GetParam().expected);
}

// A checker's variable turns the switch to "1", its absence to "0". In the last case TSAN_OPTIONS
// would give "1", but the "0" already set wins.
INSTANTIATE_TEST_SUITE_P(Cases, SimdSwitch,
                         ::testing::Values(SimdCase{"none", nullptr, nullptr, "0"},
                                           SimdCase{"asan", "ASAN_OPTIONS", nullptr, "1"},
                                           SimdCase{"valgrind", "VALGRIND_OPTS", nullptr, "1"},
                                           SimdCase{"kept", "TSAN_OPTIONS", "0", "0"}),
                         [](const auto &p) { return std::string(p.param.name); });

TEST(CurrentPath, IsTheFolderOfTheFileHoldingTheLibrary)
{
    // readlink adds no terminator; the zeroed array and the byte held back from its size supply
    // one.
    char exe[PATH_MAX] = "";
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    std::string folder(exe);
    // Cuts after the last slash and keeps it, so "/a/b/test" becomes "/a/b/". The comparison
    // relies on the library's code lying in the same folder as the test program.
    folder.erase(folder.rfind('/') + 1);
    char path[KVCurrentPathSize];
    EXPECT_EQ(GetCurrentPath(sizeof path, path), static_cast<long>(folder.size()));
    EXPECT_EQ(std::string(path), folder);
    // Starts non-empty so that the last check proves the call cleared the buffer.
    char small[4] = "zz";
    EXPECT_EQ(GetCurrentPath(sizeof small, small), 0) << "a folder cut short would name another place";
    EXPECT_STREQ(small, "");
}

}  // namespace
