/*
 * One-shot countdowns let a test choose which later call of an operation fails or waits. A Fail or
 * Hold function arms a countdown, and the matching Next function uses up one count per call
 * through CountDown. The public atomics are plain overrides that tests set directly.
 */
#include "driver/core/test_seams.h"

#include "driver/io/tcp/BXClient_DirectLink.h"

namespace kq::seams {

namespace {
std::atomic<int> allocationCountdown{0};
std::atomic<int> stageBufferCountdown{0};
std::atomic<int> cropFeedCountdown{0};
std::atomic<int> cropFetchCountdown{0};
std::atomic<int> cropHoldCountdown{0};
std::atomic<int> cropHoldMs{0};
std::atomic<bool> cropHoldReached{false};

// The compare-exchange gives each count to one thread, so a single call sees the step from 1 to 0.
// Armed with 3, the calls return false, false, true, then false until armed again.
bool CountDown(std::atomic<int> &countdown)
{
    int current = countdown.load(std::memory_order_relaxed);
    while (current > 0) {
        if (countdown.compare_exchange_weak(current, current - 1)) return current == 1;
    }
    return false;
}

}  // namespace

std::atomic<long> bridgeStartFailure{0};
std::atomic<const KqTransportRow *> transportTable{nullptr};
std::atomic<const CDeviceDescription *> deviceConfigurationTable{nullptr};
std::atomic<int> disconnectPauseMs{CBXClient_DIRECTLINK::kDisconnectPauseMs};
std::atomic<const SysvChannelNames *> sysvChannelNames{nullptr};
std::atomic<int> sysvReplySeconds{0};
std::atomic<long long> fixedLocalTime{0};
std::atomic<bool> zeroWholeReadRest{false};

void FailNthAllocation(int n) { allocationCountdown.store(n); }

bool NextAllocationFails() { return CountDown(allocationCountdown); }

void FailNthStageBuffer(int n) { stageBufferCountdown.store(n); }

bool NextStageBufferFails() { return CountDown(stageBufferCountdown); }

void FailNthCropFeed(int n) { cropFeedCountdown.store(n); }

void FailNthCropFetch(int n) { cropFetchCountdown.store(n); }

bool NextCropFeedFails() { return CountDown(cropFeedCountdown); }

bool NextCropFetchFails() { return CountDown(cropFetchCountdown); }

void HoldNthCropFeed(int n, int ms)
{
    cropHoldReached.store(false);
    cropHoldMs.store(ms);
    // Stored last, so that a feed using up the final count finds the matching wait and a cleared
    // reached flag.
    cropHoldCountdown.store(n);
}

bool CropFeedHoldReached() { return cropHoldReached.load(); }

int NextCropFeedHoldMs()
{
    if (!CountDown(cropHoldCountdown)) return 0;
    cropHoldReached.store(true);
    return cropHoldMs.load();
}

}  // namespace kq::seams
