// Opening, re-opening and closing a device through the exported functions,
// checked against the commands the simulated device received.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <ctime>
#include <functional>

#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/core/device/device_reset.h"
#include "driver/core/ip_address_list.h"
#include "driver/core/test_seams.h"
#include "driver/io/CImprinter.h"
#include "driver/models/CScanner.h"
#include "tests/driver/api/api_fixture.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using namespace kqsim;

namespace {

// A device with the imprinter fitted, the one setting changed from the defaults. kFirstOpen holds
// for this setup, so a test that compares with that list has to start from here.
SimulatedScannerSetup FullDevice()
{
    SimulatedScannerSetup setup;
    setup.imprinter = ImprinterFitting::Fitted;
    return setup;
}

// What a first open of FullDevice() sends: inquiry probe and record, the
// clock, NVM head and record, imprinter status (presence, then head) and
// information.
const std::vector<std::string> kFirstOpen = {
    "inquiry 5", "inquiry 1157", "send A8 32", "read 69 5", "read 69 261", "read 200 71", "read 200 71", "read 201 71",
};

// Runs over KQ_FRONTS, so the command lists expected in these tests must come out the same on each
// front.
class OpenTest : public FrontTest {};

}  // namespace

TEST_P(OpenTest, FirstOpenReadsInquirySetsClockReadsNvmAndProbesImprinter)
{
    // Start and Open are called apart here. After StartOpen the other tests find the command list
    // empty, and this test needs the commands of the open itself.
    Start(FullDevice());
    // Only year, month and day are compared below, because the time of day moves on while the open
    // runs.
    std::time_t before = std::time(nullptr);
    Open();
    // Compares the whole list in order, so an added, missing or swapped command fails the test.
    EXPECT_EQ(Commands(), kFirstOpen);

    CScannerManagerScannerItem *item = Item();
    // Stops the test here, since the lines below dereference the item.
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->blDeviceOpened, 1);
    ASSERT_NE(item->pImprinter, nullptr);
    EXPECT_EQ(item->pImprinter->blPresent, 1);
    EXPECT_EQ(item->pImprinter->blHeadPresent, 1);

    // The clock is the host's local time of the open.
    std::optional<DeviceClock> clock = scanner->Clock().LastSet();
    ASSERT_TRUE(clock.has_value());
    std::tm local{};
    localtime_r(&before, &local);
    // The device counts years from 1900 and months from 0, as std::tm does, so the fields compare
    // without conversion: 2024 is 124 on both sides.
    EXPECT_EQ(clock->wYearsSince1900, local.tm_year);
    EXPECT_EQ(clock->wMonthFrom0, local.tm_mon);
    EXPECT_EQ(clock->wDay, local.tm_mday);

    // The NVM record reaches the model object in host order.
    EXPECT_EQ(item->pScanner->GetNVMKind(), 2);
    // In the second layout the counter starts at offset 5, which is not aligned for a uint32_t,
    // hence the memcpy. A counter left big-endian would read on a little-endian host as 0x39300000
    // instead of 12345 (0x00003039).
    const uint8_t *nvm = item->pScanner->GetNVMKind2Data();
    uint32_t padScans;
    std::memcpy(&padScans, nvm + 5, sizeof padScans);
    EXPECT_EQ(padScans, 12345u);
    EXPECT_EQ(nvm[2], 200);
    // The string compare also needs a zero byte straight after the ten characters, so the text at
    // offset 51 must be terminated inside the record.
    EXPECT_STREQ(reinterpret_cast<const char *>(nvm + 51), "SIMNVM0001");
}

TEST_P(OpenTest, NvmOfTheFirstLayoutReachesTheModelInHostOrder)
{
    SimulatedScannerSetup setup;
    // The first layout keeps its fields at other offsets than the second: the same counter 12345
    // sits at 4 here and at 5 there, so GetNVMKind must be known before the data is read.
    setup.bNvmLayout = 1;
    StartOpen(setup);
    const CScanner &model = *Item()->pScanner;
    EXPECT_EQ(model.GetNVMKind(), 1);
    // Offsets 77 and 36 hold a four-byte and a two-byte number. Both are copied out and compared
    // as host numbers, so each width has to be swapped on its own for the test to pass.
    const uint8_t *nvm = model.GetNVMKind1Data();
    uint32_t padScans, rollers;
    uint16_t bornYear;
    std::memcpy(&padScans, nvm + 4, sizeof padScans);
    std::memcpy(&rollers, nvm + 77, sizeof rollers);
    std::memcpy(&bornYear, nvm + 36, sizeof bornYear);
    EXPECT_EQ(padScans, 12345u);
    EXPECT_EQ(rollers, 45678u);
    EXPECT_EQ(bornYear, 2024);
    EXPECT_EQ(nvm[2], 100);
    // Byte 3 is the record's size, the same 132 that the log line below reports.
    EXPECT_EQ(nvm[3], 132);
    EXPECT_TRUE(LogHas("FW NVM version = 1 , size = 132"));
    EXPECT_TRUE(LogHas("NVMData.SN = SIMNVM0001"));
}

TEST_P(OpenTest, ResetOnlyNeedsItsAbility)
{
    SimulatedScannerSetup setup;
    // Bit 0 of byte 120 is what allows the reset without a reopen. The high half of the same byte
    // selects the gamma entry width (see kGammaCases), so a test that writes the byte sets both.
    setup.profile.head[120] = 0x01;
    StartOpen(setup);
    // A first byte of 1 asks for the reset alone, without opening the device again. The 7 is
    // passed through, which shows that the rest of the data reaches the device.
    const uint8_t only[kDeviceResetDataSize] = {1, 7};
    EXPECT_TRUE(GeneralSendDeviceReset(0, &handle, Item(), only));
    EXPECT_THAT(Commands(), ElementsAre("send FF 12"));
    // The record is a four-byte head, whose last byte is the total length 12, followed by the
    // eight data bytes.
    EXPECT_THAT(LastSent(0xFF), ElementsAre(0, 0, 1, 12, 1, 7, 0, 0, 0, 0, 0, 0));

    // A first byte of 2 is accepted but does nothing. The command list still holds the one earlier
    // send, so its size stays 1.
    const uint8_t other[kDeviceResetDataSize] = {2};
    EXPECT_TRUE(GeneralSendDeviceReset(0, &handle, Item(), other));
    EXPECT_EQ(Commands().size(), 1u);
}

TEST_P(OpenTest, ResetOnlyIsRefusedWithoutItsAbility)
{
    StartOpen();
    // The default profile lacks the ability bit, so the same first byte that worked above is
    // refused before a command goes out.
    const uint8_t only[kDeviceResetDataSize] = {1};
    EXPECT_FALSE(GeneralSendDeviceReset(0, &handle, Item(), only));
    // The refusal shows in two places: the function returns false, and the reason stays in the
    // item's last status.
    EXPECT_EQ(Item()->lLastStatus, KQ_ERR_PARAMETER);
    EXPECT_TRUE(LogHas("not support this function"));
    EXPECT_TRUE(Commands().empty());
}

TEST_P(OpenTest, TargetIsFoundWhateverItsLetterCase)
{
    Start();
    std::string target = Target();
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which a plain char can hold.
    for (char &ch : target) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // Makes sure the target had an upper-case letter to change. Without one the open below would
    // prove nothing about letter case.
    ASSERT_NE(target, Target());
    unsigned int h = 0;
    EXPECT_EQ(KQInitializeDevice(0, target.c_str(), &h), 0);
    // The first device of a started driver has handle 1, and other tests pass that number
    // directly.
    EXPECT_EQ(h, 1u);
}

TEST_P(OpenTest, UnknownTargetAndMissingHandlePointerAreRefused)
{
    Start();
    unsigned int h = 0;
    EXPECT_EQ(KQInitializeDevice(0, "usb:0x1234:0x9999", &h), KQ_ERR_NO_SCANNER);
    // The target is a valid one, so the missing handle pointer is the only reason left for the
    // refusal.
    EXPECT_EQ(KQInitializeDevice(0, Target().c_str(), nullptr), KQ_ERR_PARAMETER);
    EXPECT_TRUE(Commands().empty());
    // Handle 9 was not given out, so the driver is running but finds no scanner for it. With the
    // driver stopped the same call gives 0, as CloseWithTheDriverStoppedGivesZero shows.
    unsigned int unknown = 9;
    EXPECT_EQ(KQTerminateDevice(0, &unknown), KQ_ERR_NO_SCANNER);
}

TEST_P(OpenTest, TcpipTargetsOpenedByAreKeptOnceUntilTheDriverStops)
{
    Start();
    unsigned int h = 0;
    // The open fails because no such scanner answers, yet the address is kept in the list.
    EXPECT_EQ(KQInitializeDevice(0, "TCPIP:10.0.0.7:5000:Ven:Mod", &h), KQ_ERR_NO_SCANNER);
    // Differs from the first target only in letter case, so it counts as the same address and adds
    // no second entry.
    EXPECT_EQ(KQInitializeDevice(0, "tcpip:10.0.0.7:5000:VEN:MOD", &h), KQ_ERR_NO_SCANNER);
    // Opening the simulated device by its own target adds no entry either: the list below still
    // ends after its first node.
    EXPECT_EQ(KQInitializeDevice(0, Target().c_str(), &h), 0);
    ASSERT_NE(pIPAddressListHead, nullptr);
    // The entry keeps the spelling of the first call, not that of the later one.
    EXPECT_STREQ(pIPAddressListHead->text, "TCPIP:10.0.0.7:5000:Ven:Mod");
    EXPECT_EQ(pIPAddressListHead->pNext, nullptr);
    // Stopping the driver empties the list and clears its head, so no address carries over to the
    // next start.
    KQTerminateDriver(0);
    EXPECT_EQ(pIPAddressListHead, nullptr);
}

TEST_P(OpenTest, SecondOpenStopsTheJobReopensAndResets)
{
    StartOpen(FullDevice());
    unsigned int again = 0;
    EXPECT_EQ(KQInitializeDevice(0, Target().c_str(), &again), 0);
    // A second open gives back the handle of the first one and does not hand out a new number.
    EXPECT_EQ(again, handle);

    // The job stop sends the cleared imprinter settings, the reopen reads
    // everything again, and the reset record comes last.
    std::vector<std::string> expected = {"send 203 8"};
    // With the job stop in front and the reset behind, the list comes to ten commands: 1 + 8 + 1.
    expected.insert(expected.end(), kFirstOpen.begin(), kFirstOpen.end());
    expected.push_back("send FF 12");
    EXPECT_EQ(Commands(), expected);
    // The eight data bytes are all 0. A first byte of 0 is the form that opens the device again
    // before the record is sent, which is why the inquiry and the other opening commands stand
    // before it.
    EXPECT_THAT(LastSent(0xFF), ElementsAre(0, 0, 1, 12, 0, 0, 0, 0, 0, 0, 0, 0));
    EXPECT_THAT(LastSent(0x203), ElementsAre(0, 0, 1, 0, 0, 0, 1, 0));
    EXPECT_EQ(Model().ResetCount(), 1u);
    EXPECT_TRUE(LogHas("=>KQStopJob -------> HDevice = 1"));
}

TEST_P(OpenTest, SecondOpenThatCannotReopenReportsWhy)
{
    StartOpen();
    // AtCommand counts from 0, so the number of commands so far names the next one. The fault
    // therefore hits the first command of the second open, and only once.
    Model().AddFault({FaultTrigger::AtCommand(Model().CommandCount()), FaultAction::Report(WarmUp())});
    unsigned int again = 0;
    EXPECT_EQ(KQInitializeDevice(0, Target().c_str(), &again), KQ_ERR_WARM_UP);
    // The reopen failed, so the reset record that would follow it was not sent.
    EXPECT_EQ(Model().ResetCount(), 0u);
    // It stays opened: the next open re-initialises again, and now succeeds.
    EXPECT_EQ(KQInitializeDevice(0, Target().c_str(), &again), 0);
    // One reset shows that this open took the reopen path. After a failed first open the next one
    // sends no reset, as FailedOpenTest checks.
    EXPECT_EQ(Model().ResetCount(), 1u);
}

TEST_P(OpenTest, SecondOpenDuringAJobStopsTheJobFirst)
{
    StartOpen(FullDevice());
    // A job whose pipeline has finished: its stop ends it and releases the
    // unit before the device is opened again.
    Item()->blJobRunning = 1;
    unsigned int again = 0;
    EXPECT_EQ(KQInitializeDevice(0, Target().c_str(), &again), 0);
    std::vector<std::string> commands = Commands();
    // Guards the two indexed reads below against a short list.
    ASSERT_GE(commands.size(), 2u);
    // With the job flag set, the stop sends this operation first. In
    // SecondOpenStopsTheJobReopensAndResets, where no job runs, the imprinter settings are the
    // first command.
    EXPECT_EQ(commands[0], "op E7");
    EXPECT_EQ(commands[1], "send 203 8");
    EXPECT_EQ(commands.back(), "send FF 12");
    // The stop clears the flag. Were it left set, KQDeviceStatus would go on answering busy
    // without asking the device.
    EXPECT_EQ(Item()->blJobRunning, 0u);
    EXPECT_EQ(Model().ResetCount(), 1u);
}

TEST_P(OpenTest, CloseReleasesTheImprinterAndKeepsTheHandle)
{
    StartOpen(FullDevice());
    // The close works on the driver's side only: the imprinter object goes, and the device
    // receives no command.
    EXPECT_EQ(KQTerminateDevice(0, &handle), 0);
    EXPECT_EQ(Item()->pImprinter, nullptr);
    // The opened flag stays set on purpose of the next open: it makes KQInitializeDevice take the
    // reopen path, which the reset count of 1 below confirms.
    EXPECT_EQ(Item()->blDeviceOpened, 1);
    EXPECT_TRUE(Commands().empty());
    // A device use closed before is re-initialised by the next open.
    unsigned int again = 0;
    EXPECT_EQ(KQInitializeDevice(0, Target().c_str(), &again), 0);
    EXPECT_EQ(Model().ResetCount(), 1u);
    // The reopen creates the imprinter object again, so code that holds the old pointer across a
    // close and open must fetch it anew.
    EXPECT_NE(Item()->pImprinter, nullptr);
}

TEST_P(OpenTest, CloseWithTheDriverStoppedGivesZero)
{
    // Nothing was started, so neither a plausible handle nor a null pointer is treated as an
    // error.
    unsigned int h = 1;
    EXPECT_EQ(KQTerminateDevice(0, &h), 0);
    EXPECT_EQ(KQTerminateDevice(0, nullptr), 0);
}

TEST_P(OpenTest, FailedInquiryIsReadOnceMoreOnModelsThatNeedIt)
{
    // Feature 41 is what sets this test apart from the next one: the fault is the same, but here
    // the open goes on.
    static const Device_Features kRetry[] = {41, 0};
    Start({}, kRetry);
    Model().AddFault({FaultTrigger::AtCommand(0), FaultAction::Report(Busy())});
    EXPECT_EQ(KQInitializeDevice(0, Target().c_str(), &handle), 0);
    // Order and further commands are left open here. The three named ones are the failed probe,
    // the sense that fetched its reason, and the record read that comes after a good probe.
    EXPECT_THAT(Commands(), ::testing::IsSupersetOf({"inquiry 5", "sense 0", "inquiry 1157"}));
}

TEST_P(OpenTest, FailedInquiryFailsTheOpenOnOtherModels)
{
    Start();
    Model().AddFault({FaultTrigger::AtCommand(0), FaultAction::Report(Busy())});
    EXPECT_EQ(KQInitializeDevice(0, Target().c_str(), &handle), KQ_ERR_SCANNER_BUSY);
    // Without the feature the open ends straight after the sense, and the busy condition becomes
    // the return code.
    EXPECT_THAT(Commands(), ElementsAre("inquiry 5", "sense 0"));
}

INSTANTIATE_TEST_SUITE_P(Fronts, OpenTest, KQ_FRONTS, FrontName());

namespace {

// One way for a first open to fail. The device function changes the setup before the driver
// starts, and inject acts on the running simulation. Either may be null, and the test checks for
// that before calling it.
struct FailedOpenCase {
    const char *name;
    std::function<void(SimulatedScannerSetup &)> device;
    std::function<void(SimulatedScanner &)> inject;  // after the driver started
    long code;
    bool healsAfterward;  // the fault is one-shot: a second open succeeds
};

// The cases follow the steps of an open. Changed NVM heads stay wrong, so those cases do not heal:
// 600 is longer than the buffer, and 3 is less than the five-byte head itself. The allocation
// cases pick their target by position, first the gamma buffer and then the imprinter, so a new
// allocation earlier in the open would shift them.
const FailedOpenCase kFailedOpens[] = {
    {"InquiryWarmUp", nullptr,
     [](SimulatedScanner &s) {
         // Command 0 is the inquiry probe, the very first thing an open sends.
         s.Model().AddFault({FaultTrigger::AtCommand(0), FaultAction::Report(WarmUp())});
     },
     KQ_ERR_WARM_UP, true},
    {"InquiryDropped", nullptr,
     [](SimulatedScanner &s) {
         // Command 1 is the full inquiry record, so the probe has already succeeded when the
         // connection drops.
         s.Model().AddFault({FaultTrigger::AtCommand(1), FaultAction::Of(FaultKind::DropConnection)});
     },
     KQ_ERR_SYSTEM, false},
    {"InquiryVersionOne", [](SimulatedScannerSetup &d) { PatchInquiry(&d.profile, 2, 1); }, nullptr, KQ_ERR_SYSTEM,
     false},
    {"ClockRefused", nullptr,
     [](SimulatedScanner &s) {
         s.Model().AddFault({FaultTrigger::OnSend(0xA8), FaultAction::Report(InvalidField())});
     },
     KQ_ERR_PARAMETER, true},
    {"NvmHeadUnknownLayout", nullptr, [](SimulatedScanner &s) { s.Nvm().SetHead(3, 261); }, KQ_ERR_SYSTEM, false},
    {"NvmLengthPastBuffer", nullptr, [](SimulatedScanner &s) { s.Nvm().SetHead(2, 600); }, KQ_ERR_SYSTEM, false},
    {"NvmLengthShorterThanHead", nullptr, [](SimulatedScanner &s) { s.Nvm().SetHead(2, 3); }, KQ_ERR_SYSTEM, false},
    {"NvmReadBusy", nullptr,
     [](SimulatedScanner &s) {
         s.Model().AddFault({FaultTrigger::OnRead(0x69), FaultAction::Report(Busy()), 1});
     },
     KQ_ERR_SCANNER_BUSY, true},
    {"ImprinterInformationRefused", [](SimulatedScannerSetup &d) { d.imprinter = ImprinterFitting::Fitted; },
     [](SimulatedScanner &s) {
         // This is the last read in kFirstOpen. Everything before it has worked, and the failure
         // must still leave the device closed and pImprinter null.
         s.Model().AddFault({FaultTrigger::OnRead(0x201), FaultAction::Report(HardwareCancel())});
     },
     KQ_ERR_READ_ABORT, true},
    {"GammaBufferMemory", nullptr, [](SimulatedScanner &) { kq::seams::FailNthAllocation(1); }, KQ_ERR_NO_MEMORY, true},
    {"ImprinterMemory", [](SimulatedScannerSetup &d) { d.imprinter = ImprinterFitting::Fitted; },
     [](SimulatedScanner &) { kq::seams::FailNthAllocation(2); }, KQ_ERR_NO_MEMORY, true},
};

class FailedOpenTest : public FrontCaseTest<FailedOpenCase> {};

}  // namespace

TEST_P(FailedOpenTest, NeverGivesZeroAndLeavesTheDeviceClosed)
{
    const FailedOpenCase &c = TheCase();
    SimulatedScannerSetup setup;
    if (c.device) c.device(setup);
    Start(setup);
    if (c.inject) c.inject(*scanner);
    EXPECT_EQ(KQInitializeDevice(0, Target().c_str(), &handle), c.code);
    // The item exists although the open failed: the scanner is known to the driver, just not
    // opened.
    ASSERT_NE(Item(), nullptr);
    EXPECT_EQ(Item()->blDeviceOpened, 0);
    EXPECT_EQ(Item()->pImprinter, nullptr);
    if (!c.healsAfterward) return;

    // The next open is a first open again.
    kq::seams::FailNthAllocation(0);
    // Drops the commands of the failed open, so that the first entry checked below belongs to the
    // second one.
    Model().ClearTranscript();
    EXPECT_EQ(KQInitializeDevice(0, Target().c_str(), &handle), 0);
    EXPECT_EQ(Commands().front(), "inquiry 5");
    // No reset was sent, so the driver took this for a first open. A device wrongly left marked as
    // opened would have been reset here.
    EXPECT_EQ(Model().ResetCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Fronts, FailedOpenTest, KQ_FRONTS_AND(kFailedOpens), FrontName());

namespace {

struct GammaCase {
    const char *name;
    uint8_t byte120;
    uint16_t section;
};
// The high half of byte 120 has to be exactly 1 for two-byte entries: 0x1F still gives them
// despite its low bits, while 0x20 does not. A section holds four tables of 256 entries, so it
// takes 4 x 256 x 2 = 2048 or 4 x 256 x 1 = 1024 bytes.
const GammaCase kGammaCases[] = {
    {"SixteenBitEntries", 0x10, 2048},
    {"SixteenBitEntriesWithLowBits", 0x1F, 2048},
    {"EightBitEntries", 0x00, 1024},
    {"OtherHighBits", 0x20, 1024},
};

class GammaBufferTest : public FrontCaseTest<GammaCase> {};

}  // namespace

TEST_P(GammaBufferTest, OpenPreparesTwoIdentitySections)
{
    SimulatedScannerSetup setup;
    setup.profile.head[120] = TheCase().byte120;
    StartOpen(setup);
    const CScannerManagerScannerItem *item = Item();
    ASSERT_NE(item->pGammaTable, nullptr);
    const uint16_t section = item->wGammaSectionSize;
    EXPECT_EQ(section, TheCase().section);
    // 256 entries per table, of one or two bytes; entry i holds i.
    const uint32_t entryBytes = section / 4u / 256u;
    // Walks both sections byte by byte. With a section of 2048 an entry has 2 bytes: byte 515 is
    // in entry 515 / 2 % 256 = 1 and is its low byte, so 1 is expected, while byte 514 is the high
    // byte and must be 0. The modulo starts the identity afresh at each table.
    for (uint32_t at = 0; at < 2u * section; ++at) {
        const uint32_t entry = at / entryBytes % 256u;
        const bool lowByte = at % entryBytes == entryBytes - 1;
        ASSERT_EQ(item->pGammaTable[at], lowByte ? entry : 0u) << "at " << at;
    }
}

INSTANTIATE_TEST_SUITE_P(Fronts, GammaBufferTest, KQ_FRONTS_AND(kGammaCases), FrontName());

namespace {

struct ImageProcessCase {
    const char *name;
    uint16_t offset;
    uint8_t value;
    bool processes;
};
// A single bit anywhere in bytes 98 to 100 is enough, and the cases use a different bit in each.
// Byte 101 is compared as a number instead: 3 does not switch processing on, 4 does.
const ImageProcessCase kImageProcessCases[] = {
    {"None", 98, 0, false},       {"Byte98", 98, 0x40, true},    {"Byte99", 99, 0x01, true},
    {"Byte100", 100, 0x80, true}, {"Byte101Is3", 101, 3, false}, {"Byte101Is4", 101, 4, true},
};

class ImageProcessFlagTest : public FrontCaseTest<ImageProcessCase> {};

}  // namespace

TEST_P(ImageProcessFlagTest, FollowsTheAbilityBytes)
{
    SimulatedScannerSetup setup;
    setup.profile.head[TheCase().offset] = TheCase().value;
    StartOpen(setup);
    EXPECT_EQ(Item()->blDeviceImageProcess, TheCase().processes ? 1 : 0);
    // Checked in both directions, so the log line must also be absent when the device does no
    // processing.
    EXPECT_EQ(LogHas("Support ASIC do image processing."), TheCase().processes);
}

INSTANTIATE_TEST_SUITE_P(Fronts, ImageProcessFlagTest, KQ_FRONTS_AND(kImageProcessCases), FrontName());
