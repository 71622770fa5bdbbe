// Every allocation of the codec failing in turn: each operation reports
// JPGMsg_LowMemory (or gets by), releases its id and leaks nothing (the
// sanitizer build checks leaks).
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "imagelib/base/KVDebugLog.h"
#include "imagelib/base/KVMemory.h"
#include "tests/imagelib/own_codec.h"
#include "tests/support/temp_dir.h"

namespace {

// The allocation countdown and the ids are shared by the whole process. Teardown disarms the
// countdown with -1 before it releases the ids, so that neither the release nor a later test runs
// with a failure still pending.
class LowMemory : public ::testing::Test {
protected:
    void TearDown() override
    {
        KVTestFailAllocationAfter(-1);
        ReleaseAllIds();
    }
};

// The point of failure moves one allocation further each round, starting with the very first. The
// scan ends at the first decode that succeeds, whose pixels must equal those of an undisturbed
// run; 200 rounds is the limit for getting there.
TEST_F(LowMemory, DecoderFailsCleanlyAtEveryAllocation)
{
    RefEncodeOptions o;
    o.components = 3;
    o.lumaH = 2;
    o.lumaV = 2;
    o.restartMCUs = 3;
    Bytes jpeg = RefEncode(MakeTestImage(40, 40, 3), 40, 40, o);
    // The reference is decoded before any failure is armed, with the same arguments as in the
    // loop.
    const Bytes expected = OwnDecode(jpeg, 24, 1, 16).pixels;
    bool sawFailure = false;
    for (long n = 0; n < 200; ++n) {
        KVTestFailAllocationAfter(n);
        OwnDecoded d = OwnDecode(jpeg, 24, 1, 16);
        KVTestFailAllocationAfter(-1);
        if (d.result == JPGMsg_Ok) {
            EXPECT_EQ(d.pixels, expected) << n;
            if (n > 0 && !sawFailure) ADD_FAILURE() << "no allocation failed";
            return;
        }
        sawFailure = true;
        EXPECT_EQ(d.result, JPGMsg_LowMemory) << "allocation " << n;
        // Each round starts with no id held, so the decode works under id 1. A record still found
        // there would mean that the failed call kept its id.
        EXPECT_EQ(jpgRecordOfId(1), nullptr) << "the id is released, allocation " << n;
    }
    ADD_FAILURE() << "still failing after 200 allocations";
}

TEST_F(LowMemory, EncoderFailsCleanlyAtEveryAllocation)
{
    Bytes image = MakeTestImage(48, 600, 1);
    OwnEncodeOptions o;
    // 600 lines in strips of 128 make four full strips and a last one of 88, so the scan also
    // covers failures after the first strip.
    o.stripLines = 128;
    const Bytes expected = OwnEncode(image, 48, 600, 48, o);
    // An empty reference would match an empty result in the loop and hide a broken encoder.
    ASSERT_FALSE(expected.empty());
    for (long n = 0; n < 200; ++n) {
        KVTestFailAllocationAfter(n);
        JPGMsg result = JPGMsg_Ok;
        Bytes jpeg = OwnEncode(image, 48, 600, 48, o, &result);
        KVTestFailAllocationAfter(-1);
        if (result == JPGMsg_Ok) {
            EXPECT_EQ(jpeg, expected) << n;
            return;
        }
        EXPECT_EQ(result, JPGMsg_LowMemory) << "allocation " << n;
        EXPECT_EQ(jpgRecordOfId(1), nullptr) << "the id is released, allocation " << n;
    }
    ADD_FAILURE() << "still failing after 200 allocations";
}

TEST_F(LowMemory, ExifWriterInPlaceNeedsItsCopy)
{
    OwnEncodeOptions o;
    Bytes stream = OwnEncode(MakeTestImage(16, 16, 1), 16, 16, 16, o);
    Bytes buffer = stream;
    // The room for the largest segment is added up front, so a full buffer cannot be the reason
    // for the refusal. Source and destination are the same memory, and it is the copy this calls
    // for that fails.
    buffer.resize(stream.size() + JPGExifSegmentMaxSize);
    EXIFImageInfo info{};
    u64 size = 0;
    KVTestFailAllocationAfter(0);
    EXPECT_EQ(KVJPGWriteEXIFImageInfo(&info, buffer.data(), stream.size(), buffer.data(), buffer.size(), &size),
              JPGMsg_LowMemory);
}

// A failed allocation of the encoder is logged with the id of the image it
// was for, wherever in the encoder it failed.
TEST_F(LowMemory, EncoderAllocationFailuresNameTheImageId)
{
    Bytes image = MakeTestImage(40, 40, 3);
    OwnEncodeOptions o;
    o.bitsPerPixel = 24;
    o.channelSeq = 1;
    TempDir dir;
    DebugVarInitilize(1, dir.path().c_str());
    for (long n = 0; n < 200; ++n) {
        KVTestFailAllocationAfter(n);
        JPGMsg result = JPGMsg_Ok;
        OwnEncode(image, 40, 40, 120, o, &result);
        KVTestFailAllocationAfter(-1);
        if (result == JPGMsg_Ok) break;
    }
    // Logging is a process-wide switch, so it goes off before the file is read and before the
    // temporary directory goes out of scope. All rounds wrote to the same log.
    nDebugLevel.store(0);
    std::istringstream log(dir.Read("KVJPGDebugLog.Log"));
    int sized = 0;
    for (std::string line; std::getline(log, line);) {
        if (line.find(", Allocate size: ") == std::string::npos) continue;
        ++sized;
        EXPECT_NE(line.find("Error!!ID=1, MSGOut: -9, Allocate size: "), std::string::npos) << line;
    }
    // The check inside the loop also holds when no line matches, so a minimum count is needed to
    // show that failures were really logged.
    EXPECT_GE(sized, 2) << "the tables and the MCU-row buffer";
}

// The decoder's scratch for a colour strip is asked for once the image has
// its id; a failure names it.
TEST_F(LowMemory, DecoderStripScratchFailureNamesTheImageId)
{
    Bytes jpeg = RefEncode(MakeTestImage(40, 40, 3), 40, 40, RefEncodeOptions{3, 2, 2});
    TempDir dir;
    DebugVarInitilize(1, dir.path().c_str());
    for (long n = 0; n < 200; ++n) {
        KVTestFailAllocationAfter(n);
        OwnDecoded d = OwnDecode(jpeg, 24, 1);
        KVTestFailAllocationAfter(-1);
        if (d.result == JPGMsg_Ok) break;
    }
    nDebugLevel.store(0);
    const std::string log = dir.Read("KVJPGDebugLog.Log");
    // Both checks are needed: the first rules out any failure logged without an id, the second
    // proves that at least one was logged with it.
    EXPECT_EQ(log.find("Error!!MSGOut: -9, Allocate size: "), std::string::npos) << log;
    EXPECT_NE(log.find("Error!!ID=1, MSGOut: -9, Allocate size: "), std::string::npos) << log;
}

}  // namespace
