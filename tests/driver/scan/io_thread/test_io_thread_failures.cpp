// The IO thread's failure paths through the exported functions: a device
// step that fails in the preparation or at a page start closes the job
// with the step's code, and every side's pipe drains.
#include <gtest/gtest.h>

#include "driver/core/test_seams.h"
#include "sim/calibration_service.h"
#include "sim/command_block.h"
#include "tests/driver/scan/io_thread/scan_fixture.h"

using namespace kqsim;

namespace {

struct StageFailure {
    const char *name;
    uint8_t bDuplexMode;  // for two-sided cases
    uint16_t wMethod;
    std::vector<Fault> faults;
    std::vector<long> stops;  // each page's KQStopScan
    const char *logLine;
};

Fault Pass(FaultTrigger t) { return {t, FaultAction::Pause(0)}; }

const StageFailure kStageFailures[] = {
    // The gamma tables go out before the first page: stage 0.
    {"GammaSendBeforeTheFirstPage",
     0,
     1,
     {{FaultTrigger::OnSend(0x81), FaultAction::Report(PaperJam())}},
     {KQ_ERR_PAPER_JAM},
     "IOTHREAD: Get Exception stage 0"},
    // The window again before the second sheet: stage 1.
    {"WindowBeforeTheSecondSheet",
     0,
     1,
     {Pass(FaultTrigger::OnCommand(kOpSetWindow)),
      {FaultTrigger::OnCommand(kOpSetWindow), FaultAction::Report(CoverOpen())}},
     {0, KQ_ERR_ADF_COVER_OPEN},
     "IOTHREAD: Get Exception stage 1"},
    {"WindowBeforeTheSecondSheetEndOfFileDuplex",
     6,
     4,
     {Pass(FaultTrigger::OnCommand(kOpSetWindow)),
      {FaultTrigger::OnCommand(kOpSetWindow), FaultAction::Report(CoverOpen())}},
     {0, 0, KQ_ERR_ADF_COVER_OPEN},
     "IOTHREAD: Get Exception stage 1"},
    {"ReserveOfTheSecondSheet",
     0,
     1,
     {Pass(FaultTrigger::OnCommand(kOpReserveUnit)),
      Pass(FaultTrigger::OnCommand(kOpReserveUnit)),
      {FaultTrigger::OnCommand(kOpReserveUnit), FaultAction::Report(PaperJam())}},
     {0, KQ_ERR_PAPER_JAM},
     "IOTHREAD: Get Exception stage 1"},
    // The media check after the first sheet fails: the second page starts
    // with it.
    {"MediaCheckAfterTheFirstSheet",
     0,
     1,
     {{FaultTrigger::OnMediaCheckAfter(1, SheetSide::Front), FaultAction::Report(PaperJam())}},
     {0, KQ_ERR_PAPER_JAM},
     "IOThread: Get error in Media Check and push error to next page."},
};

void PrintTo(const StageFailure &c, std::ostream *os) { *os << c.name; }

class StageFailureScan : public ScanCaseTest<StageFailure> {};

TEST_P(StageFailureScan, TheJobEndsWithTheStepsCode)
{
    const StageFailure &c = TheCase();
    SimulatedScannerSetup setup = CapableDevice();
    PageSourceSettings settings;
    setup.bDuplexMode = settings.bDuplexTransferMode = c.bDuplexMode;
    SCANPARAMETER_UNION request = SmallRequest();
    request.ScanMethod = c.wMethod;
    OpenScanner(setup, request, settings);
    Pages().LoadBatch(3);
    for (const Fault &f : c.faults) Model().AddFault(f);
    std::vector<DeliveredPage> pages = ScanBatch();
    std::vector<long> stops;
    for (const DeliveredPage &p : pages) {
        EXPECT_EQ(p.lStart, 0);
        stops.push_back(p.lStop);
    }
    EXPECT_EQ(stops, c.stops);
    // The failing page's callback carried the code too.
    ASSERT_FALSE(pages.empty());
    EXPECT_TRUE(pages.back().AnyCallHas(c.stops.back()));
    EXPECT_TRUE(LogHas(c.logLine)) << c.logLine;
    EXPECT_TRUE(LogHas("IOTHREAD: Get Exception stage Scanning Withdraw paper"));
    EXPECT_TRUE(JobGoneAndUnitReleased());
}

INSTANTIATE_TEST_SUITE_P(Stages, StageFailureScan, KQ_FRONTS_AND(kStageFailures), FrontName());

// Answers the calibration as the simulated device does, and makes the
// driver's next allocation fail once the calibration information went out:
// the calibration's own buffers are the next the driver asks for.
class MemoryGoneAfterCalibrationInformation : public DataTypeHandler {
public:
    explicit MemoryGoneAfterCalibrationInformation(CalibrationService &service) : service_(service) {}
    bool Serves(const CommandView &command) const override { return service_.Serves(command); }
    std::optional<SenseCondition> Read(const CommandView &command, uint8_t *data, uint32_t length) override
    {
        std::optional<SenseCondition> result = service_.Read(command, data, length);
        kq::seams::FailNthAllocation(1);
        return result;
    }
    std::optional<SenseCondition> Send(const CommandView &command, const uint8_t *data, uint32_t length) override
    {
        return service_.Send(command, data, length);
    }

private:
    CalibrationService &service_;
};

class CalibrationMemoryScan : public ScanApiTest {
protected:
    void TearDown() override
    {
        kq::seams::FailNthAllocation(0);
        ScanApiTest::TearDown();
    }
};

// The job start's calibration runs out of memory: the page, its callback
// and its KQStopScan carry the allocation code, not the calibration's.
TEST_P(CalibrationMemoryScan, FailsThePageWithTheAllocationCode)
{
    OpenScanner(CapableDevice(), SmallRequest());
    Pages().LoadBatch(2);
    MemoryGoneAfterCalibrationInformation handler(scanner->Calibration());
    Model().SetHandler(kCalibrationInformationType, &handler);
    std::vector<DeliveredPage> pages = ScanBatch();
    Model().SetHandler(kCalibrationInformationType, &scanner->Calibration());
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].lStart, 0);
    EXPECT_EQ(pages[0].lStop, KQ_ERR_NO_MEMORY);
    EXPECT_TRUE(pages[0].AnyCallHas(KQ_ERR_NO_MEMORY));
    EXPECT_FALSE(pages[0].AnyCallHas(KQ_ERR_CALIBRATION));
    EXPECT_TRUE(LogHas("IOTHREAD: Get Exception stage 0"));
    EXPECT_EQ(scanner->Calibration().GainPackets().size(), 0u);
    EXPECT_TRUE(JobGoneAndUnitReleased());
}

INSTANTIATE_TEST_SUITE_P(Fronts, CalibrationMemoryScan, KQ_FRONTS, FrontName());

}  // namespace
