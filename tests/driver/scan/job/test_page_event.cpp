// The page event between a page-mode IO thread and the application side.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "driver/scan/job/PageEvent.h"
#include "tests/driver/scan/job_record.h"

namespace {

using namespace std::chrono_literals;

class PageEventTest : public JobRecordTest {
protected:
    // The IO side: waits for `sheets` wake-ups, counting each in `passed`.
    std::thread IOThread(int sheets)
    {
        PageEventEnable(&item);
        return std::thread([this, sheets] {
            for (int i = 0; i < sheets; ++i) {
                PageEventWait(&item);
                ++passed;
            }
        });
    }
    void UntilWaiting()
    {
        while (item.blIOWaiting.load() == 0) std::this_thread::sleep_for(1ms);
    }
    std::atomic<int> passed{0};
};

TEST_F(PageEventTest, EachWakeLetsOneSheetGo)
{
    std::thread io = IOThread(5);
    for (int sheet = 1; sheet <= 5; ++sheet) {
        PageEventWake(&item);
        // Woken and past the wait before the waker returns.
        while (passed.load() < sheet) std::this_thread::sleep_for(1ms);
        EXPECT_EQ(item.blIOWoken.load(), 0);
    }
    io.join();
    EXPECT_EQ(passed.load(), 5);
}

TEST_F(PageEventTest, SpuriousWakeUpStartsNoSheet)
{
    std::thread io = IOThread(1);
    UntilWaiting();
    for (int i = 0; i < 20; ++i) {
        KqMutexLock lock(&item.mPageMutex);
        BroadcastKqCondition(&item.cPageEvent);
    }
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(passed.load(), 0);
    EXPECT_EQ(item.blIOWaiting.load(), 1);
    PageEventWake(&item);
    io.join();
    EXPECT_EQ(passed.load(), 1);
}

TEST_F(PageEventTest, WakerGivesUpWhenTheIOThreadEndsInsteadOfWaiting)
{
    PageEventEnable(&item);
    // The waker polls for an IO thread that never reaches its wait.
    std::future<void> waker = std::async(std::launch::async, [this] { PageEventWake(&item); });
    std::this_thread::sleep_for(150ms);
    PageEventEnded(&item);
    if (waker.wait_for(10s) != std::future_status::ready) {
        ADD_FAILURE() << "the waker polls for ever";
        std::_Exit(1);
    }
    EXPECT_EQ(item.blIOWoken.load(), 0);
}

TEST_F(PageEventTest, WakerDoesNothingBeforeTheEventIsEnabled)
{
    // An IO thread in its wait, while the event is not enabled yet.
    std::thread io([this] {
        PageEventWait(&item);
        ++passed;
    });
    UntilWaiting();
    PageEventWake(&item);
    // A waker that let it go would have cleared the flag before returning.
    EXPECT_EQ(item.blIOWaiting.load(), 1);
    EXPECT_EQ(passed.load(), 0);
    PageEventEnable(&item);
    PageEventWake(&item);
    io.join();
    EXPECT_EQ(passed.load(), 1);
}

TEST_F(PageEventTest, ClearResetsTheFourBytes)
{
    item.blPageEventEnabled.store(1);
    item.blIOWaiting.store(1);
    item.blIOWoken.store(1);
    item.blIOEnded.store(1);
    PageEventClear(&item);
    EXPECT_EQ(item.blPageEventEnabled.load(), 0);
    EXPECT_EQ(item.blIOWaiting.load(), 0);
    EXPECT_EQ(item.blIOWoken.load(), 0);
    EXPECT_EQ(item.blIOEnded.load(), 0);
}

TEST_F(PageEventTest, WakerWaitsForAnIOThreadThatIsNotWaitingYet)
{
    PageEventEnable(&item);
    std::thread waker([this] { PageEventWake(&item); });
    std::this_thread::sleep_for(150ms);
    std::thread io([this] {
        PageEventWait(&item);
        ++passed;
    });
    waker.join();
    io.join();
    EXPECT_EQ(passed.load(), 1);
}

}  // namespace
