// The device's IO lock as the application holds it: its calls go on while
// another thread's wait until it lets go, it nests with the driver's own
// brackets and jobs, and the end of the device's use or of the driver lets
// it go.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "driver/io/IoObject.h"
#include "tests/driver/api/job_fixture.h"

using ::testing::ElementsAre;
using namespace kqsim;

namespace {

// Waits (yielding, no sleep) until `done` holds, for 10 s at most.
bool Eventually(const std::function<bool()> &done)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::yield();
    }
    return true;
}

class IoLockTest : public JobApiTest {
protected:
    IoObject &Io() { return *Item()->pIoObject; }
    // Runs KQDeviceStatus on a second thread and waits until it waits for the lock.
    void StatusOnAnotherThread()
    {
        other_ = std::thread([this] {
            otherResult_.store(KQDeviceStatus(0, &handle));
            otherDone_.store(true);
        });
        ASSERT_TRUE(Eventually([this] { return Io().IoLockWaiters() == 1; })) << "the second thread never waited";
    }
    void JoinOther()
    {
        if (other_.joinable()) other_.join();
    }
    void TearDown() override
    {
        JoinOther();
        JobApiTest::TearDown();
    }

    std::thread other_;
    std::atomic<bool> otherDone_{false};
    std::atomic<long> otherResult_{1};
};

}  // namespace

TEST_P(IoLockTest, AnotherThreadWaitsUntilTheHolderLetsGo)
{
    StartOpen();
    ASSERT_EQ(KQIOLock(0, &handle), 0);
    EXPECT_EQ(KQDeviceStatus(0, &handle), 0);
    StatusOnAnotherThread();
    // The holder's calls go on while the other waits.
    EXPECT_EQ(KQDeviceStatus(0, &handle), 0);
    EXPECT_FALSE(otherDone_.load());
    EXPECT_THAT(Commands(), ElementsAre("sense 1", "sense 1"));
    EXPECT_EQ(KQIOUnlock(0, &handle), 0);
    JoinOther();
    EXPECT_EQ(otherResult_.load(), 0);
    EXPECT_THAT(Commands(), ElementsAre("sense 1", "sense 1", "sense 1"));
    EXPECT_EQ(Io().IoLockHolds(), 0u);
}

TEST_P(IoLockTest, HoldsNestAndAnUnlockWithoutAHoldChangesNothing)
{
    StartOpen();
    EXPECT_EQ(KQIOUnlock(0, &handle), 0);
    ASSERT_EQ(KQIOLock(0, &handle), 0);
    ASSERT_EQ(KQIOLock(0, &handle), 0);
    EXPECT_EQ(Io().IoLockHolds(), 2u);
    EXPECT_EQ(KQIOUnlock(0, &handle), 0);
    EXPECT_EQ(Io().IoLockHolds(), 1u);
    StatusOnAnotherThread();
    EXPECT_EQ(KQIOUnlock(0, &handle), 0);
    JoinOther();
    EXPECT_EQ(otherResult_.load(), 0);
}

TEST_P(IoLockTest, TheEndOfTheDevicesUseLetsAHoldGo)
{
    StartOpen();
    ASSERT_EQ(KQIOLock(0, &handle), 0);
    StatusOnAnotherThread();
    EXPECT_EQ(KQTerminateDevice(0, &handle), 0);
    JoinOther();
    EXPECT_EQ(otherResult_.load(), 0);
    EXPECT_EQ(Io().IoLockHolds(), 0u);
}

// A job started and ended under the application's hold, on its thread: the
// job's own brackets nest in the hold.
TEST_P(IoLockTest, AJobRunsUnderTheHoldersLock)
{
    StartOpen(CapableDevice());
    SetRequest(SmallRequest());
    RunStandInThreads({{ReleaseUnitPacket(0, true)}, false});
    ASSERT_EQ(KQIOLock(0, &handle), 0);
    EXPECT_EQ(StartScan(), 0);
    EXPECT_EQ(KQStopScan(0, &handle, 0), 0);
    EXPECT_TRUE(NothingLeftOfTheJob());
    EXPECT_EQ(Io().IoLockHolds(), 1u);
    EXPECT_EQ(KQIOUnlock(0, &handle), 0);
    EXPECT_EQ(Commands().back(), "op E7");
}

// A hold another thread left while a job runs: the driver's stop ends the
// hold before it ends the job, whose closing commands take the lock.
TEST_P(IoLockTest, TheDriversStopEndsAHoldLeftWhileAJobRuns)
{
    StartOpen(CapableDevice());
    SetRequest(SmallRequest());
    RunStandInThreads({{ReleaseUnitPacket(0, true)}, true});
    EXPECT_EQ(StartScan(), 0);
    std::thread holder([this] { EXPECT_EQ(KQIOLock(0, &handle), 0); });
    holder.join();
    EXPECT_EQ(Io().IoLockHolds(), 1u);
    EXPECT_EQ(KQTerminateDriver(0), 0);
    EXPECT_FALSE(Model().IsReserved());
    handle = 0;
}

INSTANTIATE_TEST_SUITE_P(Fronts, IoLockTest, KQ_FRONTS, FrontName());
