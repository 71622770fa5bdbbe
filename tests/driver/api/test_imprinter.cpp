// The imprinter: the probe of the first open, its ability record, what
// KQSetImprinterParameter refuses and the order in which it sends, and the
// imprinter part of a job stop.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "driver/core/CLLDMemoryManager.h"
#include "driver/core/KQDrvByteOrder.h"
#include "driver/core/driver_state.h"
#include "driver/io/CImprinter.h"
#include "driver/models/CScanner.h"
#include "tests/driver/api/api_fixture.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using namespace kqsim;

namespace {

// Command lists are compared in full, so the clock and NVM layout are fixed here together with the
// imprinter fitting.
SimulatedScannerSetup WithImprinter(ImprinterFitting fitting = ImprinterFitting::Fitted)
{
    SimulatedScannerSetup setup;
    setup.imprinter = fitting;
    setup.blClock = false;
    setup.bNvmLayout = 0;
    return setup;
}

// With all switches zero this record asks for nothing to be printed. Each test enables only the
// parts it needs on top of it.
ImprinterParameter Parameter()
{
    ImprinterParameter p{};
    p.Version = KQ_RECORD_VERSION;
    p.Size = sizeof p;
    return p;
}

class ImprinterTest : public FrontTest {
protected:
    // The copy is needed because the record is passed to the driver through a non-const pointer.
    // The four data pointers are told apart by position alone: counter font, image, date font,
    // pages.
    long SetImprinter(const ImprinterParameter &p, const uint8_t *counterFont = nullptr, const uint8_t *image = nullptr,
                      const uint8_t *dateFont = nullptr, const uint8_t *pages = nullptr)
    {
        ImprinterParameter copy = p;
        return KQSetImprinterParameter(0, &handle, &copy, counterFont, image, dateFont, pages);
    }
    // Dereferenced without a check, so it suits only a device that has an imprinter object. An
    // empty slot still has one, with blPresent at 0.
    CImprinter &Imprinter() { return *Item()->pImprinter; }
};

}  // namespace

TEST_P(ImprinterTest, ProbeFindsImprinterAndHead)
{
    // Start and Open leave the commands of the open in the transcript, which is what this test
    // looks at. StartOpen begins with an empty one, so tests that use Start and Open for other
    // reasons clear it themselves.
    Start(WithImprinter());
    Open();
    // Each entry is a command, its code in hexadecimal and the length in bytes. The second read of
    // 200 and the read of 201 follow only when the first read finds an imprinter; the empty slot
    // below stops after one.
    EXPECT_THAT(Commands(), ElementsAre("inquiry 5", "inquiry 1157", "read 200 71", "read 200 71", "read 201 71"));
    EXPECT_EQ(Imprinter().blPresent, 1);
    EXPECT_EQ(Imprinter().blHeadPresent, 1);
    EXPECT_TRUE(LogHas("ImprinterStatus = 1"));
}

TEST_P(ImprinterTest, ProbeOfAnEmptySlotAndOfAMissingHead)
{
    Start(WithImprinter(ImprinterFitting::EmptySlot));
    Open();
    EXPECT_THAT(Commands(), ElementsAre("inquiry 5", "inquiry 1157", "read 200 71"));
    EXPECT_EQ(Imprinter().blPresent, 0);
    EXPECT_EQ(Imprinter().blHeadPresent, 0);
    // Without an imprinter nothing is sent, whatever is set.
    ImprinterParameter p = Parameter();
    // The request is valid and would print on a fitted imprinter; here it succeeds without a
    // command. A device without an imprinter object answers KQ_ERR_NO_SCANNER instead.
    p.EnableCounter = 1;
    Model().ClearTranscript();
    EXPECT_EQ(SetImprinter(p), 0);
    EXPECT_TRUE(Commands().empty());
}

TEST_P(ImprinterTest, ProbeOfAnImprinterWithoutHead)
{
    Start(WithImprinter(ImprinterFitting::FittedNoHead));
    Open();
    // The two flags are separate: a missing head does not make the imprinter count as absent.
    EXPECT_EQ(Imprinter().blPresent, 1);
    EXPECT_EQ(Imprinter().blHeadPresent, 0);
}

TEST_P(ImprinterTest, AbilityFromStatusAndInformation)
{
    StartOpen(WithImprinter());
    // Taken after the open, so the difference of one below is the ability record alone, which the
    // call allocates and hands out through the pointer.
    const uint32_t used = pMemManager->Used();
    IMPRINTERABILITY_UNION *a = nullptr;
    ASSERT_EQ(KQGetImprinterAbility(0, &handle, &a), 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(pMemManager->Used(), used + 1);
    EXPECT_EQ(a->Version, 200);
    EXPECT_EQ(a->Size, 121);
    const uint8_t *status = scanner->Imprinter().StatusBytes();
    // The record does not follow the order of the status bytes: A is taken from 18 to 25, B from
    // 26 to 33 and C from 14 to 17.
    EXPECT_EQ(0, std::memcmp(a->bStatusA, status + 18, 8));
    EXPECT_EQ(0, std::memcmp(a->bStatusB, status + 26, 8));
    EXPECT_EQ(0, std::memcmp(a->bStatusC, status + 14, 4));
    const uint8_t *info = scanner->Imprinter().InformationBytes();
    for (uint32_t i = 0; i < 4; ++i) {
        uint32_t value = a->dwInformation[i];
        // The four values are big-endian and start behind a 7-byte header, so the last one, i = 3,
        // is read from byte 19.
        EXPECT_EQ(value, ReadBE32(info + 7 + 4 * i)) << i;
    }
    const auto *bytes = reinterpret_cast<const uint8_t *>(a);
    EXPECT_EQ(bytes[4], 0);
    // Bytes without a source have to be zero, so the block must be cleared before it is filled.
    for (uint32_t at = 21; at < 37; ++at) EXPECT_EQ(bytes[at], 0) << at;
    for (uint32_t at = 61; at < 121; ++at) EXPECT_EQ(bytes[at], 0) << at;
    // Only the information is read now. The status bytes in the record come from what the open has
    // already read.
    EXPECT_THAT(Commands(), ElementsAre("read 201 71"));

    // A failed read leaves no block behind.
    Model().AddFault({FaultTrigger::OnRead(0x201), FaultAction::Report(Busy())});
    // Starts as null and has to stay null, so a caller never receives a pointer from a failed
    // call. The first record is still counted in the check of Used().
    IMPRINTERABILITY_UNION *none = nullptr;
    EXPECT_EQ(KQGetImprinterAbility(0, &handle, &none), KQ_ERR_SCANNER_BUSY);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(pMemManager->Used(), used + 1);
}

TEST_P(ImprinterTest, DeviceWithoutImprinterObject)
{
    // The default set-up has no imprinter object. Both calls report KQ_ERR_NO_SCANNER although the
    // handle itself is valid.
    StartOpen();
    IMPRINTERABILITY_UNION *a = nullptr;
    EXPECT_EQ(KQGetImprinterAbility(0, &handle, &a), KQ_ERR_NO_SCANNER);
    ImprinterParameter p = Parameter();
    EXPECT_EQ(SetImprinter(p), KQ_ERR_NO_SCANNER);
}

TEST_P(ImprinterTest, NothingEnabledSwitchesPrintingOff)
{
    StartOpen(WithImprinter());
    EXPECT_EQ(SetImprinter(Parameter()), 0);
    EXPECT_THAT(Commands(), ElementsAre("send 203 8"));
    // Seven header bytes and one mode byte, here 0 for off. Byte 6 is 1 in this form, while the
    // multi-page form of the same record carries its whole length there.
    EXPECT_THAT(LastSent(0x203), ElementsAre(0, 0, 1, 0, 0, 0, 1, 0));
    EXPECT_EQ(Imprinter().blArmed, 0);
}

TEST_P(ImprinterTest, CounterAndDateTimeSendInOrder)
{
    StartOpen(WithImprinter());
    ImprinterParameter p = Parameter();
    p.EnableCounter = 1;
    p.CounterLength = 6;
    p.DigitNumberDirection = 1;
    p.CounterGlyphCode[0] = 0x30;
    // Glyph sizes count units of two font bytes: 2 and 1 make the 6 bytes of counterFont, and the
    // single 1 for the date makes the 2 bytes of dateFont.
    p.CounterGlyphSize[0] = 2;
    p.CounterGlyphSize[1] = 1;
    p.dwCounterStartValue = 1000;
    p.dwCounterYPosition = 40;
    p.CounterControl = 0x81;
    p.DateTimeType = 3;
    p.DateTimeSeparateSymbolDirection = 2;
    p.DateTimeGlyphSize[0] = 1;
    p.dwDateTimeYPosition = 80;
    p.dwPrintImageYPosition = 99;  // print image off: not sent
    const std::vector<uint8_t> counterFont = {1, 2, 3, 4, 5, 6};
    const std::vector<uint8_t> dateFont = {7, 8};
    ASSERT_EQ(SetImprinter(p, counterFont.data(), nullptr, dateFont.data()), 0);

    // The mode goes out before the glyph blocks and the parameters come last. The lengths follow
    // from the fonts: 29 + 6 = 35 for the counter and 21 + 2 = 23 for the date.
    EXPECT_THAT(Commands(), ElementsAre("send 207 14", "send 203 8", "send 205 35", "send 204 23", "send 202 39"));
    // The counter contributes 0x06, the date-time 0x08, and type 3 selects element 2 in the upper
    // bits, 2 << 4 = 0x20; together 0x2E.
    EXPECT_EQ(scanner->Imprinter().Mode(), 0x2E);

    std::vector<uint8_t> glyph = LastSent(0x205);
    EXPECT_EQ(ReadBE32(glyph.data() + 3), 35u);
    EXPECT_EQ(glyph[7], 1);
    // Glyph codes and sizes alternate from byte 9, so the first size is at 10 and the second at
    // 12. The font data begins at byte 29.
    EXPECT_EQ(glyph[9], 0x30);
    EXPECT_EQ(glyph[10], 2);
    EXPECT_EQ(glyph[12], 1);
    EXPECT_EQ(std::vector<uint8_t>(glyph.begin() + 29, glyph.end()), counterFont);
    std::vector<uint8_t> date = LastSent(0x204);
    EXPECT_EQ(date[7], 2);
    EXPECT_EQ(date[10], 1);
    EXPECT_EQ(std::vector<uint8_t>(date.begin() + 21, date.end()), dateFont);

    // Each part has a fixed place in this record, whether it is enabled or not: start value at 7,
    // counter length at 11, then the Y positions of counter, image and date-time. The image
    // position reads 0 because that part is off, although 99 was given.
    std::vector<uint8_t> params = LastSent(0x202);
    EXPECT_EQ(ReadBE32(params.data() + 7), 1000u);
    EXPECT_EQ(ReadBE32(params.data() + 11), 6u);
    EXPECT_EQ(ReadBE32(params.data() + 15), 40u);
    EXPECT_EQ(ReadBE32(params.data() + 19), 0u);
    EXPECT_EQ(ReadBE32(params.data() + 23), 80u);
    EXPECT_EQ(params[27], 0x81);
    EXPECT_EQ(Imprinter().blArmed, 1);
    EXPECT_TRUE(LogHas(" ImprinterParameter.CounterControl = 0x81"));
}

TEST_P(ImprinterTest, PrintImageBlock)
{
    StartOpen(WithImprinter());
    ImprinterParameter p = Parameter();
    p.EnablePrintImage = 1;
    p.dwPrintImageSize = 5;
    p.dwPrintImageYPosition = 12;
    const uint8_t image[5] = {9, 8, 7, 6, 5};
    ASSERT_EQ(SetImprinter(p, nullptr, image), 0);
    EXPECT_THAT(Commands(), ElementsAre("send 207 14", "send 203 8", "send 206 12", "send 202 39"));
    EXPECT_EQ(scanner->Imprinter().Mode(), 0x01);
    // The 12 in byte 6 is the block length, 7 header bytes and 5 image bytes. It only happens to
    // equal the Y position, which travels in the parameter record checked below.
    EXPECT_THAT(LastSent(0x206), ElementsAre(0, 0, 1, 0, 0, 0, 12, 9, 8, 7, 6, 5));
    EXPECT_EQ(ReadBE32(LastSent(0x202).data() + 19), 12u);
}

TEST_P(ImprinterTest, DateTimeTypeAboveSixPrintsNoDateTime)
{
    StartOpen(WithImprinter());
    ImprinterParameter p = Parameter();
    p.EnableCounter = 1;
    p.DateTimeType = 7;
    p.DateTimeGlyphSize[0] = 1;
    p.dwDateTimeYPosition = 80;
    const uint8_t dateFont[2] = {7, 8};
    ASSERT_EQ(SetImprinter(p, nullptr, nullptr, dateFont), 0);
    // Type 7 is not refused; the date-time is dropped with its font and position, so there is no
    // 204 command and the position is sent as 0. The counter block is 29 bytes because no counter
    // glyph has a size.
    EXPECT_THAT(Commands(), ElementsAre("send 207 14", "send 203 8", "send 205 29", "send 202 39"));
    EXPECT_EQ(scanner->Imprinter().Mode(), 0x06);
    EXPECT_EQ(ReadBE32(LastSent(0x202).data() + 23), 0u);
    EXPECT_EQ(Imprinter().blEnableDateTime, 0);
}

TEST_P(ImprinterTest, MultiPageSettingsMustUseEnabledParts)
{
    Start(WithImprinter());
    Open();
    ImprinterParameter p = Parameter();
    p.DateTimeType = 4;
    p.EnableMultiPagesSetting = 1;
    p.dwMultiPagesSettingSize = 2;
    // One byte per page: the low four bits name the parts to print and the upper bits the
    // date-time element. The second byte is 0x08 | 0x20 = 0x28, the date-time with element 2,
    // which type 4 does not allow.
    const uint8_t pages[2] = {0x08, 0x08 | (2 << 4)};
    Model().ClearTranscript();
    EXPECT_EQ(SetImprinter(p, nullptr, nullptr, nullptr, pages), KQ_ERR_PARAMETER);
    EXPECT_TRUE(LogHas("The datetime setting is out of the scope of the SetImprinterParameter defined."));
    // The refusal leaves the imprinter switched off.
    EXPECT_THAT(Commands(), ElementsAre("send 203 8"));
    EXPECT_EQ(scanner->Imprinter().Mode(), 0);
    EXPECT_EQ(Imprinter().blEnablePrinting, 0);

    // Type 3 holds element 2: accepted, the block replaces the mode record.
    p.DateTimeType = 3;
    Model().ClearTranscript();
    EXPECT_EQ(SetImprinter(p, nullptr, nullptr, nullptr, pages), 0);
    // The two page bytes make the mode record 7 + 2 = 9 long. The 205 block goes out for the
    // date-time even though the counter is off; it carries no font, hence 29.
    EXPECT_THAT(Commands(), ElementsAre("send 207 14", "send 203 9", "send 205 29", "send 202 39"));
    EXPECT_THAT(LastSent(0x203), ElementsAre(0, 0, 1, 0, 0, 0, 9, 0x08, 0x28));
}

namespace {

struct ImprinterRefusal {
    const char *name;
    // A plain function pointer, so the lambdas in the table must not capture anything.
    void (*change)(ImprinterParameter &);
    bool giveData;
    uint8_t pageSetting;  // the first byte of the data given
};

// The first three cases announce a size but give no data. In the others the page byte asks for a
// part that is off while a different part is enabled, so the refusal is due to that page byte and
// not to an imprinter with nothing to print.
const ImprinterRefusal kImprinterRefusals[] = {
    {"PrintImageWithoutData", [](ImprinterParameter &p) { p.EnablePrintImage = 1, p.dwPrintImageSize = 4; }, false, 0},
    {"CounterFontWithoutData", [](ImprinterParameter &p) { p.EnableCounter = 1, p.CounterGlyphSize[3] = 2; }, false, 0},
    {"PagesWithoutData", [](ImprinterParameter &p) { p.EnableMultiPagesSetting = 1, p.dwMultiPagesSettingSize = 3; },
     false, 0},
    {"PageUsesCounterThatIsOff",
     [](ImprinterParameter &p) {
         p.EnableMultiPagesSetting = 1, p.dwMultiPagesSettingSize = 1, p.EnablePrintImage = 1;
     },
     true, 0x02},
    {"PageUsesImageThatIsOff",
     [](ImprinterParameter &p) { p.EnableMultiPagesSetting = 1, p.dwMultiPagesSettingSize = 1, p.EnableCounter = 1; },
     true, 0x01},
    {"PageUsesDateTimeThatIsOff",
     [](ImprinterParameter &p) { p.EnableMultiPagesSetting = 1, p.dwMultiPagesSettingSize = 1, p.EnableCounter = 1; },
     true, 0x08},
    {"PageUsesDateTimeOfATypeAboveSix",
     [](ImprinterParameter &p) {
         // A type above six counts as no date-time at all, so a page that asks for it is refused
         // whatever element it names.
         p.EnableMultiPagesSetting = 1, p.dwMultiPagesSettingSize = 1, p.EnableCounter = 1, p.DateTimeType = 7;
     },
     true, 0x08 | (6 << 4)},
};

class ImprinterRefusalTest : public FrontCaseTest<ImprinterRefusal> {};

}  // namespace

TEST_P(ImprinterRefusalTest, RefusedAndSwitchedOff)
{
    StartOpen(WithImprinter());
    ImprinterParameter p = Parameter();
    TheCase().change(p);
    // The same buffer serves all four data pointers, so a size set by a case that gives data must
    // not exceed these 8 bytes.
    const uint8_t data[8] = {TheCase().pageSetting, 0, 0, 0, 0, 0, 0, 0};
    const uint8_t *given = TheCase().giveData ? data : nullptr;
    ImprinterParameter copy = p;
    EXPECT_EQ(KQSetImprinterParameter(0, &handle, &copy, given, given, given, given), KQ_ERR_PARAMETER);
    // The switch-off record is the only command: the settings are checked before any of them is
    // sent.
    EXPECT_THAT(Commands(), ElementsAre("send 203 8"));
    EXPECT_EQ(Item()->pImprinter->blEnablePrinting, 0);
    // A refused call must leave no glyph data for a later one to send.
    EXPECT_EQ(Item()->pImprinter->GlyphBlock.dwSize, 0u);
}

INSTANTIATE_TEST_SUITE_P(Refusals, ImprinterRefusalTest, KQ_FRONTS_AND(kImprinterRefusals), FrontName());

TEST_P(ImprinterTest, DeviceFailureIsReportedAndPrintingSwitchedOff)
{
    Start(WithImprinter());
    Open();
    // 202 is the last command of the sequence, so by the time it fails the mode and the glyph
    // block have already reached the device and printing has to be undone.
    Model().AddFault({FaultTrigger::OnSend(0x202), FaultAction::Report(PaperJam())});
    ImprinterParameter p = Parameter();
    p.EnableCounter = 1;
    Model().ClearTranscript();
    EXPECT_EQ(SetImprinter(p), KQ_ERR_PAPER_JAM);
    // The switch-off that follows succeeds, and the paper jam must still be the recorded status.
    EXPECT_EQ(Item()->lLastStatus, KQ_ERR_PAPER_JAM);
    EXPECT_THAT(Commands(),
                ElementsAre("send 207 14", "send 203 8", "send 205 29", "send 202 39", "sense 0", "send 203 8"));
    EXPECT_EQ(scanner->Imprinter().Mode(), 0);
}

TEST_P(ImprinterTest, HeadTestWhenAskedForAFeederScan)
{
    Start(WithImprinter());
    Open();
    SCANPARAMETER_UNION scan{};
    scan.Version = KQ_RECORD_VERSION;
    scan.ScanMethod = 1;
    scan.ExtParam0 = 0x4000;
    KQSetParameter(0, &handle, &scan);  // stored even if the check refuses it
    Model().ClearTranscript();
    EXPECT_EQ(SetImprinter(Parameter()), 0);
    // Nothing is enabled, so printing is switched off first. The head test then sends B2 between
    // two 20C commands, and the second leaves the head disabled.
    EXPECT_THAT(Commands(), ElementsAre("send 203 8", "send 20C 8", "send B2 9", "send 20C 8"));
    EXPECT_THAT(LastSent(0xB2), ElementsAre(0, 0, 1, 0, 9, 0, 0, 0, 0));
    EXPECT_FALSE(scanner->Imprinter().HeadEnabled());
}

TEST_P(ImprinterTest, MotorStartAndStopStayPaired)
{
    StartOpen(WithImprinter());
    CImprinter &imprinter = Imprinter();
    // A stop before any start succeeds and sends nothing. The same goes for a repeated start and a
    // repeated stop, so six calls give just two commands, and the last one carries 2 in byte 7 for
    // the stop.
    EXPECT_TRUE(imprinter.StopImprinterMotor(true));
    EXPECT_TRUE(imprinter.StartImprinterMotor(true));
    EXPECT_TRUE(imprinter.StartImprinterMotor(false));
    EXPECT_TRUE(scanner->Imprinter().MotorRunning());
    EXPECT_TRUE(imprinter.StopImprinterMotor(true));
    EXPECT_TRUE(imprinter.StopImprinterMotor(false));
    EXPECT_THAT(Commands(), ElementsAre("send 20D 8", "send 20D 8"));
    EXPECT_FALSE(scanner->Imprinter().MotorRunning());
    EXPECT_EQ(LastSent(0x20D)[7], 2);
}

TEST_P(ImprinterTest, JobStopTurnsAnArmedImprinterOff)
{
    Start(WithImprinter());
    Open();
    SCANPARAMETER_UNION scan{};
    scan.Version = KQ_RECORD_VERSION;
    scan.ScanMethod = 4;
    KQSetParameter(0, &handle, &scan);
    ImprinterParameter p = Parameter();
    p.EnableCounter = 1;
    ASSERT_EQ(SetImprinter(p), 0);
    // Started directly on the object, because no job runs here that would do it. The job stop then
    // has a running motor to stop.
    ASSERT_TRUE(Imprinter().StartImprinterMotor(true));
    Model().ClearTranscript();

    EXPECT_EQ(KQStopJob(0, &handle), 0);
    // The head goes first, then the motor, then the mode. The stop also drops the glyph block and
    // both state flags, so the next job starts without leftovers.
    EXPECT_THAT(Commands(), ElementsAre("send 20C 8", "send 20D 8", "send 203 8"));
    EXPECT_EQ(Imprinter().blArmed, 0);
    EXPECT_EQ(Imprinter().blMotorStarted, 0);
    EXPECT_EQ(Imprinter().GlyphBlock.dwSize, 0u);
    EXPECT_EQ(scanner->Imprinter().Mode(), 0);
    EXPECT_TRUE(LogHas("<=KQStopJob out = 0"));
}

// A head that cannot be switched off fails the job stop, and the motor is
// stopped and printing switched off all the same: nothing is left running
// for the next job.
TEST_P(ImprinterTest, JobStopWithAFailingHeadStillStopsTheMotorAndPrinting)
{
    Start(WithImprinter());
    Open();
    SCANPARAMETER_UNION scan{};
    scan.Version = KQ_RECORD_VERSION;
    scan.ScanMethod = 1;
    KQSetParameter(0, &handle, &scan);
    ImprinterParameter p = Parameter();
    p.EnableCounter = 1;
    ASSERT_EQ(SetImprinter(p), 0);
    ASSERT_TRUE(Imprinter().StartImprinterMotor(true));
    // Added after the settings are sent, so the fault meets the head command of the job stop.
    Model().AddFault({FaultTrigger::OnSend(0x20C), FaultAction::Report(PaperJam())});
    Model().ClearTranscript();

    EXPECT_EQ(KQStopJob(0, &handle), KQ_ERR_PAPER_JAM);
    // The sense request belongs to the failed head command. The two remaining steps succeed, yet
    // the call returns the error of the first.
    EXPECT_THAT(Commands(), ElementsAre("send 20C 8", "sense 0", "send 20D 8", "send 203 8"));
    EXPECT_EQ(Item()->lLastStatus, KQ_ERR_PAPER_JAM);
    EXPECT_EQ(Imprinter().blMotorStarted, 0);
    EXPECT_FALSE(scanner->Imprinter().MotorRunning());
    EXPECT_EQ(scanner->Imprinter().Mode(), 0);
}

TEST_P(ImprinterTest, JobStopWithoutImprinterSendsNothing)
{
    StartOpen();
    // Stopping a job is no error on a device without an imprinter; only the unknown handle below
    // is refused.
    EXPECT_EQ(KQStopJob(0, &handle), 0);
    EXPECT_TRUE(Commands().empty());
    unsigned int unknown = 4;
    EXPECT_EQ(KQStopJob(0, &unknown), KQ_ERR_NO_SCANNER);
}

// Runs each ImprinterTest case once per front, so the expected commands and results have to be the
// same on all of them.
INSTANTIATE_TEST_SUITE_P(Fronts, ImprinterTest, KQ_FRONTS, FrontName());
