// Real scans through the exported functions: the driver's own pipeline
// threads over a simulated scanner with sheets in its feeder. The callback
// keeps what each page delivered; a page is stopped once its read thread
// has delivered everything, as an application does after the last call.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

#include "driver/scan/job/JobThreads.h"
#include "sim/pages/page_source.h"
#include "tests/driver/api/job_fixture.h"

// One callback call: its size, lines, pixels and the codes of its list.
struct CallbackCall {
    uint32_t dwSize = 0;
    long lLines = 0;
    long lPixels = 0;
    std::vector<long> codes;
};

struct DeliveredPage {
    long lStart = 0;  // KQStartScan's result
    long lStop = 0;   // KQStopScan's result
    std::vector<uint8_t> bytes;
    std::vector<CallbackCall> calls;

    // The codes of the page's last call.
    std::vector<long> LastCodes() const { return calls.empty() ? std::vector<long>{} : calls.back().codes; }
    bool AnyCallHas(long code) const;
};

// The sheet (from 1) and side of page `index` (from 0) of a batch.
struct SheetPage {
    uint32_t dwSheet;
    kqsim::SheetSide side;
};
inline SheetPage PageOfBatch(uint32_t index, bool twoSided)
{
    if (!twoSided) return {index + 1, kqsim::SheetSide::Front};
    return {index / 2 + 1, index % 2 == 0 ? kqsim::SheetSide::Front : kqsim::SheetSide::Rear};
}

class ScanApiBase : public JobApiBase {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the driver over `setup` with a page source of `settings` and
    // opens the device; the request is stored.
    void OpenScanner(const kqsim::SimulatedScannerSetup &setup, const SCANPARAMETER_UNION &request,
                     const kqsim::PageSourceSettings &settings = {}, const Device_Features *features = nullptr);
    kqsim::PageSource &Pages() { return *pages_; }

    // One page: KQStartScan, the read thread's end, KQStopScan.
    DeliveredPage ScanPage(unsigned long blockSize = 0);
    // Pages until one ends the job (or fails), at most `limit`.
    std::vector<DeliveredPage> ScanBatch(unsigned long blockSize = 0, uint32_t limit = 64);

    // The callback returns `result` at its call number `call` (from 1) of
    // the next page; 0 otherwise.
    void ReturnAt(uint32_t call, int result);
    // The callback sleeps this long on every call (a slow application).
    void SlowCallback(uint32_t milliseconds);

    // No pipeline or read thread is left and the unit is released.
    bool JobGoneAndUnitReleased() const;

    // The bytes the device rendered for a side.
    std::vector<uint8_t> Rendered(uint32_t page, kqsim::SheetSide side) const;

private:
    std::unique_ptr<kqsim::PageSource> pages_;
    JobThreadBodies bodies_{};
};

class ScanApiTest : public ScanApiBase, public ::testing::WithParamInterface<FrontChoice> {
protected:
    void SetUp() override
    {
        SelectFront(GetParam());
        ScanApiBase::SetUp();
    }
};

// Scans over each front and each case of a table.
template <class Case>
class ScanCaseTest : public ScanApiBase, public ::testing::WithParamInterface<std::tuple<FrontChoice, Case>> {
protected:
    void SetUp() override
    {
        SelectFront(std::get<0>(this->GetParam()));
        ScanApiBase::SetUp();
    }
    const Case &TheCase() const { return std::get<1>(this->GetParam()); }
};
