/*
 * Runs the driver against a simulated scanner and turns the commands that scanner received into
 * short texts for comparison. SetUp redirects HOME and installs a match table whose entry creates
 * the model object through MakeTestModel. That function takes no arguments, so Attach and UseModel
 * pass it the feature list and factory through two file-wide pointers, which TearDown clears
 * again. A test attaches, starts and opens in that order, then reads the transcript.
 */
#include "tests/driver/api/api_fixture.h"

#include <cstdio>
#include <cstdlib>

#include "driver/core/CScannerManager.h"
#include "driver/core/driver_state.h"
#include "driver/core/test_seams.h"
#include "driver/io/CDeviceDescription.h"
#include "driver/models/CScanner.h"

namespace {

// Only the pointer is kept, so the caller's list must still exist when the driver makes the model.
const Device_Features *gModelFeatures = nullptr;
DeviceApiTest::ModelFactory gModelFactory = nullptr;

CScanner *MakeTestModel()
{
    return gModelFactory != nullptr ? gModelFactory(gModelFeatures) : new CScanner(gModelFeatures);
}

// The table is handed over as a bare pointer without a length, so the default entry has to stay
// last to mark its end.
const CDeviceDescription kMatchTable[] = {
    CDeviceDescription(KQ_INTERFACE_USB, "ApiTestModel", MakeTestModel, kApiDeviceIds.wVid, kApiDeviceIds.wPid),
    CDeviceDescription(),
};

const char *CommandName(uint8_t opcode)
{
    switch (opcode) {
    case kOpRead: return "read";
    case kOpSend: return "send";
    default: return nullptr;
    }
}

// For reads and sends, bytes 3 and 4 print in hex and bytes 7 to 10 in decimal: 00 69 and 00 00 01
// 05 give "read 69 261".
std::string Describe(const kqsim::TranscriptEntry &e)
{
    const uint8_t *c = e.bCommand;
    char text[64];
    switch (c[0]) {
    case kOpInquiry: std::snprintf(text, sizeof text, "inquiry %u", ReadBE16(c + 9)); break;
    case kOpRequestSense: std::snprintf(text, sizeof text, "sense %u", c[11]); break;
    case kOpMediaCheck: std::snprintf(text, sizeof text, "media %u %u", c[9], c[10]); break;
    case kOpRead:
    case kOpSend:
        std::snprintf(text, sizeof text, "%s %X %u", CommandName(c[0]), ReadBE16(c + 3), ReadBE32(c + 7));
        break;
    default: std::snprintf(text, sizeof text, "op %02X", c[0]); break;
    }
    return text;
}

}  // namespace

void DeviceApiTest::SetUp()
{
    LogDirTest::SetUp();
    ASSERT_NE(front_, nullptr) << "the suite selects a front";
    const char *home = std::getenv("HOME");
    hadHome_ = home != nullptr;
    // Copied before setenv, which may invalidate the pointer from getenv. hadHome_ keeps an unset
    // HOME apart from an empty one.
    if (hadHome_) savedHome_ = home;
    setenv("HOME", home_.path().c_str(), 1);
    WriteConfig("DebugLevel 1\nBufferedLog 0\n");
    kq::seams::deviceConfigurationTable.store(kMatchTable);
    front_device_ = front_->make();
}

void DeviceApiTest::TearDown()
{
    // The driver ends first, while the scanner is still attached; the front then lets go of the
    // scanner before it is destroyed, since Attach gave it a reference.
    KQTerminateDriver(0);
    front_device_->Detach();
    scanner.reset();
    gModelFeatures = nullptr;
    gModelFactory = nullptr;
    kq::seams::deviceConfigurationTable.store(nullptr);
    kq::seams::FailNthAllocation(0);
    if (hadHome_)
        setenv("HOME", savedHome_.c_str(), 1);
    else
        unsetenv("HOME");
    LogDirTest::TearDown();
}

void DeviceApiTest::Attach(const kqsim::SimulatedScannerSetup &setup, const Device_Features *features)
{
    scanner = std::make_unique<kqsim::SimulatedScanner>(setup);
    gModelFeatures = features;
    front_device_->Attach(*scanner, kIds);
}

void DeviceApiTest::UseModel(ModelFactory make) { gModelFactory = make; }

void DeviceApiTest::Start(const kqsim::SimulatedScannerSetup &setup, const Device_Features *features)
{
    Attach(setup, features);
    ASSERT_EQ(KQInitializeDriver(kControlWord), 0);
}

void DeviceApiTest::Open() { ASSERT_EQ(KQInitializeDevice(0, Target().c_str(), &handle), 0); }

void DeviceApiTest::StartOpen(const kqsim::SimulatedScannerSetup &setup, const Device_Features *features)
{
    Start(setup, features);
    Open();
    // Drops the commands sent while starting and opening, so that Commands and LastSent cover only
    // what the test does next.
    Model().ClearTranscript();
}

CScannerManagerScannerItem *DeviceApiTest::Item() const
{
    return pManager != nullptr ? pManager->GetTargetScannerItem(handle) : nullptr;
}

std::vector<std::string> DeviceApiTest::Commands() const
{
    std::vector<std::string> out;
    for (const kqsim::TranscriptEntry &e : scanner->Model().Transcript()) out.push_back(Describe(e));
    return out;
}

std::vector<uint8_t> DeviceApiTest::LastSent(uint16_t type) const
{
    std::vector<uint8_t> last;
    for (const kqsim::TranscriptEntry &e : scanner->Model().Transcript())
        if (e.bCommand[0] == kOpSend && ReadBE16(e.bCommand + 3) == type) last = e.payload;
    return last;
}
