// The libjpeg-turbo bridge as an application meets it: a copy of the shared
// library in a folder of its own, beside which "libjpeg-turbo.so" is the
// system's libjpeg-turbo, a stand-in that raises chosen libjpeg errors, a
// stand-in lacking one function, or missing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "tests/imagelib/bridge/library_copy.h"
#include "tests/imagelib/kv_calls.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// 64 lines make four strips of 16, so a call number between 17 and 32 of a one-line function falls
// into the second strip.
constexpr int kWidth = 96, kHeight = 64;
// libjpeg error codes of interface version 62.
constexpr int kBadStructSize = 21;
constexpr int kBadComponentId = 5;
constexpr int kOutOfMemory = 54;
// Combined by OR with an ordinary level; the leak test needs it for the memory lines it looks up
// in the log.
constexpr uint32_t kLevelAccounting = 0x20000000;

// Mean absolute difference per byte. Unequal sizes and empty input give 255, the largest possible
// value, so a decode that returned nothing cannot pass the bound of ExpectDecodes.
double MeanDifference(const Bytes &a, const Bytes &b)
{
    if (a.size() != b.size() || a.empty()) return 255;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += std::abs(static_cast<int>(a[i]) - b[i]);
    return sum / static_cast<double>(a.size());
}

class BridgeLibrary : public ::testing::Test {
protected:
    // The log is directed into the copy's folder before InitializeLib, so that what initialisation
    // says about loading libjpeg-turbo can be read through Log(). The calls in kv go to the copy's
    // exports, not to a driver linked into the test program.
    void Load(const std::string &link, uint32_t level = 3)
    {
        copy = std::make_unique<LibraryCopy>(link);
        copy->SetDebugMode(level, copy->LogFolder().c_str());
        copy->InitializeLib();
        kv = KvFunctions{copy->JpegDecoder, copy->JpegEncoder, copy->FreeMemory};
    }
    void TearDown() override
    {
        // copy is null when a test has already terminated and reset it, or when loading threw.
        // TerminateLib has to run while the library is still mapped; the destructor of copy
        // unloads it afterwards.
        if (copy) copy->TerminateLib();
    }
    Bytes ColourStream()
    {
        KvResult e = Encode(kv, pixels, EncodeRecord(kWidth, kHeight, KV_KIND_RGB24));
        EXPECT_EQ(e.message, 0);
        return e.data;
    }
    // A stream decodes to the picture, in one call.
    void ExpectDecodes(const Bytes &jpeg)
    {
        KvResult d = Decode(kv, jpeg, KV_KIND_RGB24, 0);
        ASSERT_EQ(d.message, 0);
        // JPEG is lossy, so the picture is compared by its mean error and not byte by byte.
        EXPECT_LT(MeanDifference(d.data, pixels), 4.0);
    }

    std::unique_ptr<LibraryCopy> copy;
    KvFunctions kv{};
    const Bytes pixels = Gradient(kWidth, kHeight, 3);
};

TEST_F(BridgeLibrary, WithTheLinkTheLibraryLoadsLibJpegTurboFromItsOwnFolder)
{
    Load(KV_SYSTEM_LIBJPEG);
    ExpectDecodes(ColourStream());
    std::string log = copy->Log();
    EXPECT_THAT(log, HasSubstr("Load libjpeg library success. " + copy->Folder() + "/libjpeg-turbo.so"));
    EXPECT_THAT(log, Not(HasSubstr("Disable libjpeg")));
}

TEST_F(BridgeLibrary, TheLibJpegTurboPathDoesTheWork)
{
    StandIn standIn(KV_STAND_IN);
    Load(KV_STAND_IN);
    Bytes jpeg = ColourStream();
    // The driver hands over one line per call, so 64 calls account for the whole picture. A lower
    // count would mean that another codec had coded part of it.
    EXPECT_EQ(standIn.Calls("jpeg_write_scanlines"), kHeight);
    ExpectDecodes(jpeg);
    EXPECT_EQ(standIn.Calls("jpeg_read_scanlines"), kHeight);
}

TEST_F(BridgeLibrary, WithoutTheLinkTheOwnCodecDoesAllWork)
{
    Load("");
    ExpectDecodes(ColourStream());
    std::string log = copy->Log();
    EXPECT_THAT(log, HasSubstr("Warning!!Load libjpeg library failed! " + copy->Folder() + "/libjpeg-turbo.so"));
    EXPECT_THAT(log, HasSubstr("Load libjpeg failed! Disable libjpeg..."));
}

TEST_F(BridgeLibrary, ALibraryLackingOneFunctionIsRefusedWhole)
{
    StandIn lacking(KV_LACKING);  // kept loaded, so its counts are the ones the library would see
    Load(KV_LACKING);
    ExpectDecodes(ColourStream());
    // The picture came out right while functions the library does have were not called, so the own
    // codec did the work in both directions.
    EXPECT_EQ(lacking.Calls("jpeg_read_header"), 0);
    EXPECT_EQ(lacking.Calls("jpeg_write_scanlines"), 0);
    std::string log = copy->Log();
    EXPECT_THAT(log, HasSubstr("Warning!!Load libjpeg functions failed!"));
    EXPECT_THAT(log, HasSubstr("Load libjpeg failed! Disable libjpeg..."));
}

class ChosenErrors : public BridgeLibrary {
protected:
    void SetUp() override
    {
        standIn = std::make_unique<StandIn>(KV_STAND_IN);
        Load(KV_STAND_IN);
        // This encode already runs on libjpeg-turbo: jpeg_write_scanlines stands at 64 when a test
        // body starts, and the totals below include it.
        jpeg = ColourStream();
    }
    std::unique_ptr<StandIn> standIn;
    Bytes jpeg;
};

TEST_F(ChosenErrors, StructSizeErrorAtTheFirstStripSwitchesTheProcessToTheOwnCodec)
{
    standIn->Fail("jpeg_read_header", 1, kBadStructSize);
    ExpectDecodes(jpeg);
    EXPECT_THAT(copy->Log(), HasSubstr("LibJpeg throws exception. Turn to use KQJpeg. Msg=-4004, Status=-1015"));
    ExpectDecodes(jpeg);
    // The failing call was the first and the second decode added none, so the count stays at 1.
    EXPECT_EQ(standIn->Calls("jpeg_read_header"), 1) << "libjpeg-turbo stays off for the process";
    ColourStream();
    // The 64 calls are those of SetUp; the encode just above added nothing to them.
    EXPECT_EQ(standIn->Calls("jpeg_write_scanlines"), kHeight) << "the encoder too";
}

TEST_F(ChosenErrors, StructSizeErrorAtALaterStripReturnsTheErrorPair)
{
    // One line is read per call: calls 1 to 16 fill the first strip, and call 20 is the fourth
    // line of the second. The start line therefore stays at 16, where the failing strip began, and
    // the image id is cleared.
    standIn->Fail("jpeg_read_scanlines", 20, kBadStructSize);  // inside the second 16-line strip
    KvResult d = Decode(kv, jpeg, KV_KIND_RGB24, 16);
    EXPECT_EQ(d.message, KV_MSG_EXCEPTION);
    EXPECT_EQ(d.status, KV_STATUS_ILLEGAL_ID);
    EXPECT_EQ(+d.ni.Jpeg.JPEGDecodeStartLine, 16);
    EXPECT_EQ(+d.ni.KVJPGImageId, 0);
    ExpectDecodes(jpeg);
    // One header read belongs to the failed decode and one to the decode after it.
    EXPECT_EQ(standIn->Calls("jpeg_read_header"), 2) << "libjpeg-turbo stays on";
}

TEST_F(ChosenErrors, AnyOtherErrorFallsBackToTheOwnCodecForThatCallOnly)
{
    standIn->Fail("jpeg_read_header", 1, kBadComponentId);
    ExpectDecodes(jpeg);
    EXPECT_EQ(standIn->Calls("jpeg_read_scanlines"), 0) << "that call ran on the own codec";
    ExpectDecodes(jpeg);
    EXPECT_EQ(standIn->Calls("jpeg_read_scanlines"), kHeight) << "the next one on libjpeg-turbo";

    standIn->Fail("jpeg_write_scanlines", 10, kOutOfMemory);
    ExpectDecodes(ColourStream());
    ColourStream();
    // SetUp wrote 64 lines, the failing encode got to its 10th call, which is counted too, and the
    // last encode wrote 64 again: 138.
    EXPECT_EQ(standIn->Calls("jpeg_write_scanlines"), 2 * kHeight + 10);
}

TEST_F(ChosenErrors, OtherErrorsAtALaterStripFailTheCall)
{
    standIn->Fail("jpeg_read_scanlines", 20, kBadComponentId);
    KvResult d = Decode(kv, jpeg, KV_KIND_RGB24, 16);
    EXPECT_LT(d.message, 0);
    EXPECT_EQ(+d.ni.Jpeg.JPEGDecodeStartLine, 16);
    EXPECT_EQ(+d.ni.KVJPGImageId, 0);
}

// Failing calls of every kind leave no buffer behind: the library's own
// accounting comes back to nothing, and LeakSanitizer sees no leak in the
// sanitizer build.
TEST_F(BridgeLibrary, AThousandFailingCallsLeakNothing)
{
    StandIn standIn(KV_STAND_IN);
    Load(KV_STAND_IN, 1 | kLevelAccounting);
    Bytes jpeg = ColourStream();
    // The first third of the stream, filled up with zeros to the full length, keeps its start but
    // loses most of its coded data.
    Bytes damaged(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() / 3));
    damaged.resize(jpeg.size(), 0x00);
    Bytes garbage(4096, 0xA5);
    for (int i = 0; i < 250; ++i) {
        // The count starts anew with each Fail, so the error has to be armed again in every round.
        // Four failing calls in 250 rounds make the thousand.
        standIn.Fail("jpeg_read_scanlines", 20, kBadComponentId);
        EXPECT_LT(Decode(kv, jpeg, KV_KIND_RGB24, 16).message, 0);
        EXPECT_LT(Decode(kv, garbage, KV_KIND_RGBX32, 0).message, 0);
        NIDATA bad = EncodeRecord(kWidth, kHeight, KV_KIND_RGBX32);
        bad.InImage.BitsPerPixel = 24;  // does not match the kind
        EXPECT_LT(Encode(kv, pixels, bad).message, 0);
        standIn.Fail("jpeg_read_scanlines", 40, kBadStructSize);
        EXPECT_LT(Decode(kv, damaged, KV_KIND_XRGB32, 16).message, 0);
    }
    // Terminated by hand because the closing memory figures are wanted in the log before it is
    // read. The reset below then keeps TearDown from terminating a second time, and unloads the
    // copy before standIn closes its own handle.
    copy->TerminateLib();
    std::string log = copy->Log();
    EXPECT_THAT(log, HasSubstr("Out: Current memory usage: Internal=0, Total=0"));
    EXPECT_THAT(log, Not(HasSubstr("MemoryUsage->pPtr=")));
    copy.reset();
}

}  // namespace
