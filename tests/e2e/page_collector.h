// What the application's callback received, page by page: the data of every
// call, its sizes and codes, and when a page had its last call. The driver
// calls back on its own thread; the test thread waits for the page's end.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "kqdriver.h"

struct CallbackCall {
    uint32_t dwSize = 0;  // 0xFFFFFFFF on an error-only call
    long lLines = 0;
    long lPixels = 0;
    std::vector<long> codes;  // the non-zero entries of the status list

    bool Has(long code) const;
    bool HasEndMark() const;
    // No call of the page follows this one: it carries an end mark, or a
    // code that is not one of the job's messages (a read status).
    bool IsLastOfPage(const std::vector<long> &messages) const;
};
// "size 16384 lines 51 pixels 320 codes -2022"
std::ostream &operator<<(std::ostream &os, const CallbackCall &call);
// Every call of a page, one a line.
std::string DescribeCalls(const std::vector<CallbackCall> &calls);

struct ScannedPage {
    std::vector<uint8_t> data;
    std::vector<CallbackCall> calls;
    bool blEnded = false;  // its last call came, or the callback stopped it
    long lStopResult = 0;  // of the KQStopScan that ended it
};

class PageCollector {
public:
    // Decides the callback's result from the call and its index in the page.
    using Reply = std::function<int(const CallbackCall &call, size_t index)>;

    PageCollector();
    ~PageCollector();
    PageCollector(const PageCollector &) = delete;
    PageCollector &operator=(const PageCollector &) = delete;

    void SetReply(Reply reply);
    // The codes the job reports as messages, which let a page go on (a
    // multi-feed unless told otherwise).
    void SetMessages(std::vector<long> codes);
    // Starts collecting a new page.
    void BeginPage();
    // Waits until the page had its last call; false when none came in time.
    bool WaitForPageEnd(int seconds = 60);
    // Waits for the page's first call.
    bool WaitForFirstCall(int seconds = 60);
    // The page collected since BeginPage (call once it ended).
    ScannedPage TakePage();
    // Every call the callback had, over all pages.
    size_t CallsSoFar();

    // The callback handed to KQStartScan.
    static int Callback(unsigned int context, unsigned int *device, uint8_t *data, uint32_t size, long lines,
                        long pixels, STATUSLIST *status);

private:
    int OnCall(uint8_t *data, uint32_t size, long lines, long pixels, const STATUSLIST *status);

    std::mutex mutex_;
    std::condition_variable changed_;
    ScannedPage page_;
    size_t calls_ = 0;
    Reply reply_;
    std::vector<long> messages_{KQ_ERR_MULTIFEED};
};
