// The job start through KQStartScan over a simulated scanner: its steps in
// order up to the creation of the pipeline threads, and the failure of each
// step with its code. The jobs here have no thread bodies, so every start
// that gets past its steps ends with -2023 at the first thread and the job
// end; scans that run their threads are the IO thread's tests.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/core/CScannerManager.h"
#include "driver/core/test_seams.h"
#include "driver/models/CScanner.h"
#include "driver/models/WindowDescriptor.h"
#include "sim/fault_script.h"
#include "tests/driver/api/job_fixture.h"

using namespace kqsim;

namespace {

using Commands_ = std::vector<std::string>;

class JobStartTest : public JobApiTest {
protected:
    void SetUp() override
    {
        JobApiTest::SetUp();
        StopAtThreadCreation();
    }
    void StartWith(const SimulatedScannerSetup &setup = CapableDevice(),
                   const SCANPARAMETER_UNION &request = SmallRequest())
    {
        StartOpen(setup);
        SetRequest(request);
        Model().ClearTranscript();
    }
};

TEST_P(JobStartTest, StepsRunInOrderUpToTheThreads)
{
    StartWith();
    EXPECT_EQ(StartScan(), KQ_ERR_SYSTEM);
    // Reserve, paper, lamp, window; then the job end releases the unit.
    EXPECT_EQ(Commands(), Commands_({"op E6", "media 0 5", "read A0 5", "op E4", "op E7"}));
    EXPECT_EQ(Model().LastReserveValue(), 2);
    EXPECT_EQ(Model().LastReleaseValue(), 2);
    EXPECT_FALSE(Model().IsReserved());

    KQ_WindowDataSet_VER2 expected;
    const SCANPARAMETER_UNION request = SmallRequest();
    BuildWindowDescriptor(static_cast<uint16_t>(kControlWord), request, &expected);
    EXPECT_EQ(Model().Window(), std::vector<uint8_t>(expected.bytes, expected.bytes + sizeof expected.bytes));

    // One pipe, written by the IO thread and read by the application side:
    // a 10000-byte page with room for the end packets, four pages of cache.
    EXPECT_TRUE(LogHas(" - Thread plan number = 0"));
    EXPECT_TRUE(LogHas("  Allocate Front IO pipe (size: 10590-42360) "));
    EXPECT_TRUE(LogHas("IO.ScanParameter.XRes    = 100"));
    EXPECT_TRUE(LogHas("Create IO thread"));
    EXPECT_TRUE(LogHas("No IO thread in this driver"));
    EXPECT_TRUE(LogHas("<=StartJob() ret=0"));
    EXPECT_TRUE(LogHas("<=EndJob() ret=1"));
    EXPECT_TRUE(NothingLeftOfTheJob());
    EXPECT_EQ(Item()->lLastStatus, KQ_ERR_SYSTEM);
}

TEST_P(JobStartTest, FlatbedScanHasNoPaperToCheck)
{
    SCANPARAMETER_UNION flatbed = SmallRequest();
    flatbed.ScanMethod = 0;
    StartWith(CapableDevice(), flatbed);
    EXPECT_EQ(StartScan(), KQ_ERR_SYSTEM);
    EXPECT_EQ(Commands(), Commands_({"op E6", "read A0 5", "op E4", "op E7"}));
    EXPECT_EQ(Item()->bPageADFStatus, 1);
}

// Feature 29 reads the whole NVM record again before each job.
const Device_Features kNvmRefresh[] = {29, 0};

TEST_P(JobStartTest, NvmRecordIsReadAgainBeforeTheJob)
{
    StartOpen(CapableDevice(), kNvmRefresh);
    SetRequest(SmallRequest());
    Model().ClearTranscript();
    EXPECT_EQ(StartScan(), KQ_ERR_SYSTEM);
    EXPECT_EQ(Commands(), Commands_({"op E6", "read 69 5", "read 69 261", "media 0 5", "read A0 5", "op E4", "op E7"}));
    EXPECT_EQ(Item()->pScanner->GetNVMKind(), 2);
}

// An image the application handed over goes to the device first, and the
// job reads the processed image back without looking for paper.
TEST_P(JobStartTest, PendingImageIsSentAheadOfTheJob)
{
    StartWith();
    CScannerManagerScannerItem *item = Item();
    item->blSendRead = 1;
    item->bSendImageHeader[2] = 100;
    item->bSendImageHeader[3] = 36;
    item->dwSendDataSize = 40;
    item->pSendData = new uint8_t[40];
    for (uint8_t i = 0; i < 40; ++i) item->pSendData[i] = i;
    EXPECT_EQ(StartScan(), KQ_ERR_SYSTEM);
    EXPECT_EQ(Commands(), Commands_({"op E6", "send 9A 36", "send 0 40", "read A0 5", "op E4", "op E7"}));
    std::vector<uint8_t> data(40);
    for (uint8_t i = 0; i < 40; ++i) data[i] = i;
    EXPECT_EQ(LastSent(0), data);
    EXPECT_EQ(item->pSendData, nullptr);
    EXPECT_EQ(item->dwSendDataSize, 0u);
    EXPECT_EQ(item->bPageADFStatus, 1);
}

TEST_P(JobStartTest, TwoSidedModeZeroHasARearPipeOfOneAndAHalfPages)
{
    SCANPARAMETER_UNION duplex = SmallRequest();
    duplex.ScanMethod = 4;
    StartWith(CapableDevice(), duplex);
    EXPECT_EQ(StartScan(), KQ_ERR_SYSTEM);
    EXPECT_EQ(Commands(), Commands_({"op E6", "media 0 5", "read A0 5", "op E4", "read B2 7", "op E7"}));
    EXPECT_TRUE(LogHas(" - Get duplex transfer mode = 0"));
    EXPECT_TRUE(LogHas(" - Thread plan number = 4"));
    EXPECT_TRUE(LogHas("  Allocate Rear IO pipe (size: 15000-15000) "));
    EXPECT_TRUE(LogHas(" BatchScan - PipeMemoryUsageDivider = 4"));
    EXPECT_TRUE(NothingLeftOfTheJob());
}

// Each step's failure and the code KQStartScan returns for it, after the
// job end released the unit.
struct StepFailure {
    const char *name;
    void (*device)(SimulatedScannerSetup &setup);
    void (*request)(SCANPARAMETER_UNION &p);
    void (*model)(ScannerModel &model);
    long code;
    std::vector<std::string> commands;
    const char *logLine;
};

const StepFailure kStepFailures[] = {
    {"NoPaper",
     nullptr,
     nullptr,
     [](ScannerModel &m) { m.SetMediaStatus(0); },
     KQ_ERR_NO_PAPER,
     {"op E6", "media 0 5", "op E7"},
     "No paper in ADF"},
    {"LampWarmingUp",
     [](SimulatedScannerSetup &s) { s.lamp = LampState::WarmingUp; },
     nullptr,
     nullptr,
     KQ_ERR_WARM_UP,
     {"op E6", "media 0 5", "read A0 5", "op E7"},
     "Get error code=-2009"},
    {"LampOffIsSwitchedOn",
     [](SimulatedScannerSetup &s) {
         s.lamp = LampState::Off;
         s.blLampSwitch = true;
     },
     nullptr,
     nullptr,
     KQ_ERR_LAMP_CHECK,
     {"op E6", "media 0 5", "read A0 5", "send A0 5", "op E7"},
     "Get error code=-2041"},
    {"LampOffWithoutASwitch",
     [](SimulatedScannerSetup &s) { s.lamp = LampState::Off; },
     nullptr,
     nullptr,
     KQ_ERR_LAMP_CHECK,
     {"op E6", "media 0 5", "read A0 5", "op E7"},
     "Get error code=-2041"},
    {"SetWindowSenseFault",
     nullptr,
     nullptr,
     [](ScannerModel &m) {
         m.AddFault({FaultTrigger::OnCommand(kOpSetWindow), FaultAction::Report(PaperJam())});
     },
     KQ_ERR_PAPER_JAM,
     {"op E6", "media 0 5", "read A0 5", "op E4", "sense 0", "op E7"},
     "IO error!"},
    {"ReserveSenseFault",
     nullptr,
     nullptr,
     [](ScannerModel &m) {
         m.AddFault({FaultTrigger::OnCommand(kOpReserveUnit), FaultAction::Report(CoverOpen())});
     },
     KQ_ERR_ADF_COVER_OPEN,
     {"op E6", "sense 0", "op E7"},
     "IO error!"},
    {"MediaCheckSenseFault",
     nullptr,
     nullptr,
     [](ScannerModel &m) {
         m.AddFault({FaultTrigger::OnCommand(kOpMediaCheck), FaultAction::Report(PaperJam())});
     },
     KQ_ERR_PAPER_JAM,
     {"op E6", "media 0 5", "sense 0", "op E7"},
     "IO error!"},
    // KQSetParameter keeps a record it refused; the job start refuses it
    // again before it touches the device.
    {"StoredRecordRefused",
     nullptr,
     [](SCANPARAMETER_UNION &p) { p.BytesPerLine = 0; },
     nullptr,
     KQ_ERR_PARAMETER,
     {"op E7"},
     "Check Scan Parameter error = "},
    // The base model reports no de-multiplexed unit: an interleaved duplex
    // mode then has nothing to size its blocks with.
    {"DeMuxUnitOutOfRange",
     [](SimulatedScannerSetup &s) { s.bDuplexMode = 1; },
     [](SCANPARAMETER_UNION &p) { p.ScanMethod = 4; },
     nullptr,
     KQ_ERR_PARAMETER,
     {"op E6", "media 0 5", "read A0 5", "op E4", "read B2 7", "op E7"},
     "De-multiplexed duplex unit out of range"},
    {"DuplexReadFault",
     nullptr,
     [](SCANPARAMETER_UNION &p) { p.ScanMethod = 4; },
     [](ScannerModel &m) {
         m.AddFault({FaultTrigger::OnRead(0xB2), FaultAction::Report(PaperJam())});
     },
     KQ_ERR_PAPER_JAM,
     {"op E6", "media 0 5", "read A0 5", "op E4", "read B2 7", "sense 0", "op E7"},
     "IO error!"},
    {"ContinuousPageStepDuplex",
     [](SimulatedScannerSetup &s) { s.bDuplexMode = 4; },
     [](SCANPARAMETER_UNION &p) {
         p.ScanMethod = 4;
         p.CtrlMode = 4;
     },
     nullptr,
     KQ_ERR_PARAMETER,
     {"op E6", "media 0 5", "read A0 5", "op E4", "read B2 7", "op E7"},
     "Get error code=-2005"},
};

void PrintTo(const StepFailure &c, std::ostream *os) { *os << c.name; }

class JobStepFailureCases : public FrontCaseTest<StepFailure> {
protected:
    void TearDown() override
    {
        if (Item() != nullptr && Item()->blJobRunning) KQStopJob(0, &handle);
        FrontCaseTest<StepFailure>::TearDown();
    }
};

TEST_P(JobStepFailureCases, EachStepFailsWithItsCode)
{
    const StepFailure &c = TheCase();
    SimulatedScannerSetup setup = CapableDevice();
    if (c.device) c.device(setup);
    StartOpen(setup);
    SCANPARAMETER_UNION request = SmallRequest();
    if (c.request) c.request(request);
    KQSetParameter(0, &handle, &request);
    if (c.model) c.model(Model());
    Model().ClearTranscript();

    EXPECT_EQ(KQStartScan(0, &handle, nullptr, 0), c.code);
    EXPECT_EQ(Commands(), c.commands);
    EXPECT_TRUE(LogHas(c.logLine)) << c.logLine;
    EXPECT_EQ(Item()->blJobRunning, 0u);
    EXPECT_EQ(Item()->blJobAlive, 0u);
    EXPECT_EQ(Item()->pBlockBuffer, nullptr);
    EXPECT_EQ(Item()->pPipeOwners[0], nullptr);
    for (const JobThread &t : Item()->Threads) EXPECT_EQ(t.hThread, 0u);
    EXPECT_FALSE(Model().IsReserved());
}

INSTANTIATE_TEST_SUITE_P(Steps, JobStepFailureCases, KQ_FRONTS_AND(kStepFailures), FrontName());

TEST_P(JobStartTest, LampSwitchedOnIsLitForTheNextStart)
{
    SimulatedScannerSetup setup = CapableDevice();
    setup.lamp = LampState::Off;
    setup.blLampSwitch = true;
    StartWith(setup);
    EXPECT_EQ(StartScan(), KQ_ERR_LAMP_CHECK);
    EXPECT_EQ(scanner->Lamp().SwitchOnCount(), 1u);
    EXPECT_EQ(StartScan(), KQ_ERR_SYSTEM);  // past the lamp, up to the threads
}

// A model that reports the de-multiplexed duplex unit of interleaved modes.
class DeMuxModel : public CScanner {
public:
    using CScanner::CScanner;
    void GetDeMuxDuplexInformation(uint8_t *on, uint32_t *value) const override
    {
        *on = 1;
        *value = wDeMuxValue;
    }
};

// An interleaved duplex mode runs the de-duplex plan: its pipes and the
// de-duplex thread, created before the IO thread.
TEST_P(JobStartTest, InterleavedDuplexGoesOnToTheDeDuplexThread)
{
    UseModel([](const Device_Features *f) -> CScanner * { return new DeMuxModel(f); });
    SimulatedScannerSetup setup = CapableDevice();
    setup.bDuplexMode = 1;
    setup.wDeMuxUnit = 3;  // lines
    SCANPARAMETER_UNION duplex = SmallRequest();
    duplex.ScanMethod = 4;
    StartWith(setup, duplex);
    EXPECT_EQ(StartScan(), KQ_ERR_SYSTEM);      // the fixture starts no thread
    EXPECT_EQ(Item()->dwDeMuxUnitBytes, 300u);  // three lines of 100 bytes
    EXPECT_TRUE(LogHas(" - Thread plan number = 6"));
    EXPECT_FALSE(LogHas("needs the"));
    EXPECT_TRUE(LogHas("  Allocate Rear Read pipe (size: "));
    EXPECT_TRUE(LogHas("Create DeMux thread"));
    EXPECT_TRUE(LogHas("No DeDuplex thread in this driver"));
    EXPECT_TRUE(NothingLeftOfTheJob());
}

// The duplex transfer mode the device reports decides the job's flags.
TEST_P(JobStartTest, DuplexTransferModesSetTheJobFlags)
{
    struct Mode {
        uint8_t mode;
        uint32_t duplex, deDuplex, eof, trelix;
    } modes[] = {{0, 1, 0, 0, 0}, {1, 1, 1, 0, 0}, {2, 1, 1, 0, 0}, {3, 1, 1, 0, 0}, {4, 0, 0, 0, 0},
                 {5, 0, 0, 0, 0}, {6, 1, 0, 1, 0}, {7, 1, 0, 0, 1}, {9, 1, 0, 0, 0}};
    SCANPARAMETER_UNION duplex = SmallRequest();
    duplex.ScanMethod = 4;
    StartWith(CapableDevice(), duplex);
    for (const Mode &m : modes) {
        scanner->Duplex().Set(m.mode, 0);
        StartScan();
        const CScannerManagerScannerItem &r = *Item();
        EXPECT_EQ(r.dwDuplexTransferMode, m.mode) << int(m.mode);
        EXPECT_EQ(r.blDuplex, m.duplex) << int(m.mode);
        EXPECT_EQ(r.blDeDuplex, m.deDuplex) << int(m.mode);
        EXPECT_EQ(r.blEOFDuplexMode, m.eof) << int(m.mode);
        EXPECT_EQ(r.blTrelixDuplexMode, m.trelix) << int(m.mode);
        EXPECT_EQ(r.blInterleavedDuplex, 0u);
    }
    // Mode 2 marks page ends in the Q7 style, mode 3 does not.
    scanner->Duplex().Set(2, 0);
    StartScan();
    EXPECT_EQ(Item()->blQ7EOPStyle, 1u);
}

TEST_P(JobStartTest, PageStepModeWithBothPagesMultiFeedContinuesAsEndOfFileMode)
{
    SimulatedScannerSetup setup = CapableDevice();
    setup.bDuplexMode = 5;
    SCANPARAMETER_UNION duplex = SmallRequest();
    duplex.ScanMethod = 4;
    duplex.ExtParam0 = 0x10;  // stop and eject on multi-feed: mark both pages
    StartWith(setup, duplex);
    StartScan();
    EXPECT_TRUE(LogHas(" Multiple feed detection, stop scan and eject current scan page => set multi-feed both side"));
    EXPECT_TRUE(LogHas(" duplex multi-feed: set both page(status), reset duplex transfer mode = 6"));
    EXPECT_EQ(Item()->dwDuplexTransferMode, 6u);
    EXPECT_EQ(Item()->blEOFDuplexMode, 1u);
}

// The device's own image processing: 68-byte blocks of the sides the scan
// uses, numbers big-endian.
SimulatedScannerSetup ProcessingDevice()
{
    SimulatedScannerSetup setup = CapableDevice();
    setup.profile.head[98] = 1;
    return setup;
}

HWIMAGEPROCPARAMETER_UNION Processing(uint8_t autoColor)
{
    HWIMAGEPROCPARAMETER_UNION p{};
    p.Version = KQ_RECORD_VERSION;
    p.Size = sizeof p;
    p.AutoColor = autoColor;
    p.BlurLevel = 2;
    p.CropDeskew = 3;
    p.CropDeskewMarginBottom = 0x0102;
    p.CropDeskewMarginRight = 0x0304;
    p.CropDeskewMarginTop = 0x0506;
    p.CropDeskewMarginLeft = 0x0708;
    p.Rotate = 1;
    p.ImageWidthResize = 0x11223344;
    p.ImageHeightResize = 0x55667788;
    p.CropBgPaddingR = 9;
    p.ColorMatrix = 10;
    return p;
}

TEST_P(JobStartTest, DeviceImageProcessBlocksOfTheScannedSides)
{
    struct Case {
        uint16_t method;
        bool sameSides;
        std::vector<uint16_t> sides;
    } cases[] = {{4, true, {0}}, {4, false, {0, 1}}, {5, false, {1}}, {1, false, {0}}};
    StartWith(ProcessingDevice());
    for (const Case &c : cases) {
        SCANPARAMETER_UNION request = SmallRequest();
        request.ScanMethod = c.method;
        SetRequest(request);
        HWIMAGEPROCPARAMETER_UNION front = Processing(1), rear = Processing(c.sameSides ? 1 : 2);
        ASSERT_EQ(KQSetHWProcess(0, &handle, &front, 1), 0);
        ASSERT_EQ(KQSetHWProcess(0, &handle, &rear, 2), 0);
        const size_t before = scanner->ImageProcess().Blocks().size();
        EXPECT_EQ(StartScan(), KQ_ERR_SYSTEM);
        const std::vector<std::vector<uint8_t>> &blocks = scanner->ImageProcess().Blocks();
        ASSERT_EQ(blocks.size() - before, c.sides.size()) << c.method;
        for (size_t i = 0; i < c.sides.size(); ++i) {
            uint16_t side;
            std::memcpy(&side, &blocks[before + i][4], sizeof side);
            EXPECT_EQ(side, c.sides[i]) << c.method;
        }
    }
    // The block of the front record, byte by byte.
    const std::vector<uint8_t> &block = scanner->ImageProcess().Blocks().back();
    std::vector<uint8_t> expected(68, 0);
    const uint8_t head[] = {0,    0,    100,  68,   0,    0,    1,    2,    0,    0,    0,    0, 0,    0,
                            0,    0,    3,    0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 1, 0x11, 0x22,
                            0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 9,    0,    0,    0,    0,    10};
    std::copy(std::begin(head), std::end(head), expected.begin());
    EXPECT_EQ(block, expected);
}

TEST_P(JobStartTest, StartJobTurnsTheDeviceProcessingOff)
{
    StartWith(ProcessingDevice());
    HWIMAGEPROCPARAMETER_UNION front = Processing(1);
    ASSERT_EQ(KQSetHWProcess(0, &handle, &front, 0), 0);
    Model().ClearTranscript();
    EXPECT_EQ(KQStartJob(0, &handle, nullptr, nullptr, nullptr), 0);
    std::vector<uint8_t> off(68, 0);
    off[2] = 100;
    off[3] = 68;
    EXPECT_EQ(Commands(), Commands_({"send 98 68"}));
    EXPECT_EQ(LastSent(0x98), off);
    EXPECT_FALSE(Item()->pScanner->GetHWProcessGiven());
    // The job that follows sends no processing block of its own.
    Model().ClearTranscript();
    StartScan();
    EXPECT_EQ(Commands(), Commands_({"op E6", "media 0 5", "read A0 5", "op E4", "op E7"}));
    EXPECT_TRUE(LogHas("=>KQStartJob -------> HDevice = 1"));
    EXPECT_TRUE(LogHas("<=KQStartJob out = 0"));
}

TEST_P(JobStartTest, StartJobOnADeviceWithoutProcessingSendsNothing)
{
    StartWith();
    EXPECT_EQ(KQStartJob(0, &handle, nullptr, nullptr, nullptr), 0);
    EXPECT_TRUE(Commands().empty());
    unsigned int unknown = 99;
    EXPECT_EQ(KQStartJob(0, &unknown, nullptr, nullptr, nullptr), KQ_ERR_NO_SCANNER);
    EXPECT_EQ(KQStartScan(0, &unknown, nullptr, 0), KQ_ERR_NO_SCANNER);
    EXPECT_EQ(KQStopScan(0, &unknown, 0), KQ_ERR_NO_SCANNER);
}

TEST_P(JobStartTest, MemoryForTheBuffersFailsTheStartWithNothingLeft)
{
    StartWith();
    kq::seams::FailNthAllocation(1);  // the block buffer
    EXPECT_EQ(StartScan(), KQ_ERR_NO_MEMORY);
    EXPECT_TRUE(LogHas("memory allocation failed : block buffer"));
    EXPECT_TRUE(NothingLeftOfTheJob());
    // The application buffer has a smaller form to fall back on: about
    // one IO block of whole lines.
    kq::seams::FailNthAllocation(2);
    EXPECT_EQ(StartScan(), KQ_ERR_SYSTEM);
    EXPECT_TRUE(LogHas("Allocate AP buffer fail!! , adjust AP read size = 21800"));
    EXPECT_TRUE(NothingLeftOfTheJob());
}

INSTANTIATE_TEST_SUITE_P(Fronts, JobStartTest, KQ_FRONTS, FrontName());

}  // namespace
