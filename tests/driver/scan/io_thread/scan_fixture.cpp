/*
 * Runs page scans through the driver's API against a simulated page source and gathers what the
 * callback receives. SetUp puts a wrapper around the read thread's body that signals when it ends;
 * ScanPage starts a scan, waits for that signal, stops the scan and returns the gathered page. The
 * callback, the wrapper and the test share gState under its mutex. OpenScanner has to run before a
 * scan, since it creates the page source and opens the scanner.
 */
#include "tests/driver/scan/io_thread/scan_fixture.h"

#include <chrono>
#include <thread>

#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/scan/read/APReadThread.h"

namespace {

// What the callback saw, filled on the read thread and read by the test
// after the read thread ended.
struct CallbackState {
    std::mutex mutex;
    std::condition_variable cond;
    DeliveredPage page;
    bool blReadThreadEnded = false;
    uint32_t dwCalls = 0;
    // Counted from 1 within a page; 0 matches no call, because dwCalls is raised before the
    // comparison. After ReturnAt(2, r) the first call returns 0 and the second returns r.
    uint32_t dwResultCall = 0;
    int iResult = 0;
    uint32_t dwSleepMs = 0;
};

CallbackState gState;

int OnBlock(unsigned int, unsigned int *, uint8_t *data, uint32_t size, long lines, long pixels, STATUSLIST *list)
{
    uint32_t sleepMs;
    int result = 0;
    {
        std::lock_guard<std::mutex> lock(gState.mutex);
        CallbackCall call;
        call.dwSize = size;
        call.lLines = lines;
        call.lPixels = pixels;
        // The list is byte-packed: each code is copied out before use.
        for (int i = 0; list != nullptr && i < 6; ++i) {
            const int64_t code = list->lCode[i];
            if (code == 0) break;
            call.codes.push_back(static_cast<long>(code));
        }
        // A call without data, or with size 0xFFFFFFFF, adds no bytes but is still recorded below
        // with its codes.
        if (data != nullptr && size != 0xFFFFFFFFu)
            gState.page.bytes.insert(gState.page.bytes.end(), data, data + size);
        gState.page.calls.push_back(call);
        if (++gState.dwCalls == gState.dwResultCall) result = gState.iResult;
        sleepMs = gState.dwSleepMs;
    }
    // Sleeps after the lock is released, so a slow callback does not hold up others that need
    // gState.
    if (sleepMs != 0) std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
    return result;
}

// The driver's read thread, and a word to the test when it is done.
void *ObservedReadThread(void *record)
{
    void *result = APReadThread(record);
    std::lock_guard<std::mutex> lock(gState.mutex);
    gState.blReadThreadEnded = true;
    gState.cond.notify_all();
    return result;
}

// A page whose read thread has not ended by then is a driver fault; the
// test fails instead of waiting for ever.
constexpr auto kPageGuard = std::chrono::seconds(60);

}  // namespace

bool DeliveredPage::AnyCallHas(long code) const
{
    for (const CallbackCall &c : calls)
        for (long k : c.codes)
            if (k == code) return true;
    return false;
}

void ScanApiBase::SetUp()
{
    JobApiBase::SetUp();
    // The seam is cleared before the table is copied, so an entry left there is not copied along.
    // The seam then points into this fixture, so bodies_ must outlive the threads started through
    // it.
    kq::seams::jobThreadBodies.store(nullptr);
    bodies_ = CurrentJobThreadBodies();
    bodies_.body[JobThread_APRead] = ObservedReadThread;
    kq::seams::jobThreadBodies.store(&bodies_);
}

void ScanApiBase::TearDown()
{
    // The page source leaves the model before the scanner goes, and the
    // driver stops before that.
    if (Item() != nullptr && Item()->blJobRunning) KQStopJob(0, &handle);
    KQTerminateDriver(0);
    pages_.reset();
    JobApiBase::TearDown();
    // gState outlives the fixture, so a result or delay set by one test would otherwise reach the
    // next.
    std::lock_guard<std::mutex> lock(gState.mutex);
    gState.page = {};
    gState.dwCalls = gState.dwResultCall = gState.dwSleepMs = 0;
    gState.iResult = 0;
}

void ScanApiBase::OpenScanner(const kqsim::SimulatedScannerSetup &setup, const SCANPARAMETER_UNION &request,
                              const kqsim::PageSourceSettings &settings, const Device_Features *features)
{
    Attach(setup, features);
    pages_ = std::make_unique<kqsim::PageSource>(Model(), settings);
    ASSERT_EQ(KQInitializeDriver(kControlWord), 0);
    Open();
    SetRequest(request);
    Model().ClearTranscript();
}

DeliveredPage ScanApiBase::ScanPage(unsigned long blockSize)
{
    {
        std::lock_guard<std::mutex> lock(gState.mutex);
        gState.page = {};
        // Cleared before the start, because the read thread may end before the wait begins; the
        // predicate then finds the flag already set. dwResultCall stays, so a ReturnAt made before
        // this call takes effect.
        gState.blReadThreadEnded = false;
        gState.dwCalls = 0;
    }
    const long start = KQStartScan(7, &handle, OnBlock, blockSize);
    if (start == 0) {
        std::unique_lock<std::mutex> lock(gState.mutex);
        const bool ended = gState.cond.wait_for(lock, kPageGuard, [] { return gState.blReadThreadEnded; });
        EXPECT_TRUE(ended) << "the page's read thread did not end";
    }
    const long stop = start == 0 ? KQStopScan(0, &handle, 0) : 0;
    std::lock_guard<std::mutex> lock(gState.mutex);
    DeliveredPage page = std::move(gState.page);
    gState.page = {};
    // ReturnAt holds for one page only, while the SlowCallback delay lasts until TearDown.
    gState.dwResultCall = 0;
    page.lStart = start;
    page.lStop = stop;
    return page;
}

std::vector<DeliveredPage> ScanApiBase::ScanBatch(unsigned long blockSize, uint32_t limit)
{
    std::vector<DeliveredPage> pages;
    while (pages.size() < limit) {
        pages.push_back(ScanPage(blockSize));
        const DeliveredPage &p = pages.back();
        // The page is stored before this test, so a failed start is the last entry, with its code
        // in lStart.
        if (p.lStart != 0 || Item()->blJobRunning == 0) break;
    }
    return pages;
}

void ScanApiBase::ReturnAt(uint32_t call, int result)
{
    std::lock_guard<std::mutex> lock(gState.mutex);
    gState.dwResultCall = call;
    gState.iResult = result;
}

void ScanApiBase::SlowCallback(uint32_t milliseconds)
{
    std::lock_guard<std::mutex> lock(gState.mutex);
    gState.dwSleepMs = milliseconds;
}

bool ScanApiBase::JobGoneAndUnitReleased() const { return NothingLeftOfTheJob() && !scanner->Model().IsReserved(); }

std::vector<uint8_t> ScanApiBase::Rendered(uint32_t page, kqsim::SheetSide side) const
{
    std::optional<kqsim::SideImage> image = pages_->Reference(page, side);
    return image ? image->bytes : std::vector<uint8_t>{};
}
