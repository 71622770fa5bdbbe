#include "driver/scan/job/PageEvent.h"

#include <unistd.h>

#include "driver/core/CScannerManagerScannerItem.h"

namespace {

constexpr useconds_t kPollMicroseconds = 100 * 1000;

}  // namespace

void PageEventClear(CScannerManagerScannerItem *item)
{
    item->blPageEventEnabled.store(0);
    item->blIOWaiting.store(0);
    item->blIOWoken.store(0);
    item->blIOEnded.store(0);
}

void PageEventEnable(CScannerManagerScannerItem *item) { item->blPageEventEnabled.store(1); }

void PageEventWait(CScannerManagerScannerItem *item)
{
    KqMutexLock lock(&item->mPageMutex);
    // A cancel lets only a thread go that waits already (it never waits for
    // one to get there): noted before the wait, the thread does not wait.
    if (item->blCancel.load() != 0) return;
    item->blIOWaiting.store(1);
    // The waker clears the flag under the mutex before it signals: only
    // that lets the thread go.
    while (item->blIOWaiting.load() != 0) WaitKqCondition(&item->cPageEvent, &item->mPageMutex);
    item->blIOWoken.store(1);
}

void PageEventEnded(CScannerManagerScannerItem *item) { item->blIOEnded.store(1); }

void PageEventWakeIfWaiting(CScannerManagerScannerItem *item)
{
    KqMutexLock lock(&item->mPageMutex);
    if (item->blIOWaiting.load() == 0) return;
    item->blIOWaiting.store(0);
    SignalKqCondition(&item->cPageEvent);
}

void PageEventWake(CScannerManagerScannerItem *item)
{
    if (item->blPageEventEnabled.load() == 0) return;
    while (item->blIOWaiting.load() == 0) {
        if (item->blIOEnded.load() != 0) return;
        usleep(kPollMicroseconds);
    }
    {
        KqMutexLock lock(&item->mPageMutex);
        item->blIOWaiting.store(0);
    }
    for (;;) {
        SignalKqCondition(&item->cPageEvent);
        LockKqMutex(&item->mPageMutex);
        if (item->blIOWoken.load() != 0 || item->blIOEnded.load() != 0) break;
        UnlockKqMutex(&item->mPageMutex);
        usleep(kPollMicroseconds);
    }
    item->blIOWoken.store(0);
    UnlockKqMutex(&item->mPageMutex);
}
