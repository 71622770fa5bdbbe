/*
 * Runs the driver's exported start and stop calls and checks what they leave in the shared
 * globals, the log file and the image library. The fixture points the log at a temporary folder
 * and empties the transport table before each test, then stops the driver and resets every seam it
 * uses. Seams make a chosen allocation or the bridge start fail, which lets the tests follow the
 * undoing of a partial start. Because a start on a running driver changes nothing, a test that
 * needs a fresh start must stop the driver first.
 */
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/core/CKelvane.h"
#include "driver/core/CScannerManager.h"
#include "driver/core/driver_state.h"
#include "driver/core/log/dbg.h"
#include "driver/core/test_seams.h"
#include "driver/io/io_transport.h"
#include "imagelib/base/KVLifecycleState.h"
#include "kelvane.h"
#include "kqdriver.h"
#include "tests/support/temp_dir.h"

using ::testing::HasSubstr;

// No transport: these tests are about the start itself, and must not list
// whatever the machine has on its buses.
const KqTransportRow kNoTransports[] = {{nullptr, nullptr}};

// Holds the process-wide settings that a start reads. They have to be in place before the first
// start, so SetUp writes them and the tests call the start themselves.
class DriverStartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kq::seams::transportTable.store(kNoTransports);
        setenv("KQDRV_LOG_DIR", dir.path().c_str(), 1);
        dir.Write("Debug.conf", "DebugLevel 1\nBufferedLog 0\n");
    }
    void TearDown() override
    {
        // The stop runs even when a test has already stopped the driver or never started it. It
        // comes before the resets so that the driver goes down under the same settings it was
        // started with.
        KQTerminateDriver(0);
        kq::seams::FailNthAllocation(0);
        kq::seams::bridgeStartFailure.store(0);
        kq::seams::transportTable.store(nullptr);
        gdwDebugLevel.store(0);
        unsetenv("KQDRV_LOG_DIR");
    }
    // Stopped means that all three global objects are gone and the log is closed; a start that
    // fails halfway must reach the same state as a full stop.
    void ExpectStopped()
    {
        EXPECT_EQ(pManager, nullptr);
        EXPECT_EQ(pMemManager, nullptr);
        EXPECT_EQ(pKelvane, nullptr);
        EXPECT_FALSE(IsDbgInitialized());
    }
    std::string Log() const { return dir.Read("KQDrv.txt"); }

    TempDir dir;
};

// `word` is what the start is given and `id` is the 16-bit control id expected from it.
struct ControlCase {
    unsigned int word;
    uint16_t id;
};

class ControlIdTest : public DriverStartTest, public ::testing::WithParamInterface<ControlCase> {};

// The low 16 bits win when they are not zero: 0xABCD5678 gives 0x5678. For 0x12340000 the low half
// is 0, so the high half 0x1234 is used. A word of 0 leaves the id at 0.
TEST_P(ControlIdTest, LowHalfOrElseHighHalf)
{
    ASSERT_EQ(KQInitializeDriver(GetParam().word), 0);
    EXPECT_EQ(CScannerManager::GetCtrlID(), GetParam().id);
}

INSTANTIATE_TEST_SUITE_P(Words, ControlIdTest,
                         ::testing::Values(ControlCase{0x12340000u, 0x1234}, ControlCase{0xABCD5678u, 0x5678},
                                           ControlCase{0x00005678u, 0x5678}, ControlCase{0, 0},
                                           ControlCase{0xFFFF0001u, 0x0001}));

TEST_F(DriverStartTest, StartStopStartReadsTheConfigurationAgain)
{
    ASSERT_EQ(KQInitializeDriverEx(0x1234, nullptr), 0);
    EXPECT_NE(pManager, nullptr);
    EXPECT_NE(pMemManager, nullptr);
    EXPECT_NE(pKelvane, nullptr);
    EXPECT_TRUE(IsDbgInitialized());
    EXPECT_EQ(KQTerminateDriver(0), 0);
    ExpectStopped();

    // Both values differ from those SetUp wrote, so a level of 2 after the second start can only
    // come from reading the file again.
    dir.Write("Debug.conf", "DebugLevel 2\nBufferedLog 1\n");
    ASSERT_EQ(KQInitializeDriver(0x1234), 0);
    EXPECT_EQ(gdwDebugLevel.load(), 2u);
    EXPECT_EQ(KQTerminateDriver(0), 0);

    // Read after the stop, when the log is closed, since the second run asked for buffered
    // logging.
    std::string log = Log();
    size_t first = log.find("Debug Start");
    ASSERT_NE(first, std::string::npos);
    // Searching from one past the first hit finds a second opening line, which shows that the
    // second run added to the log instead of replacing it.
    EXPECT_NE(log.find("Debug Start", first + 1), std::string::npos);
    EXPECT_THAT(log, HasSubstr("=> KQInitializeDriverEx \r\n"));
    EXPECT_THAT(log, HasSubstr("<= KQInitializeDriverEx ret=0\r\n"));
    EXPECT_THAT(log, HasSubstr("=> KQTerminateDriver\r\n"));
    EXPECT_THAT(log, HasSubstr("<= KQTerminateDriver ret=0\r\n"));
}

TEST_F(DriverStartTest, SecondStartKeepsTheRunningDriver)
{
    ASSERT_EQ(KQInitializeDriver(0x1111), 0);
    CScannerManager *manager = pManager;
    // The second start reports success but ignores its word: the same manager stays and the
    // control id is still 0x1111, not 0x2222.
    EXPECT_EQ(KQInitializeDriver(0x2222), 0);
    EXPECT_EQ(pManager, manager);
    EXPECT_EQ(CScannerManager::GetCtrlID(), 0x1111);
}

// Each step of the start fails in turn; the start undoes every earlier step.
struct StartFailure {
    const char *name;
    // Which allocation of the start fails, counted from 1; 0 lets all of them through.
    int failAllocation;
    long bridgeFailure;
    long expected;
};

class StartFailureTest : public DriverStartTest, public ::testing::WithParamInterface<StartFailure> {};

// The first three rows fail allocations 1, 2 and 3 in the order the start makes them. The last
// lets them all succeed and fails the bridge's own start, so every object already exists when the
// undoing begins.
TEST_P(StartFailureTest, LeavesTheDriverStoppedAndTheLogClosed)
{
    kq::seams::FailNthAllocation(GetParam().failAllocation);
    kq::seams::bridgeStartFailure.store(GetParam().bridgeFailure);
    EXPECT_EQ(KQInitializeDriverEx(0x1234, nullptr), GetParam().expected);
    ExpectStopped();
    // A failed start leaves without its closing log line, so that line in a log means that the
    // start succeeded.
    EXPECT_THAT(Log(), ::testing::Not(HasSubstr("<= KQInitializeDriverEx")));

    // Both seams must be off again before the retry, or it would fail for the same reason.
    kq::seams::FailNthAllocation(0);
    kq::seams::bridgeStartFailure.store(0);
    EXPECT_EQ(KQInitializeDriverEx(0x1234, nullptr), 0);  // and a new start works
}

INSTANTIATE_TEST_SUITE_P(Steps, StartFailureTest,
                         ::testing::Values(StartFailure{"ScannerManager", 1, 0, KQ_ERR_NO_MEMORY},
                                           StartFailure{"MemoryRegistry", 2, 0, KQ_ERR_NO_MEMORY},
                                           StartFailure{"Bridge", 3, 0, KQ_ERR_NO_MEMORY},
                                           StartFailure{"BridgeStart", 0, -4000, KQ_ERR_SYSTEM}),
                         [](const auto &p) { return std::string(p.param.name); });

TEST_F(DriverStartTest, BridgeStartFailureIsLogged)
{
    kq::seams::bridgeStartFailure.store(-4000);
    // The bridge's own code -4000 goes to the log only; the caller gets the general KQ_ERR_SYSTEM.
    EXPECT_EQ(KQInitializeDriver(1), KQ_ERR_SYSTEM);
    EXPECT_THAT(Log(), HasSubstr("*** Kelvane initialize fail lRet = -4000"));
    EXPECT_EQ(GetInitializeStatus(), 0) << "the failed start still stopped the image library";
}

TEST_F(DriverStartTest, TheBridgeStartsTheImageLibraryWithTheDriversLogSettings)
{
    ASSERT_EQ(KQInitializeDriver(1), 0);
    EXPECT_EQ(GetInitializeStatus(), 1);
    EXPECT_THAT(Log(), HasSubstr("*** Use Kelvane static library."));
    EXPECT_THAT(dir.Read("KVJPGDebugLog.Log"), HasSubstr("JPG Library Version: 1.3.7.0"))
        << "the library logs at the driver's level into the driver's folder";

    // The scan engine's calls go through the bridge, each logged.
    NIDATA ni;
    // The record is cleared first so that every field the test does not set goes in as zero.
    std::memset(&ni, 0, sizeof ni);
    ni.InImage.ScanMode = KV_KIND_GRAY8;
    ni.InImage.BitsPerPixel = 8;
    // At 8 bits per pixel, 32 pixels take 32 bytes a line, and 16 lines make the 512 bytes
    // allocated for `gray` below.
    ni.InImage.Pixel = ni.InImage.BytesPerLine = 32;
    ni.InImage.Line = 16;
    ni.OutImage.Gray.Compression = KV_COMPRESSION_JPEG;
    std::string gray(32 * 16, '\x80');
    void *jpeg = nullptr;
    uint64_t size = 0;
    long status = 0;
    ASSERT_EQ(pKelvane->Kelvane_JpegEncoder(gray.data(), &jpeg, &ni, &size, &status), 0);
    NIDATA decode;
    std::memset(&decode, 0, sizeof decode);
    void *lines = nullptr;
    // `size` carries the length that the encoder wrote into the decoder call.
    ASSERT_EQ(pKelvane->Kelvane_JpegDecoder(jpeg, &lines, &decode, &size, &status), 0);
    // The unary plus passes a plain value, so the macro does not bind a reference to the field.
    EXPECT_EQ(+decode.InImage.Pixel, 32u);
    // Buffers handed out by the encoder and the decoder go back through the bridge, not through
    // free().
    pKelvane->Kelvane_JFreeMemory(lines);
    pKelvane->Kelvane_JFreeMemory(jpeg);

    // The encode thread's strip-wise encoder: raw strips in compact mode,
    // then the page fetched; the continuous form the same way.
    for (bool continuous : {false, true}) {
        // The crop id lives in this record between calls, so the same record must serve both
        // strips and the fetch. Each form starts from its own copy.
        NIDATA crop = ni;
        crop.OutImage.OutMode = KV_OUTMODE_COMPACT;
        crop.InImage.XRes = crop.InImage.YRes = 300;
        void *out = nullptr;
        long strip = 0;
        // These calls supply pixels and no output pointer. The fetch after the loop does the
        // reverse, and the null input is what marks it.
        for (int i = 0; i < 2; ++i) {
            const long message = continuous ? pKelvane->Kelvane_JpegCropCont(gray.data(), nullptr, &crop, nullptr,
                                                                             &status, 0, nullptr, 0, 0, nullptr)
                                            : pKelvane->Kelvane_JpegCrop(gray.data(), nullptr, &crop, nullptr, &status,
                                                                         0, nullptr);
            ASSERT_EQ(message, 0);
        }
        const long message = continuous ? pKelvane->Kelvane_JpegCropCont(nullptr, &out, &crop, &size, &status, 0,
                                                                         nullptr, 0, 0, &strip)
                                        : pKelvane->Kelvane_JpegCrop(nullptr, &out, &crop, &size, &status, 0, &strip);
        ASSERT_EQ(message, 0);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(strip, 32) << "two strips of 16 lines";
        EXPECT_EQ(crop.KVJPGImageId, 0) << "the page is complete and its crop id released";
        EXPECT_GT(size, 0u);
        pKelvane->Kelvane_JFreeMemory(out);
    }
    std::string log = Log();
    EXPECT_THAT(log, HasSubstr("<= Kelvane image - JpegCrop\r\n"));
    EXPECT_THAT(log, HasSubstr("<= Kelvane image - JpegCropCont"));
    EXPECT_THAT(log, HasSubstr("=> Kelvane image - JpegDecoder"));
    EXPECT_THAT(log, HasSubstr("<= Kelvane image - JpegEncoder"));
    EXPECT_THAT(log, HasSubstr("<= Kelvane image - FreeMemory"));

    // The stop has to shut the image library down too, since the start brought it up.
    EXPECT_EQ(KQTerminateDriver(0), 0);
    EXPECT_EQ(GetInitializeStatus(), 0);
}

TEST_F(DriverStartTest, OverLongConfigurationPathIsRefused)
{
    // The 260 added characters make the path too long for the configuration file's name. The start
    // must then fail before it leaves any object behind.
    std::string deep = dir.path() + "/" + std::string(260, 'd');
    setenv("KQDRV_LOG_DIR", deep.c_str(), 1);
    EXPECT_EQ(KQInitializeDriver(1), KQ_ERR_PARAMETER);
    ExpectStopped();
}

TEST_F(DriverStartTest, StopWithoutStartWritesOnlyWhenALogIsNamed)
{
    // SetUp has already set the log folder variable, yet a stop without a start must not create a
    // log there. Only the explicit KQSetDebugMode call below names one.
    EXPECT_EQ(KQTerminateDriver(0), 0);
    EXPECT_FALSE(dir.Exists("KQDrv.txt"));

    TempDir logs;
    EXPECT_EQ(KQSetDebugMode(0, 1, logs.path().c_str()), 0);
    EXPECT_EQ(KQTerminateDriver(0), 0);
    std::string log = logs.Read("KQDrv.txt");
    EXPECT_THAT(log, HasSubstr("*** DebugLevel: 1\n"));
    // The folder is passed without a closing separator and logged with one added.
    EXPECT_THAT(log, HasSubstr("*** DebugPath: " + logs.path() + "/\n"));
    // The line endings expected here are a bare \n, whereas the started driver's log is checked
    // for \r\n.
    EXPECT_THAT(log, HasSubstr("=> KQTerminateDriver\n"));
    EXPECT_THAT(log, HasSubstr("<= KQTerminateDriver ret=0\n"));
}

TEST_F(DriverStartTest, SetDebugModeMakesMissingParents)
{
    // None of the three levels exists yet, so a single mkdir would fail.
    std::string deep = dir.path() + "/a/b/c";
    EXPECT_EQ(KQSetDebugMode(0, 0, deep.c_str()), 0);
    struct stat st;
    ASSERT_EQ(stat(deep.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask drops the file type bits, leaving the permissions: access for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}
