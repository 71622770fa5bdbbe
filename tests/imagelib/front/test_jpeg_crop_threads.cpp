// The crop doors entered from several threads at once, each with its own
// record and so its own crop id, as the driver's JPEG threads enter them.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tests/imagelib/front/crop_door.h"

namespace {

// Six threads each push their own test page through RunDoor four times and measure the pixels
// against ExpectedCanvas. Every thread writes only its own index of two vectors sized beforehand,
// so no lock is needed, and the checks read them only after all threads have joined.
TEST(CropDoorThreads, PagesCroppedAtTheSameTimeComeOutEachAsItsOwn)
{
    InitializeLib();
    constexpr int kThreads = 6;
    std::vector<Bytes> pages;
    for (int t = 0; t < kThreads; ++t) pages.push_back(MakeTestImage(48, 300, t % 2 == 0 ? 1 : 3, 30u + t));
    std::vector<double> psnr(kThreads, 0.0);
    std::vector<long> messages(kThreads, -1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            DoorRequest r;
            r.width = 48;
            r.components = t % 2 == 0 ? 1 : 3;
            r.jpegOut = true;
            // The remainders spread the routes: threads 0 and 3 are compact, 1 and 4 take JPEG in,
            // 2 and 5 neither. With the odd and even component counts, no two threads send the
            // same settings.
            r.compact = t % 3 == 0;
            r.jpegIn = t % 3 == 1;
            r.quality = 0x1F;
            if (t == 5) {
                r.canvasWidth = 60;
                r.canvasHeight = 320;
            }
            for (int round = 0; round < 4; ++round) {
                const DoorPage page = RunDoor(pages[t], Strips(300, 48), r);
                messages[t] = page.message;
                // The message is stored first, so a failing round survives the early return.
                if (page.message != 0) return;
                int w = 0, h = 0;
                const Bytes expected = ExpectedCanvas(pages[t], 48, 300, r, &w, &h);
                const Bytes got = DoorPixels(page, r);
                psnr[t] = got.size() == expected.size() ? Psnr(got, expected) : 0.0;
            }
        });
    for (std::thread &t : threads) t.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(messages[t], 0) << "thread " << t;
        EXPECT_GT(psnr[t], 29.0) << "thread " << t;
    }
    TerminateLib();
}

}  // namespace
