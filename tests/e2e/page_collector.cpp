/*
 * Gathers what the driver's callback delivers into one page record and lets another thread wait
 * for that record to end. The static callback finds the live collector through a process-wide
 * pointer and hands over to OnCall, which stores the call, asks the reply for a result and wakes
 * the waiters. A test calls BeginPage before it starts a scan, then a wait, then TakePage. One
 * mutex guards the page, the call count, the reply and the message list.
 */
#include "tests/e2e/page_collector.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <sstream>

namespace {

// Callback is static and has no object of its own, so it finds one here. One collector can be live
// at a time: a newer one takes the pointer over, and a destructor clears it.
std::atomic<PageCollector *> gCollector{nullptr};

}  // namespace

bool CallbackCall::Has(long code) const { return std::find(codes.begin(), codes.end(), code) != codes.end(); }

bool CallbackCall::HasEndMark() const
{
    return Has(KQ_ERR_END_OF_PAGE) || Has(KQ_ERR_END_OF_FILE) || Has(KQ_ERR_EOS_MARK);
}

bool CallbackCall::IsLastOfPage(const std::vector<long> &messages) const
{
    if (dwSize == 0xFFFFFFFFu || HasEndMark()) return true;
    // A read status ends the page's calls; a message comes with the page's
    // data and lets it go on.
    for (long code : codes)
        if (std::find(messages.begin(), messages.end(), code) == messages.end()) return true;
    return false;
}

std::ostream &operator<<(std::ostream &os, const CallbackCall &call)
{
    os << "size " << static_cast<long>(call.dwSize == 0xFFFFFFFFu ? -1 : static_cast<long>(call.dwSize)) << " lines "
       << call.lLines << " pixels " << call.lPixels << " codes";
    for (long code : call.codes) os << ' ' << code;
    return os;
}

std::string DescribeCalls(const std::vector<CallbackCall> &calls)
{
    std::ostringstream os;
    for (const CallbackCall &call : calls) os << call << '\n';
    return os.str();
}

PageCollector::PageCollector() { gCollector.store(this); }

PageCollector::~PageCollector() { gCollector.store(nullptr); }

void PageCollector::SetReply(Reply reply)
{
    std::lock_guard<std::mutex> lock(mutex_);
    reply_ = std::move(reply);
}

void PageCollector::SetMessages(std::vector<long> codes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    messages_ = std::move(codes);
}

void PageCollector::BeginPage()
{
    std::lock_guard<std::mutex> lock(mutex_);
    page_ = {};
}

bool PageCollector::WaitForPageEnd(int seconds)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(seconds), [this] { return page_.blEnded; });
}

bool PageCollector::WaitForFirstCall(int seconds)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(seconds), [this] { return !page_.calls.empty(); });
}

ScannedPage PageCollector::TakePage()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The move empties the vectors but blEnded keeps its value, so BeginPage has to run before the
    // next WaitForPageEnd, which would otherwise return at once.
    return std::move(page_);
}

size_t PageCollector::CallsSoFar()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

int PageCollector::Callback(unsigned int, unsigned int *, uint8_t *data, uint32_t size, long lines, long pixels,
                            STATUSLIST *status)
{
    PageCollector *collector = gCollector.load();
    return collector != nullptr ? collector->OnCall(data, size, lines, pixels, status) : 2;
}

int PageCollector::OnCall(uint8_t *data, uint32_t size, long lines, long pixels, const STATUSLIST *status)
{
    CallbackCall call;
    call.dwSize = size;
    call.lLines = lines;
    call.lPixels = pixels;
    for (int i = 0; status != nullptr && i < 6; ++i)
        if (status->lCode[i] != 0) call.codes.push_back(static_cast<long>(status->lCode[i]));

    std::unique_lock<std::mutex> lock(mutex_);
    const size_t index = page_.calls.size();
    // The size of an error-only call is a marker, not a length, and must not reach the insert.
    if (size != 0xFFFFFFFFu && data != nullptr) page_.data.insert(page_.data.end(), data, data + size);
    page_.calls.push_back(call);
    ++calls_;
    Reply reply = reply_;
    // The reply runs unlocked on a copy, so it may block or call the collector's own methods
    // without a deadlock.
    lock.unlock();
    const int result = reply ? reply(call, index) : 0;
    lock.lock();
    // A non-zero result also ends the page, so the waiter need not run into its timeout.
    if (call.IsLastOfPage(messages_) || result != 0) page_.blEnded = true;
    changed_.notify_all();
    return result;
}
