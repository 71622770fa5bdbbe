// The device set-up a job's IO thread makes before its pages: shading
// calibration, the colour matrix and the gamma tables, byte by byte as the
// simulated scanner received them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/core/test_seams.h"
#include "driver/io/IoObject.h"
#include "driver/models/CScanner.h"
#include "driver/scan/setup/Calibration.h"
#include "driver/scan/setup/GammaMatrix.h"
#include "tests/driver/api/job_fixture.h"

using namespace kqsim;

namespace {

using Strings = std::vector<std::string>;

// Runs single set-up operations (calibration, colour matrix, gamma tables) against the simulated
// scanner and compares the commands, packet bytes and stored status with worked values. Prepare
// opens the device and derives the device scan parameter, Run or a lock pair written out in the
// test brackets the operation, and the checks then read the transcript and what the simulator
// kept. A test that loops over cases keeps the device open, so each round stores its request,
// derives the parameter again and clears whatever record the previous round could have left. The
// operations work from the derived parameter, so a request stored without that step would not
// reach them.
class DeviceSetupTest : public JobApiTest {
protected:
    // Opens the device, stores the request and derives the device scan
    // parameter from it as the job start does.
    void Prepare(const SimulatedScannerSetup &setup, SCANPARAMETER_UNION request = SmallRequest(),
                 const Device_Features *features = nullptr)
    {
        StartOpen(setup, features);
        SetRequest(request);
        Item()->pScanner->TransformScanParameter(Item());
        // Cleared last, so that the command lists the tests compare start with the operation under
        // test and not with the traffic of opening.
        Model().ClearTranscript();
    }
    // One operation inside the IO lock bracket, as the IO thread runs it.
    template <class Operation>
    uint32_t Run(Operation op)
    {
        // EXPECT and not ASSERT: a GoogleTest ASSERT returns without a value, which does not
        // compile in a function that returns one.
        EXPECT_TRUE(Item()->pIoObject->IoLockStart());
        // The result is held until the lock is released, so a failing operation that returns 0
        // still passes through IoLockEnd.
        uint32_t result = op(Item());
        Item()->pIoObject->IoLockEnd();
        return result;
    }
    uint32_t Calibrate()
    {
        // Run calls its operation with the item alone; the lambda supplies the second argument.
        // DoSendYCCMatrix needs none and is handed to Run directly.
        return Run([](CScannerManagerScannerItem *item) { return DoCalibration(item, nullptr); });
    }
};

// Sets the calibration data before the device is opened. Tests that change them on an open device
// go through SetSetup of the simulator instead.
SimulatedScannerSetup Calibrating(const CalibrationSetup &calibration)
{
    SimulatedScannerSetup setup = CapableDevice();
    setup.calibration = calibration;
    return setup;
}

SCANPARAMETER_UNION Colour()
{
    SCANPARAMETER_UNION p = SmallRequest();
    p.ScanMode = 4;
    p.BitsPerPixel = 24;
    // 100 pixels of three bytes. The line length has to follow the bit depth whenever a test
    // changes the mode.
    p.BytesPerLine = 300;
    return p;
}

TEST_P(DeviceSetupTest, OneChannelGainsOfTheWorkedValues)
{
    CalibrationSetup c;
    c.wWidth = 1296;
    c.bLines = 12;
    c.wTargets[0] = 300;
    c.wTargets[1] = 240;
    c.wTargets[2] = 400;
    Prepare(Calibrating(c));
    EXPECT_EQ(Calibrate(), 1u);
    // The white data are 1296 samples x 12 lines = 15552 bytes, and the read asks for 5 more. The
    // gains take 1296 x 2 = 2592 bytes behind a 7-byte header, 2599 in all.
    EXPECT_EQ(Commands(), Strings({"read 60 36", "read 61 15557", "send 82 2599"}));
    // A target of 240 over a mean of 200 x 256: 0x4CCC for every pixel.
    std::vector<uint8_t> packet = LastSent(0x82);
    ASSERT_EQ(packet.size(), 2599u);
    // Bytes 3 and 4 hold the whole packet length, header included, high byte first: 0x0A27 = 2599.
    // The last header byte is the channel, 2 for a one-channel calibration.
    EXPECT_THAT(std::vector<uint8_t>(packet.begin(), packet.begin() + 7),
                ::testing::ElementsAre(0, 0, 0, 0x0A, 0x27, 0, 2));
    // The gains start behind the header and go low byte first, unlike the length in the header:
    // 0x4CCC is sent as CC 4C.
    for (size_t i = 7; i < packet.size(); i += 2) {
        ASSERT_EQ(packet[i], 0xCC) << i;
        ASSERT_EQ(packet[i + 1], 0x4C) << i;
    }
    EXPECT_TRUE(LogHas("<=DoCalibration ret=1"));
}

TEST_P(DeviceSetupTest, ColourFilterChoosesTheOneChannelTarget)
{
    // Filters 1, 2 and 3 take targets 0, 1 and 2; no filter takes target 1, as filter 2 does. The
    // gain is target x 2^22 / mean: over 51200, 300 gives 24576 (0x6000) and 400 gives 32768
    // (0x8000).
    struct Case {
        uint8_t filter;
        uint16_t gain;
    } cases[] = {{0, 0x4CCC}, {1, 0x6000}, {2, 0x4CCC}, {3, 0x8000}};
    CalibrationSetup c;
    c.wWidth = 8;
    c.wTargets[0] = 300;
    c.wTargets[1] = 240;
    c.wTargets[2] = 400;
    Prepare(Calibrating(c));
    for (const Case &k : cases) {
        SCANPARAMETER_UNION p = SmallRequest();
        p.ColorFilter = k.filter;
        SetRequest(p);
        Item()->pScanner->TransformScanParameter(Item());
        ASSERT_EQ(Calibrate(), 1u);
        const auto &gains = scanner->Calibration().Gains();
        // Asserted first because at(2) throws when no gains arrived for channel 2.
        ASSERT_EQ(gains.count(2), 1u);
        EXPECT_THAT(gains.at(2), ::testing::Each(k.gain)) << int(k.filter);
    }
}

// A colour calibration: three channels interleaved per pixel, one packet
// per channel.
TEST_P(DeviceSetupTest, ThreeChannelGainsGoAsOnePacketPerChannel)
{
    CalibrationSetup c;
    c.wWidth = 4;
    c.bLines = 6;  // two lines of each channel
    c.bFlags = 0x01;
    Prepare(Calibrating(c), Colour());
    // One line here is 4 pixels x 3 levels = 12 bytes, so two lines make the 24 bytes that bLines
    // = 6 announces at width 4. Different levels per channel show up any mix-up of the
    // interleaving.
    std::vector<uint8_t> white;
    for (int line = 0; line < 2; ++line)
        for (int pixel = 0; pixel < 4; ++pixel)
            for (uint8_t level : {200, 100, 50}) white.push_back(level);
    scanner->Calibration().SetWhiteData(white);
    EXPECT_EQ(Calibrate(), 1u);
    // 24 white bytes and 5 more make the read of 29; four two-byte gains behind the 7-byte header
    // make each packet 15.
    EXPECT_EQ(Commands(), Strings({"read 60 36", "read 62 29", "send 82 15", "send 82 15", "send 82 15"}));
    const auto &gains = scanner->Calibration().Gains();
    EXPECT_THAT(gains.at(0), ::testing::Each(0x4CCC));  // 240 over 200 x 256
    EXPECT_THAT(gains.at(1), ::testing::Each(0x9999));  // over 100 x 256
    EXPECT_THAT(gains.at(2), ::testing::Each(0xFFFF));  // over 50 x 256: beyond the top
    // Without the per-channel flag the first channel's gains go in one
    // packet, marked channel 2.
    c.bFlags = 0;
    scanner->Calibration().SetSetup(c);
    Model().ClearTranscript();
    EXPECT_EQ(Calibrate(), 1u);
    EXPECT_EQ(Commands(), Strings({"read 60 36", "read 62 29", "send 82 15"}));
    // Channel 2 held 0xFFFF after the first calibration, so 0x4CCC can only be the first channel's
    // gain under the new marking.
    EXPECT_THAT(scanner->Calibration().Gains().at(2), ::testing::Each(0x4CCC));
}

TEST_P(DeviceSetupTest, TwoByteSamplesAreReadLowByteFirst)
{
    CalibrationSetup c;
    c.wWidth = 16;
    c.bSampleBytes = 2;
    // 51200 is 0xC800, sent as 00 C8. Read in the wrong order it would be 200, and 240 x 2^22 /
    // 200 is far beyond 0xFFFF, so the gain tells the two orders apart.
    c.wWhiteLevel = 200 * 256;
    Prepare(Calibrating(c));
    EXPECT_EQ(Calibrate(), 1u);
    // 16 samples x 2 bytes x 12 lines = 384, plus 5, is 389. The gains are two bytes each whatever
    // the sample size: 32 + 7 = 39.
    EXPECT_EQ(Commands(), Strings({"read 60 36", "read 61 389", "send 82 39"}));
    EXPECT_THAT(scanner->Calibration().Gains().at(2), ::testing::Each(0x4CCC));
}

// Having nothing to calibrate counts as success: the result is 1 after the information read, with
// neither white data read nor gains sent.
TEST_P(DeviceSetupTest, DeviceThatNeedsNoCalibrationIsLeftAlone)
{
    CalibrationSetup c;
    c.blNeeded = false;
    Prepare(Calibrating(c));
    EXPECT_EQ(Calibrate(), 1u);
    EXPECT_EQ(Commands(), Strings({"read 60 36"}));
    EXPECT_TRUE(LogHas("=>There is no need to do calibration."));
}

// Calibration information that describes no white data the gains could be
// worked out of: -2020, before the white data are read.
TEST_P(DeviceSetupTest, CalibrationInformationOutOfRangeIsRefused)
{
    struct Case {
        // Spoils one field of otherwise default calibration information, so each refusal has a
        // single cause. The zero channel-0 target needs a colour request, because a gray one
        // without a filter works with target 1.
        void (*set)(CalibrationSetup &);
        bool colour;
    } cases[] = {
        {[](CalibrationSetup &c) { c.wWidth = 0; }, false},
        {[](CalibrationSetup &c) { c.wWidth = kMaxCalibrationWidth + 1; }, false},
        {[](CalibrationSetup &c) { c.bSampleBytes = 3; }, false},
        {[](CalibrationSetup &c) { c.bSampleBytes = 0; }, false},
        {[](CalibrationSetup &c) { c.wTargets[0] = 0; }, true},
    };
    Prepare(CapableDevice(), Colour());
    for (const Case &k : cases) {
        CalibrationSetup c;
        k.set(c);
        scanner->Calibration().SetSetup(c);
        SetRequest(k.colour ? Colour() : SmallRequest());
        Item()->pScanner->TransformScanParameter(Item());
        Model().ClearTranscript();
        // Reset in each round; otherwise the code left by the previous case would satisfy the
        // status check even if this case stored none.
        Item()->lLastStatus = 0;
        EXPECT_EQ(Calibrate(), 0u);
        EXPECT_EQ(Item()->lLastStatus, KQ_ERR_CALIBRATION);
        EXPECT_EQ(Commands(), Strings({"read 60 36"}));
    }
    EXPECT_TRUE(LogHas("Calibration information refused: channel-0 white target"));
}

// No white line (or, in three channels, fewer than one of each channel):
// every column's mean is 0, taken as 1, so every gain is the top.
TEST_P(DeviceSetupTest, TooFewWhiteLinesGiveTheTopGain)
{
    struct Case {
        uint8_t lines;
        bool colour;
        // The width is 64 here, so each gain packet is 64 x 2 + 7 = 135 bytes. Two lines in colour
        // are still read in full (2 x 64 + 5 = 133), although they do not make one line of each of
        // the three channels.
        Strings commands;
    } cases[] = {
        {0, false, {"read 60 36", "read 61 5", "send 82 135"}},
        {0, true, {"read 60 36", "read 62 5", "send 82 135", "send 82 135", "send 82 135"}},
        {2, true, {"read 60 36", "read 62 133", "send 82 135", "send 82 135", "send 82 135"}},
    };
    Prepare(CapableDevice());
    for (const Case &k : cases) {
        SCOPED_TRACE(::testing::Message() << int(k.lines) << (k.colour ? " colour" : " gray"));
        CalibrationSetup c;
        c.bLines = k.lines;
        c.bFlags = 0x01;
        // Below 1024 on purpose: from 1024 on the gain is 0xFFFF over any 16-bit mean, so a larger
        // target would hide whether the mean was really taken as 1.
        c.wTargets[1] = 1000;
        scanner->Calibration().SetSetup(c);
        SetRequest(k.colour ? Colour() : SmallRequest());
        Item()->pScanner->TransformScanParameter(Item());
        Model().ClearTranscript();
        Item()->lLastStatus = 0;
        EXPECT_EQ(Calibrate(), 1u);
        EXPECT_EQ(Item()->lLastStatus, 0);
        EXPECT_EQ(Commands(), k.commands);
        for (const auto &[channel, gains] : scanner->Calibration().Gains())
            EXPECT_THAT(gains, ::testing::Each(0xFFFF)) << int(channel);
    }
}

// A buffer the calibration cannot get: -2006 as everywhere else, and no
// gain goes to the device.
TEST_P(DeviceSetupTest, CalibrationWithoutMemoryStoresTheAllocationCode)
{
    Prepare(CapableDevice());
    // Each of the first three allocations fails in turn. The command list is the same every time,
    // so all three lie behind the information read and ahead of the white data read.
    for (int failing = 1; failing <= 3; ++failing) {
        SCOPED_TRACE(failing);
        Model().ClearTranscript();
        Item()->lLastStatus = 0;
        kq::seams::FailNthAllocation(failing);
        EXPECT_EQ(Calibrate(), 0u);
        // Switched off before the checks and the next round, so that the failure stays confined to
        // the calibration call.
        kq::seams::FailNthAllocation(0);
        EXPECT_EQ(Item()->lLastStatus, KQ_ERR_NO_MEMORY);
        EXPECT_EQ(Commands(), Strings({"read 60 36"}));
    }
}

TEST_P(DeviceSetupTest, DumpFilesAtHigherDebugLevels)
{
    CalibrationSetup c;
    c.wWidth = 4;
    c.bLines = 2;
    Prepare(Calibrating(c));
    KQSetDebugMode(0, 2, dir.path().c_str());
    EXPECT_EQ(Calibrate(), 1u);
    EXPECT_EQ(dir.Read("CaliRaw.txt"), "CaliRaw\nbyte per pixel = 1\nWidth = 4\nLength = 2\n");
    // The raw dump is the white data without a header: 4 samples x 2 lines, each at level 200.
    EXPECT_EQ(dir.Read("Cali.Raw"), std::string(8, char(200)));
    const std::string head = dir.Read("CaliH.Raw");
    ASSERT_EQ(head.size(), 44u + 3 * 8);  // a one-channel read shows each byte three times
    EXPECT_EQ(head.substr(0, 4), "CALI");
    EXPECT_EQ(uint8_t(head[6]), 8);    // bits of a sample
    EXPECT_EQ(uint8_t(head[8]), 2);    // lines
    EXPECT_EQ(uint8_t(head[10]), 4);   // width
    EXPECT_EQ(uint8_t(head[16]), 24);  // sample bytes, tripled
    EXPECT_EQ(uint8_t(head[20]), 1);
    const std::string gains = dir.Read("CaliF.Raw");
    ASSERT_EQ(gains.size(), 44u + 3 * 8);  // the single packet's gains three times
    // 6 x 4 = 24, the size of the four two-byte gains written three times.
    EXPECT_EQ(uint8_t(gains[12]), 24);     // 6 x w after a single packet
    EXPECT_EQ(dir.Read("CaliR.Raw").size(), 8u);
}

TEST_P(DeviceSetupTest, ColourMatrixOfTheMode)
{
    struct Case {
        const char *name;
        uint32_t mode;
        uint8_t bits, filter;
        // Nine words, high byte first. A fraction is stored in thousandths, 0x1000 marks a
        // negative value and 0x0400 stands for 1.0: 0.299 is 299 = 0x012B, and 0x11A2 is -(0x1A2 =
        // 418) thousandths. Gray without a filter repeats the luminance row for all three outputs;
        // colour and filtered gray send the identity.
        std::vector<uint8_t> block;
    } cases[] = {
        {"YCC",
         0x1000004,
         16,
         0,
         {0x01, 0x2B, 0x02, 0x4B, 0x00, 0x72, 0x01, 0xF4, 0x11, 0xA2, 0x10, 0x51, 0x10, 0xA8, 0x11, 0x4B, 0x01, 0xF4}},
        {"Colour", 4, 24, 0, {4, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 4, 0}},
        {"GrayWithFilter", 2, 8, 2, {4, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 4, 0}},
        {"Gray",
         2,
         8,
         0,
         {0x01, 0x2B, 0x02, 0x4B, 0x00, 0x72, 0x01, 0x2B, 0x02, 0x4B, 0x00, 0x72, 0x01, 0x2B, 0x02, 0x4B, 0x00, 0x72}},
    };
    Prepare(CapableDevice());
    for (const Case &c : cases) {
        SCANPARAMETER_UNION p = SmallRequest();
        p.ScanMode = c.mode;
        p.BitsPerPixel = c.bits;
        p.BytesPerLine = 100 * c.bits / 8;
        p.ColorFilter = c.filter;
        SetRequest(p);
        Item()->pScanner->TransformScanParameter(Item());
        EXPECT_EQ(Run(DoSendYCCMatrix), 1u) << c.name;
        EXPECT_EQ(LastSent(0x83), c.block) << c.name;
        // The block is compared both as sent and as the simulator stored it; unlike the gain
        // packets it has no header.
        EXPECT_EQ(scanner->Tone().Matrix(), c.block) << c.name;
    }
}

// Which gamma tables go to which channels, by mode, filter and features.
struct GammaCase {
    const char *name;
    std::vector<Device_Features> features;  // ended by 0 when used
    uint32_t mode;
    uint8_t bits, filter;
    bool wide;                                       // 16-bit entries: 2048-byte sections
    // Tables are counted in quarters of a section over the whole two-section buffer, so tables 0
    // to 3 lie in the first section and table 4 opens the second. The pairs stand in sending
    // order.
    std::vector<std::pair<uint8_t, uint8_t>> sends;  // (table, channel)
};

// GoogleTest finds this overload through the argument's namespace, so it must stay beside
// GammaCase; without it a failing case prints as raw bytes instead of its name.
void PrintTo(const GammaCase &c, std::ostream *os) { *os << c.name; }

// By default filter f sends table f to channel f - 1, and no filter sends tables 1 to 3 to
// channels 0 to 2. Feature 43 puts table 4 in place of the chosen table but keeps the channel
// (filter 3: table 4 to channel 2), feature 6 does so for YCC, and feature 27 sends the filter's
// table to all three channels.
const GammaCase kGammaCases[] = {
    {"GrayFilter2", {}, 2, 8, 2, false, {{2, 1}}},
    {"GrayNoFilter", {}, 2, 8, 0, false, {{1, 0}, {2, 1}, {3, 2}}},
    {"Colour", {}, 4, 24, 0, false, {{1, 0}, {2, 1}, {3, 2}}},
    {"ColourCommonTable", {43}, 4, 24, 0, false, {{4, 0}, {4, 1}, {4, 2}}},
    {"GrayCommonTable", {43}, 2, 8, 3, false, {{4, 2}}},
    {"FilteredTableToAll", {27}, 2, 8, 3, false, {{3, 0}, {3, 1}, {3, 2}}},
    {"YCCCommonTable", {6}, 0x1000004, 16, 0, false, {{4, 0}, {4, 1}, {4, 2}}},
    {"SixteenBitEntries", {}, 2, 8, 1, true, {{1, 0}}},
    {"Inverted", {33}, 2, 8, 2, false, {{2, 1}}},
};

class GammaSendTest : public FrontCaseTest<GammaCase> {};

TEST_P(GammaSendTest, TablesAndChannels)
{
    const GammaCase &c = TheCase();
    std::vector<Device_Features> features = c.features;
    // The feature list handed to the device ends at 0. The case's own list stays without it for
    // the search for feature 33 below.
    features.push_back(0);
    SimulatedScannerSetup setup = CapableDevice();
    // This profile byte selects the entry width and with it the section size: 2048 bytes for 0x10,
    // 1024 for 0. It has to be set before the device is opened.
    setup.profile.head[120] = c.wide ? 0x10 : 0x00;
    StartOpen(setup, features.data());
    SCANPARAMETER_UNION p = SmallRequest();
    p.ScanMode = c.mode;
    p.BitsPerPixel = c.bits;
    p.BytesPerLine = 100 * c.bits / 8;
    p.ColorFilter = c.filter;
    ASSERT_EQ(KQSetParameter(0, &handle, &p), 0);
    CScannerManagerScannerItem *item = Item();
    item->pScanner->TransformScanParameter(item);
    // Every table of the buffer distinct.
    const uint32_t q = item->wGammaSectionSize / 4u;
    // i * 7 alone repeats after 256 bytes, which would make all tables equal. Adding the table
    // number i / q separates them: table 0 starts with 0, table 1 with 1, table 4 with 4.
    for (uint32_t i = 0; i < 2u * item->wGammaSectionSize; ++i)
        item->pGammaTable[i] = static_cast<uint8_t>(i * 7 + i / q);
    const std::vector<uint8_t> buffer(item->pGammaTable, item->pGammaTable + 2 * item->wGammaSectionSize);
    Model().ClearTranscript();

    ASSERT_TRUE(item->pIoObject->IoLockStart());
    EXPECT_EQ(DoSendGammaTable(item), 1u);
    item->pIoObject->IoLockEnd();

    const std::vector<std::vector<uint8_t>> &packets = scanner->Tone().GammaPackets();
    ASSERT_EQ(packets.size(), c.sends.size());
    const bool inverted = std::find(c.features.begin(), c.features.end(), 33) != c.features.end();
    for (size_t i = 0; i < packets.size(); ++i) {
        const auto [table, channel] = c.sends[i];
        // An 8-byte header, then the table. Bytes 3 and 4 are the length with the header, high
        // byte first: 256 + 8 = 0x0108, or 512 + 8 = 0x0208. Byte 6 is the channel.
        std::vector<uint8_t> expected = {0, 0,       1, static_cast<uint8_t>((q + 8) >> 8), static_cast<uint8_t>(q + 8),
                                         0, channel, 8};
        for (uint32_t k = 0; k < q; ++k) {
            uint8_t byte = buffer[table * q + k];
            // Feature 33 inverts the bytes on their way out. Its case has one-byte entries, so the
            // whole table is expected inverted.
            expected.push_back(inverted ? static_cast<uint8_t>(~byte) : byte);
        }
        EXPECT_EQ(packets[i], expected) << "packet " << i;
    }
    // The buffer itself never changes.
    EXPECT_EQ(std::vector<uint8_t>(item->pGammaTable, item->pGammaTable + buffer.size()), buffer);
    if (c.wide) {
        EXPECT_EQ(packets[0].size(), 520u);
    }
}

// The gamma buffer's first section inverted in place: every byte of
// one-byte entries, the value byte of 16-bit entries; the second section
// and the device stay as they were.
struct EntryWidth {
    const char *name;
    bool wide;  // 16-bit entries
};
const EntryWidth kEntryWidths[] = {{"OneByteEntries", false}, {"TwoByteEntries", true}};

void PrintTo(const EntryWidth &c, std::ostream *os) { *os << c.name; }

class InvertGammaTest : public FrontCaseTest<EntryWidth> {};

TEST_P(InvertGammaTest, InvertsTheFirstSectionsValues)
{
    const bool wide = TheCase().wide;
    SimulatedScannerSetup setup = CapableDevice();
    setup.profile.head[120] = wide ? 0x10 : 0x00;
    StartOpen(setup);
    CScannerManagerScannerItem *item = Item();
    const uint32_t section = item->wGammaSectionSize;
    ASSERT_EQ(section, wide ? 2048u : 1024u);
    const std::vector<uint8_t> before(item->pGammaTable, item->pGammaTable + 2 * section);
    DoInvertGammaTable(item);
    for (uint32_t i = 0; i < 2 * section; ++i) {
        // 16-bit entries are stored high byte first, so the value is the odd byte. Inverting the
        // even byte too would lift the entry out of the 0 to 255 range.
        const bool inverted = i < section && (!wide || i % 2 == 1);
        ASSERT_EQ(item->pGammaTable[i], inverted ? uint8_t(~before[i]) : before[i]) << i;
    }
    // The identity of 16-bit entries becomes 0x00FF - i: still an entry of
    // an 8-bit table.
    if (wide) {
        EXPECT_EQ(item->pGammaTable[2 * 10], 0);
        EXPECT_EQ(item->pGammaTable[2 * 10 + 1], 0xFF - 10);
    }
    EXPECT_TRUE(Commands().empty());
}

INSTANTIATE_TEST_SUITE_P(Widths, InvertGammaTest, KQ_FRONTS_AND(kEntryWidths), FrontName());

TEST_P(DeviceSetupTest, InvertScanIsNeverAsked)
{
    StartOpen(CapableDevice());
    EXPECT_FALSE(IsInvertScan(Item()));
    EXPECT_TRUE(LogHas(" *** FolivantScan? = 0"));
}

INSTANTIATE_TEST_SUITE_P(Gamma, GammaSendTest, KQ_FRONTS_AND(kGammaCases), FrontName());
// A TEST_P suite runs nothing until it is instantiated, so a new parameterised fixture needs its
// own line here.
INSTANTIATE_TEST_SUITE_P(Fronts, DeviceSetupTest, KQ_FRONTS, FrontName());

}  // namespace
