// The state of one page of the application read thread: what the page
// still owes the application, what was delivered, and how the blocks are
// handed over. Internal to the read thread's files.
#pragma once

#include <cstdint>
#include <vector>

#include "driver/scan/read/ReadSide.h"
#include "kqdriver.h"

struct CScannerManagerScannerItem;

struct ApReadPage {
    CScannerManagerScannerItem *item = nullptr;
    SCANPARAMETER_UNION ap{};
    SCANPARAMETER_UNION dev{};
    bool blUseJFIFWriter = true;
    bool blSizeChanging = false;  // the device's processing may change the image size
    bool blWholePage = false;     // no block size: the page in one read
    bool blCompressed = false;    // the application mode is a compressed one
    bool blJpegStream = false;    // device JPEG strips joined into one JFIF stream
    bool blJbig = false;
    bool blUnbounded = false;  // no line count: the page ends at its end mark only

    uint64_t qwRemaining = 0;  // R: bytes the page still owes (raw data)
    uint32_t dwReadSize = 0;
    uint64_t qwPageBytes = 0;  // delivered so far
    uint64_t qwPageLines = 0;
    bool blEndSeen = false;  // an end mark came in an earlier read
    bool blEOSSeen = false;
    bool blPageDone = false;  // the page's last call was made
    bool blStop = false;
    bool blStatusPending = false;
    bool blWriterFailed = false;
    uint64_t qwJbigDelivered = 0;   // JBIG bytes handed over so far (where the header lies)
    long lKeptMessage = 0;          // a message of a compressed page, reported again at its end
    std::vector<uint8_t> jfifHead;  // the page's first reads, gathered until they hold its header
};

// What one read hands to the callback.
struct ApDelivery {
    uint32_t dwSize = 0;
    long lLines = -1;
    long lPixels = -1;
    int blEOP = 0;
    int blEOF = 0;
    int blEOS = 0;
};

// Counts a read's bytes and lines and decides what ends the page (the
// accounting of fixed-size and unknown-size pages).
ApDelivery AccountRead(ApReadPage &page, READSCAN_PARAM &read);

// Calls the callback with the logs around it; the result of the call.
int CallApplication(ApReadPage &page, uint8_t *data, uint32_t size, long lines, long pixels, STATUSLIST *list,
                    const ApDelivery *flags, long status, long message);
// A call that carries only a status; the status also becomes the last
// status when none is kept.
int ErrorOnlyCall(ApReadPage &page, long status);
// Acts on a callback result: 1 ends the page, 2 also cancels the job.
void TakeCallbackResult(ApReadPage &page, int result);

// Device JPEG joined into one JFIF stream: appends the read and, at the
// page's end, finishes the stream and delivers it.
void DeliverJfif(ApReadPage &page, READSCAN_PARAM &read, const ApDelivery &d, long status, long message);
