// Eight threads decoding and encoding at once through the exported
// functions, on libjpeg-turbo and on the own codec side by side.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "imagelib/base/JPGEngineSwitch.h"
#include "tests/imagelib/kv_calls.h"

namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 12;

TEST(JpegThreads, EightThreadsDecodeAndEncodeAtOnce)
{
    InitializeLib();
    // Without libjpeg-turbo loaded, the run would no longer exercise both codecs together, so the
    // test stops here.
    ASSERT_TRUE(jpgLibJPEGInUse());
    const KvFunctions kv{JpegDecoder, JpegEncoder, FreeMemory};
    const Bytes gray = Gradient(160, 120, 1);
    const Bytes colour = Gradient(96, 80, 3);
    const Bytes grayJpeg = Encode(kv, gray, EncodeRecord(160, 120, KV_KIND_GRAY8)).data;
    const Bytes colourJpeg = Encode(kv, colour, EncodeRecord(96, 80, KV_KIND_RGB24)).data;
    ASSERT_FALSE(grayJpeg.empty());
    ASSERT_FALSE(colourJpeg.empty());
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                // The kind alternates by round and by thread: in round 0 thread 0 takes gray and
                // thread 1 colour, in round 1 they swap.
                const bool isGray = (t + round) % 2 == 0;
                KvResult e = isGray ? Encode(kv, gray, EncodeRecord(160, 120, KV_KIND_GRAY8))
                                    : Encode(kv, colour, EncodeRecord(96, 80, KV_KIND_RGB24));
                // Strips are 16, 32 or 48 lines by thread; 120 gray lines in 48s take three calls
                // of 48, 48 and 24.
                KvResult d = Decode(kv, isGray ? grayJpeg : colourJpeg, isGray ? KV_KIND_GRAY8 : KV_KIND_RGBX32,
                                    16 * (1 + t % 3));
                const size_t expected = isGray ? 160u * 120 : 96u * 80 * 4;
                // Failures are only counted here and judged once after the join. The colour size
                // has 4 bytes a pixel since KV_KIND_RGBX32 adds one: 96 x 80 x 4 = 30720.
                if (e.message != 0 || e.data.empty() || d.message != 0 || d.data.size() != expected) ++failures;
            }
        });
    }
    // The threads hold references to the locals and use the library, so they must end before the
    // count is read and the library stopped.
    for (std::thread &thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    TerminateLib();
}

}  // namespace
