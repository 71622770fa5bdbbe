// 32 pages held at once by 8 threads: no crop id is given twice, a 33rd page
// is refused, and every page comes out as it went in.
#include <gtest/gtest.h>

#include <barrier>
#include <mutex>
#include <set>
#include <thread>

#include "tests/imagelib/crop/crop_fixture.h"

namespace {

// Eight threads take four crop pages each, which uses up all 32 ids, then fill and fetch them at
// the same time. Two barriers order this against the main thread: at the first all ids are held,
// and until the second the workers keep them while the main thread checks the ids and is refused
// one more. The id set and the failure count are shared under one mutex; workers only count
// failures, and the main thread asserts.
constexpr int kThreads = 8, kPagesPerThread = 4, kWidth = 48, kStrips = 3, kStripLines = 32;

TEST(CropThreads, ThirtyTwoPagesAtOnceFromEightThreadsEachComeOutAsTheyWentIn)
{
    InitializeLib();
    // Each page its own picture: raw pages come out byte for byte, JPEG
    // pages decode as their strips do.
    std::vector<Bytes> pixels;
    std::vector<std::vector<Bytes>> strips;
    StripSpec spec;
    spec.width = kWidth;
    for (int p = 0; p < kThreads * kPagesPerThread; ++p) {
        pixels.push_back(MakeTestImage(kWidth, kStrips * kStripLines, 1, static_cast<unsigned>(p + 1)));
        strips.push_back(EncodeStrips(pixels.back(), std::vector<int>(kStrips, kStripLines), spec));
    }
    // The extra party is the main thread, which arrives at both barriers as well.
    std::barrier allHeld(kThreads + 1), refusalTried(kThreads + 1);
    std::mutex m;
    std::set<int> ids;
    int failures = 0;
    auto worker = [&](int t) {
        std::vector<std::unique_ptr<CropPage>> pages;
        for (int k = 0; k < kPagesPerThread; ++k) pages.push_back(std::make_unique<CropPage>());
        {
            std::lock_guard<std::mutex> lock(m);
            for (auto &page : pages) {
                if (page->assigned.message != 0) ++failures;
                ids.insert(page->id);
            }
        }
        allHeld.arrive_and_wait();
        refusalTried.arrive_and_wait();
        // Strips of the four pages interleaved, then each page fetched.
        for (int s = 0; s < kStrips; ++s) {
            for (int k = 0; k < kPagesPerThread; ++k) {
                // Numbers the pages 0 to 31 across all threads, so each thread reads its own
                // pictures, which need no lock since nobody writes them any more.
                const int p = t * kPagesPerThread + k;
                // Even pages take raw lines and odd ones JPEG strips, so each thread has both
                // kinds in progress at once; the fetch below follows the same split.
                CropCall c = (k % 2 == 0) ? pages[k]->AddRaw(pixels[p].data() + s * kStripLines * kWidth, kWidth,
                                                             kStripLines, 8, 0, kWidth, 300, 0, 0, 0)
                                          : pages[k]->AddJpeg(strips[p][s]);
                if (c.message != 0) {
                    std::lock_guard<std::mutex> lock(m);
                    ++failures;
                }
            }
        }
        for (int k = 0; k < kPagesPerThread; ++k) {
            const int p = t * kPagesPerThread + k;
            CropCall last;
            const std::vector<Bytes> out = pages[k]->Fetch(k % 2 != 0, &last);
            const bool same = k % 2 == 0 ? (out.size() == 1 && out[0] == pixels[p])
                                         : DecodeEach(out, false) == DecodeEach(strips[p], false);
            if (!same || last.message != 0 || last.status != 0) {
                std::lock_guard<std::mutex> lock(m);
                ++failures;
            }
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(worker, t);
    allHeld.arrive_and_wait();
    {
        std::lock_guard<std::mutex> lock(m);
        EXPECT_EQ(ids.size(), 32u) << "no id given twice";
        EXPECT_EQ(*ids.begin(), 1);
        EXPECT_EQ(*ids.rbegin(), 32);
    }
    uchar extra = 0;
    long status = 0;
    EXPECT_EQ(jpgKVAssignedImageId(&extra, &status), KVMsg_Failed);
    EXPECT_EQ(status, KVStatus_IllegalId);
    EXPECT_EQ(extra, 0);
    // Lets the workers go on. Arriving earlier would let them finish and release ids before the
    // extra request was made.
    refusalTried.arrive_and_wait();
    for (auto &t : threads) t.join();
    EXPECT_EQ(failures, 0);
    // Has to follow the joins: the workers' pages are released when their threads end, and that
    // needs the library.
    TerminateLib();
}

}  // namespace
