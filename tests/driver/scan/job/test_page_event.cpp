// The page event between a page-mode IO thread and the application side.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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

TEST_F(PageEventTest, WakerGivesUpWhenTheIOThreadHasEnded)
{
    PageEventEnable(&item);
    PageEventEnded(&item);
    PageEventWake(&item);  // returns instead of polling forever
    EXPECT_EQ(item.blIOWaiting.load(), 0);
}

TEST_F(PageEventTest, WakerDoesNothingBeforeTheEventIsEnabled)
{
    PageEventWake(&item);
    PageEventEnable(&item);
    PageEventClear(&item);
    EXPECT_EQ(item.blPageEventEnabled.load(), 0);
    PageEventWake(&item);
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
