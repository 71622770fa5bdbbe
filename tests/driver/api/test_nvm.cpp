// The NVM services over the simulated scanner's NVM store: the whole record
// and the 22 tagged items read and written in both layouts, the NVM test on
// a sound and on a worn memory, a new machine's record with the imprinter's
// block, the checks made before anything is sent, and faults in the middle
// of a write. The store is the device's: what it holds afterwards is what
// the device would hold.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "driver/core/CLLDMemoryManager.h"
#include "driver/core/KQDrvByteOrder.h"
#include "driver/core/driver_state.h"
#include "driver/core/test_seams.h"
#include "tests/driver/api/api_fixture.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using namespace kqsim;

namespace {

using Bytes = std::vector<uint8_t>;

// Every date the driver writes is this day.
constexpr int kYear = 2026, kMonth = 3, kDay = 15;

// Runs on one front with the driver's date held at a known day, so that the dates in a record can
// be compared byte by byte. The tests compare three views: the block the application gets, the
// payload sent and the bytes in the simulated store.
class NvmTest : public DeviceApiTest {
protected:
    void SetUp() override
    {
        SelectFront(DeviceFronts().front());
        DeviceApiTest::SetUp();
        std::tm day{};
        day.tm_year = kYear - 1900;
        day.tm_mon = kMonth - 1;
        day.tm_mday = kDay;
        day.tm_hour = 12;
        // Leaves it to mktime whether daylight saving applies. With the hour at noon, a shift of
        // an hour could not move the date.
        day.tm_isdst = -1;
        kq::seams::fixedLocalTime.store(static_cast<long long>(std::mktime(&day)));
    }
    void TearDown() override
    {
        // The seam is global and outlives the fixture, so a day left in it would reach later tests
        // in the same process.
        kq::seams::fixedLocalTime.store(0);
        DeviceApiTest::TearDown();
    }

    // Layout 1 is the 132-byte record and layout 2 the 261-byte one. Passing 0 for services gives
    // a device that offers none of the optional ones.
    static SimulatedScannerSetup Device(uint8_t layout, uint8_t services = kNvmEveryService)
    {
        SimulatedScannerSetup setup;
        setup.blClock = false;
        setup.bNvmLayout = layout;
        setup.bNvmServices = services;
        return setup;
    }
    NvmService &Nvm() { return scanner->Nvm(); }

    // Reads a tag into a new block; the block's bytes.
    Bytes ReadTag(unsigned int tag, long expected = 0)
    {
        void *block = nullptr;
        // EXPECT and not ASSERT, because ASSERT can only be used in a function that returns void.
        EXPECT_EQ(KQReadNVMData(0, &handle, &block, tag), expected) << tag;
        if (block == nullptr) return {};
        const auto *bytes = static_cast<const uint8_t *>(block);
        Bytes out(bytes, bytes + pMemManager->HeldSize(block));
        KQMemFree(0, block);
        return out;
    }
    // The last whole write's payload.
    Bytes LastWholeWrite() const { return LastSent(0x85); }
};

// The parameter is the layout number, 1 or 2, and each test derives its sizes and offsets from it.
class NvmLayoutTest : public NvmTest, public ::testing::WithParamInterface<uint8_t> {};

std::string LayoutName(const ::testing::TestParamInfo<uint8_t> &p) { return "Layout" + std::to_string(p.param); }

// Copies instead of casting, so the bytes may lie at any alignment.
uint32_t U32(const uint8_t *at)
{
    uint32_t v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

}  // namespace

TEST_P(NvmLayoutTest, WholeRecordOfEachLayoutInHostOrder)
{
    const uint8_t layout = GetParam();
    {
        StartOpen(Device(layout));
        const Bytes record = ReadTag(0);
        const uint32_t size = layout == 1 ? 132 : 261;
        ASSERT_EQ(record.size(), size) << "a block of the record's length";
        const auto &u = *reinterpret_cast<const NVMDATA_UNION *>(record.data());
        const unsigned version = u.Head.Version;
        // The driver reports the device's layout number times 100: layout 2 becomes version 200.
        EXPECT_EQ(version, layout * 100u);
        // Packed fields are copied out before they are compared.
        if (layout == 1) {
            const NVMDATA_VER100 &r = u.Ver100;
            const uint32_t size1 = r.Size, pads = r.PadScanCount, rollers = r.RollerCount, born = r.BornYear;
            EXPECT_EQ(size1, 132u);
            EXPECT_EQ(pads, 12345u);
            EXPECT_EQ(rollers, 45678u);
            EXPECT_EQ(born, 2024u);
            EXPECT_EQ(std::string(r.SN), "SIMNVM0001");
        } else {
            const NVMDATA_VER200 &r = u.Ver200;
            const uint32_t size2 = r.Size, pads = r.PadScanCount, cleans = r.CleanCounter, powerOff = r.PowerOffTime;
            EXPECT_EQ(size2, 261u);
            EXPECT_EQ(pads, 12345u);
            EXPECT_EQ(cleans, 99u);
            EXPECT_EQ(powerOff, 240u);
        }
        // The first read takes only the 5 bytes at the front of the record, and the second takes
        // the whole record at the length of its layout.
        EXPECT_THAT(Commands(), ElementsAre("read 69 5", layout == 1 ? "read 69 132" : "read 69 261"));
        EXPECT_TRUE(LogHas(" Tag=0"));
        EXPECT_TRUE(LogHas("<= KQReadNVMData ret=0"));
    }
}

INSTANTIATE_TEST_SUITE_P(BothLayouts, NvmLayoutTest, ::testing::Values(uint8_t{1}, uint8_t{2}), LayoutName);

TEST_F(NvmTest, BlocksTheApplicationGives)
{
    StartOpen(Device(2));
    // The application's own block is filled; one of the driver's must be
    // long enough.
    NVMDATA_UNION own{};
    void *block = &own;
    // The block does not come from the driver's memory manager, so it has to be large enough by
    // the caller's own care. The union has room for either layout.
    ASSERT_EQ(KQReadNVMData(0, &handle, &block, 0), 0);
    EXPECT_EQ(block, &own);
    const unsigned version = own.Head.Version;
    EXPECT_EQ(version, 200u);
    // 100 bytes cannot hold the 261 of layout 2. The driver can tell because the block is one of
    // its own, and it leaves the pointer as it was.
    void *small = pMemManager->NewMem(100);
    void *given = small;
    EXPECT_EQ(KQReadNVMData(0, &handle, &given, 0), KQ_ERR_PARAMETER);
    EXPECT_EQ(given, small);
    EXPECT_EQ(KQReadNVMData(0, &handle, nullptr, 0), KQ_ERR_PARAMETER);
    // An item needs no more than its own length.
    void *four = pMemManager->NewMem(4);
    ASSERT_EQ(KQReadNVMData(0, &handle, &four, 4), 0);
    // Item 4 is the roller count of the whole record, here already in host order.
    EXPECT_EQ(U32(static_cast<uint8_t *>(four)), 45678u);

    // Set only now, because the NewMem calls above would otherwise use up the failure meant for
    // the driver's own allocation.
    kq::seams::FailNthAllocation(1);
    void *none = nullptr;
    EXPECT_EQ(KQReadNVMData(0, &handle, &none, 4), KQ_ERR_NO_MEMORY);
    EXPECT_EQ(none, nullptr);
    EXPECT_TRUE(LogHas("memory allocation failed : "));
}

// Each item goes through the full circle: written in host order, checked in the store and in the
// payload, then read back through the driver. An error in byte order that cancels out between
// write and read is still caught by the check of the store.
TEST_P(NvmLayoutTest, EveryTaggedItemWrittenAndReadBack)
{
    const uint8_t layout = GetParam();
    {
        StartOpen(Device(layout));
        // Layout 1 has items 1 to 10 only; layout 2 adds 11 to 22.
        const uint8_t last = layout == 1 ? 10 : 22;
        for (uint8_t tag = 1; tag <= last; ++tag) {
            const uint32_t width = Nvm().ItemPlace(tag)->dwWidth;
            // The write type of the item's width, and a value in host order.
            const unsigned type = width == 1 ? 1 : width == 2 ? 2 : width == 4 ? 3 : width == 16 ? 4 : 6;
            Bytes value(width);
            // The bytes of an item all differ, so a missing or doubled turn shows. Item 4 becomes
            // 40 41 42 43 in hex. For high tags the value wraps to one byte.
            for (uint32_t i = 0; i < width; ++i) value[i] = static_cast<uint8_t>(0x10 * tag + i);
            // Cleared for each tag, because the read back at the end of the previous round also
            // left commands.
            Model().ClearTranscript();
            ASSERT_EQ(KQWriteNVMData(0, &handle, tag, type, value.data(), 1), 0) << int(tag);

            // The device holds it big-endian: numbers turned, texts and
            // bytes as they are.
            Bytes device = value;
            // Item 4 goes from 40 41 42 43 to 43 42 41 40.
            if (width == 2 || width == 4) std::reverse(device.begin(), device.end());
            // Item 3 is three 16-bit numbers, so each pair is turned on its own: 30 31 32 33 34 35
            // becomes 31 30 33 32 35 34.
            if (width == 6)
                for (uint32_t i = 0; i < 6; i += 2) std::swap(device[i], device[i + 1]);
            EXPECT_EQ(Nvm().Item(tag), device) << int(tag);
            char command[24];
            // The command code is 0xFF plus the tag, so item 1 is sent as 100 and item 4 as 103,
            // both hex. Four header bytes come before the value, which makes item 4 "send 103 8".
            std::snprintf(command, sizeof command, "send %X %u", 0xFF + tag, 4 + width);
            EXPECT_THAT(Commands(), ElementsAre(command)) << int(tag);
            // The header is the control id, a 1 and the width; the value follows in the device's
            // order.
            Bytes payload = {0, 0, 1, static_cast<uint8_t>(width)};
            payload.insert(payload.end(), device.begin(), device.end());
            EXPECT_EQ(LastSent(0xFF + tag), payload) << int(tag);

            // Read back: the value in host order; item 3 as three u16 and
            // six zero bytes.
            Bytes expected = value;
            // The application gets item 3 in a 12-byte block although only 6 bytes were written.
            if (width == 6) expected.resize(12, 0);
            EXPECT_EQ(ReadTag(tag), expected) << int(tag);
        }
        // One write for each tag: the reads in between must not count as writes.
        EXPECT_EQ(Nvm().ItemWrites(), last);
    }
}

TEST_P(NvmLayoutTest, WholeRecordWrittenAndReadBack)
{
    const uint8_t layout = GetParam();
    {
        StartOpen(Device(layout));
        Bytes record = ReadTag(0);
        const uint32_t size = layout == 1 ? 132 : 261;
        ASSERT_EQ(record.size(), size);
        auto &u = *reinterpret_cast<NVMDATA_UNION *>(record.data());
        // Layout 2 has a two-byte length field where layout 1 has one byte, so the fields after it
        // lie one byte later.
        const uint32_t shift = layout == 1 ? 0 : 1;
        if (layout == 1) {
            u.Ver100.PadScanCount = 0x0A0B0C0D;
            u.Ver100.SideEdgeADFRearPage = 0x1234;
            // Ten bytes are the nine letters and the closing zero, which cuts off what is left of
            // the older serial number.
            std::memcpy(u.Ver100.SN, "REWRITTEN", 10);
        } else {
            u.Ver200.PadScanCount = 0x0A0B0C0D;
            u.Ver200.SideEdgeADFRearPage = 0x1234;
            std::memcpy(u.Ver200.SN, "REWRITTEN", 10);
            u.Ver200.CleanCounter = 0x01020304;
            u.Ver200.Reserved172[0] = 0x5A;
        }
        Model().ClearTranscript();
        // The last argument is 0, yet the record still goes to the device, as the payload and the
        // store show.
        ASSERT_EQ(KQWriteNVMData(0, &handle, 0, 0, record.data(), 0), 0);
        EXPECT_TRUE(LogHas(" Tag=0 Type=0 WriteToDevice=0"));

        // The payload: control id, layout, length, qualifier 20, then the
        // record from its first field on, big-endian.
        const Bytes payload = LastWholeWrite();
        // The qualifier adds two bytes to the record: 134 for layout 1 and 263 for layout 2.
        ASSERT_EQ(payload.size(), size + 2);
        EXPECT_EQ(ReadBE16(&payload[0]), 0x1234) << "the record's CtrlID";
        EXPECT_EQ(payload[2], layout);
        // The length counts the whole payload. 134 fits in one byte, 263 does not.
        EXPECT_EQ(layout == 1 ? payload[3] : ReadBE16(&payload[3]), size + 2);
        EXPECT_EQ(ReadBE16(&payload[4 + shift]), 20);
        EXPECT_EQ(ReadBE32(&payload[6 + shift]), 0x0A0B0C0Du);
        EXPECT_EQ(ReadBE16(&payload[32 + shift]), 0x1234);
        const Bytes stored = Nvm().Record();
        // An offset in the store is the payload's less the two bytes of the qualifier: the pad
        // count is at 6 in the payload and at 4 in the store, plus the shift.
        EXPECT_EQ(ReadBE32(&stored[4 + shift]), 0x0A0B0C0Du);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(&stored[50 + shift])), "REWRITTEN");
        if (layout == 2) {
            // No shift here, because the clean counter exists in layout 2 only and the offset is
            // already that layout's.
            EXPECT_EQ(ReadBE32(&stored[168]), 0x01020304u);
            EXPECT_EQ(stored[172], 0x5A);
        }
        EXPECT_EQ(Nvm().LastQualifier(), 20);
        EXPECT_EQ(ReadTag(0), record) << "read back as written";
    }
}

// The device has layout 1, so tags and records of layout 2 are well formed but do not fit it. No
// refusal may cost an exchange with the device, so the transcript and the store's counters are
// checked once at the end.
TEST_F(NvmTest, ChecksRefuseBeforeAnythingIsSent)
{
    StartOpen(Device(1));
    uint32_t value = 7;
    struct Refusal {
        unsigned tag, type;
        const char *log;
    };
    // 23 is past the last item of either layout, while 12 exists in layout 2 only, and the two are
    // logged differently.
    const Refusal readRefusals[] = {{23, 0, "Unknow Tag."}, {12, 0, "Not support version 2 tag."}};
    for (const Refusal &r : readRefusals) {
        void *block = nullptr;
        EXPECT_EQ(KQReadNVMData(0, &handle, &block, r.tag), KQ_ERR_PARAMETER) << r.tag;
        EXPECT_EQ(block, nullptr);
        EXPECT_TRUE(LogHas(r.log)) << r.log;
    }
    // Item 4 needs four bytes and item 3 six. A type that gives fewer is refused, since the driver
    // would otherwise read past the caller's value. Type 0 belongs to the whole record and is not
    // valid for an item.
    const Refusal writeRefusals[] = {
        {23, 3, "Unknow Tag."},
        {11, 3, "Not support version 2 tag."},
        {4, 7, "Unknow Type."},
        {4, 0, "Unknow Type."},
        {4, 1, " Tag=4 takes a longer value than type 1 gives"},  // a byte for a u32 item
        {3, 3, " Tag=3 takes a longer value than type 3 gives"},  // four bytes for three u16
    };
    for (const Refusal &r : writeRefusals) {
        EXPECT_EQ(KQWriteNVMData(0, &handle, r.tag, r.type, &value, 1), KQ_ERR_PARAMETER) << r.tag << " " << r.type;
        EXPECT_TRUE(LogHas(r.log)) << r.log;
    }
    EXPECT_EQ(KQWriteNVMData(0, &handle, 4, 3, nullptr, 1), KQ_ERR_PARAMETER);

    // A whole record of the other layout, or of no layout.
    NVMDATA_UNION record{};
    // 200 is a known version but not this device's, while 7 is no version at all; each has its own
    // message.
    record.Head.Version = 200;
    EXPECT_EQ(KQWriteNVMData(0, &handle, 0, 0, &record, 1), KQ_ERR_PARAMETER);
    EXPECT_TRUE(LogHas(" Version not match!"));
    record.Head.Version = 7;
    EXPECT_EQ(KQWriteNVMData(0, &handle, 0, 0, &record, 1), KQ_ERR_PARAMETER);
    EXPECT_TRUE(LogHas("Not support user version = 7"));
    EXPECT_TRUE(Commands().empty());
    EXPECT_EQ(Nvm().ItemWrites(), 0u);
    EXPECT_EQ(Nvm().WholeWrites(), 0u);
}

TEST_F(NvmTest, ServicesTheDeviceDoesNotOfferAreRefused)
{
    StartOpen(Device(2, 0));
    uint32_t value = 7;
    void *block = nullptr;
    EXPECT_EQ(KQReadNVMData(0, &handle, &block, 4), KQ_ERR_PARAMETER);
    EXPECT_TRUE(LogHas(" Not support read specific tag NVRAM."));
    EXPECT_EQ(KQWriteNVMData(0, &handle, 4, 3, &value, 1), KQ_ERR_PARAMETER);
    EXPECT_TRUE(LogHas(" Not support write specific tag NVRAM."));
    NVMDATA_UNION record{};
    // The version matches the device, so the refusal can come only from the missing service and
    // not from the version check.
    record.Head.Version = 200;
    EXPECT_EQ(KQWriteNVMData(0, &handle, 0, 0, &record, 1), KQ_ERR_PARAMETER);
    EXPECT_TRUE(LogHas(" Not support write whole NVRAM."));
    EXPECT_EQ(KQTestNVM(0, &handle), KQ_ERR_PARAMETER);
    INITIALIZENVM_UNION init{};
    EXPECT_EQ(KQInitializeNVM(0, &handle, &init), KQ_ERR_PARAMETER);
    // Checked before the read below, which does send commands.
    EXPECT_TRUE(Commands().empty());
    // The whole read needs no more than its own bit.
    EXPECT_EQ(ReadTag(0).size(), 261u);
}

TEST_F(NvmTest, TestWritesTodayReadsItBackAndPutsTheRecordBack)
{
    StartOpen(Device(2));
    const Bytes before = Nvm().Record();
    ASSERT_EQ(KQTestNVM(0, &handle), 0);
    // The driver reads the record, writes the test's dates, reads them back and writes the old
    // record again, so a test costs two whole writes.
    EXPECT_THAT(Commands(),
                ElementsAre("read 69 5", "read 69 261", "send 85 263", "read 69 5", "read 69 261", "send 85 263"));
    // The test's record: day, month, year, twice, from the born month on
    // (record byte 33, payload byte 35).
    Bytes firstWrite;
    // Takes the payload of the first send only; the second one carries the old record.
    for (const TranscriptEntry &e : Model().Transcript())
        if (e.bCommand[0] == kOpSend && firstWrite.empty()) firstWrite = e.payload;
    Bytes dates;
    // Each number takes two bytes, high byte first: 2026 is 07 EA, so the twelve bytes are 00 0F
    // 00 03 07 EA twice.
    for (int v : {kDay, kMonth, kYear, kDay, kMonth, kYear}) {
        dates.push_back(static_cast<uint8_t>(v >> 8));
        dates.push_back(static_cast<uint8_t>(v));
    }
    EXPECT_EQ(Bytes(firstWrite.begin() + 35, firstWrite.begin() + 47), dates);
    EXPECT_EQ(Nvm().Record(), before) << "the record is as it was";
    EXPECT_TRUE(LogHas("=> TestNVM -------> HDevice = 1"));
    EXPECT_TRUE(LogHas("<= TestNVM ret=0"));
}

// A device whose memory does not take new values must fail the test and still get its record back.
TEST_F(NvmTest, TestOfAMemoryThatKeepsOtherDates)
{
    StartOpen(Device(1));
    // The first scan date does not take what is written.
    Nvm().SetStuckBytes(38, 6);
    const Bytes before = Nvm().Record();
    EXPECT_EQ(KQTestNVM(0, &handle), KQ_ERR_UNKNOWN);
    EXPECT_EQ(Nvm().WholeWrites(), 2u) << "the test's record and the record put back";
    EXPECT_EQ(Nvm().Record(), before);
    EXPECT_TRUE(LogHas("<= TestNVM ret=-2999"));
}

TEST_F(NvmTest, TestFaultsInTheMiddleGiveTheirCodes)
{
    StartOpen(Device(2));
    const Bytes before = Nvm().Record();
    // The test's write fails: the record is put back all the same.
    Model().AddFault({FaultTrigger::OnSend(0x85), FaultAction::Report(NvmWriteError())});
    EXPECT_EQ(KQTestNVM(0, &handle), KQ_ERR_WRITE_NVRAM);
    // After the failed write the driver fetches the sense data and skips reading back. The call
    // still returns the first write's error although the second write went well.
    EXPECT_THAT(Commands(), ElementsAre("read 69 5", "read 69 261", "send 85 263", "sense 0", "send 85 263"));
    EXPECT_EQ(Nvm().Record(), before);

    // The test passes but its record cannot be put back: that is reported,
    // and the device holds the test's dates.
    Model().ClearTranscript();
    Fault restore{FaultTrigger::OnSend(0x85), FaultAction::Report(NvmWriteError())};
    // Lets the first send, the test's own write, pass, so that the fault meets the one that puts
    // the record back.
    restore.dwSkip = 1;
    Model().AddFault(restore);
    EXPECT_EQ(KQTestNVM(0, &handle), KQ_ERR_WRITE_NVRAM);
    const Bytes after = Nvm().Record();
    // The store keeps the test's order of day, month, year from byte 33 on.
    EXPECT_EQ(ReadBE16(&after[33]), kDay);
    EXPECT_EQ(ReadBE16(&after[37]), kYear);
}

TEST_F(NvmTest, WriteFaultLeavesTheRecordAsItWas)
{
    StartOpen(Device(2));
    Bytes record = ReadTag(0);
    // Changed so that a write that got through in spite of the fault would show in the store.
    reinterpret_cast<NVMDATA_UNION *>(record.data())->Ver200.JamCount = 99;
    const Bytes before = Nvm().Record();
    Model().AddFault({FaultTrigger::OnSend(0x85), FaultAction::Report(NvmWriteError())});
    EXPECT_EQ(KQWriteNVMData(0, &handle, 0, 0, record.data(), 1), KQ_ERR_WRITE_NVRAM);
    EXPECT_EQ(Nvm().Record(), before);
    EXPECT_EQ(Item()->lLastStatus, KQ_ERR_WRITE_NVRAM);

    uint32_t count = 5;
    // 0x103 is the send of item 4. A busy device gives its own code, not the one for a failed NVM
    // write.
    Model().AddFault({FaultTrigger::OnSend(0x103), FaultAction::Report(Busy())});
    EXPECT_EQ(KQWriteNVMData(0, &handle, 4, 3, &count, 1), KQ_ERR_SCANNER_BUSY);
    EXPECT_EQ(Nvm().Record(), before);
    // A refused write (another layout's record) changes nothing either.
    EXPECT_EQ(KQWriteNVMData(0, &handle, 0, 0, record.data(), 1), 0);
    // Both faults are used up by now, so the same record is accepted and its jam count arrives at
    // byte 86.
    EXPECT_EQ(ReadBE32(&Nvm().Record()[86]), 99u);
}

namespace {

// A device with an imprinter fitted and the power-off ability.
SimulatedScannerSetup NewMachine()
{
    SimulatedScannerSetup setup;
    setup.blClock = false;
    setup.bNvmLayout = 2;
    setup.bNvmServices = kNvmEveryService;
    setup.imprinter = ImprinterFitting::Fitted;
    // Sets the ability bit behind the power-off time of 240 expected in the new record; without it
    // that field stays 0.
    setup.profile.head[96] |= 0x40;
    return setup;
}

INITIALIZENVM_UNION InitialValues(uint16_t version)
{
    INITIALIZENVM_UNION init{};
    init.Version = version;
    init.Size = sizeof init;
    // Copies the eleven letters without a closing zero; the union was zeroed above, so the text
    // still ends.
    std::memcpy(init.SN, "NEWSERIAL42", 11);
    init.CCDType = 3;
    init.FunctionIndex = 5;
    return init;
}

}  // namespace

// Two blocks are renewed in turn, the scanner's record and then the imprinter's. The record is
// built almost from zeros, while the imprinter's block is changed in place, so the expected values
// below start from zeros for one and from the old bytes for the other.
TEST_F(NvmTest, NewMachineRecordAndImprinterBlock)
{
    StartOpen(NewMachine());
    const Bytes oldRecord = Nvm().Record();
    const Bytes oldBlock = scanner->Imprinter().NvmBlock();
    INITIALIZENVM_UNION init = InitialValues(200);
    ASSERT_EQ(KQInitializeNVM(0, &handle, &init), 0);
    // The imprinter's commands come after the record is sent, and its block is read before it is
    // changed and sent back.
    EXPECT_THAT(Commands(),
                ElementsAre("read 69 5", "read 69 261", "send 85 263", "read 201 71", "read 20B 263", "send 20B 263"));

    // All zero but the edge adjustments, the born date, the power times,
    // the serial number, the sensor type and the function index.
    Bytes expected(261, 0);
    std::copy(oldRecord.begin(), oldRecord.begin() + 5, expected.begin());  // the device's own head
    // Bytes 21 to 32, the edge adjustments, belong to this one machine and are carried over from
    // the old record.
    std::copy(oldRecord.begin() + 21, oldRecord.begin() + 33, expected.begin() + 21);
    // The born date is stored as month, day, year here, not in the day-first order that KQTestNVM
    // writes to the same bytes.
    WriteBE16(&expected[33], kMonth);
    WriteBE16(&expected[35], kDay);
    WriteBE16(&expected[37], kYear);
    expected[49] = 3;
    std::memcpy(&expected[51], "NEWSERIAL42", 11);
    WriteBE16(&expected[75], 15);
    expected[126] = 5;
    // The power-off time is set because the device has the power-off ability.
    WriteBE16(&expected[127], 240);
    EXPECT_EQ(Nvm().Record(), expected);
    // Shows that the carried-over bytes were not zero to begin with, so the comparison above does
    // prove they were kept.
    EXPECT_EQ(ReadBE16(&expected[21]), 17) << "the sample's leading edge was kept";

    Bytes block = oldBlock;
    std::fill(block.begin() + 17, block.begin() + 25, 0);
    WriteBE32(&block[25], 112500000);
    std::fill(block.begin() + 55, block.begin() + 61, 0);
    // The whole 24-byte field is cleared first, so no letters of a longer old serial number remain
    // after the new one.
    std::fill(block.begin() + 89, block.begin() + 113, 0);
    std::memcpy(&block[89], "NEWSERIAL42", 11);
    WriteBE16(&block[113], kMonth);
    WriteBE16(&block[115], kDay);
    WriteBE16(&block[117], kYear);
    block[0] = 0x12;
    block[1] = 0x34;  // sent back as it was read, control id first
    EXPECT_EQ(scanner->Imprinter().NvmBlock(), block);

    // The entry line of this service ends right after the name, unlike that of TestNVM, which goes
    // on with the device number.
    EXPECT_TRUE(LogHas("=> InitializeNVM\r\n"));
    EXPECT_FALSE(LogHas("=> InitializeNVM -------> HDevice"));
    EXPECT_TRUE(LogHas("<= InitializeNVM ret=0"));
}

// With version 100 the serial number, sensor type and function index given in the input do not
// reach the record, so those fields are expected to be zero. The offsets are one lower than in
// layout 2.
TEST_F(NvmTest, NewMachineWithoutInputValuesOrImprinter)
{
    SimulatedScannerSetup setup = Device(1);
    StartOpen(setup);
    INITIALIZENVM_UNION init = InitialValues(100);
    ASSERT_EQ(KQInitializeNVM(0, &handle, &init), 0);
    // Without an imprinter the service ends after the record, with no read or write of the second
    // block.
    EXPECT_THAT(Commands(), ElementsAre("read 69 5", "read 69 132", "send 85 134"));
    const Bytes record = Nvm().Record();
    EXPECT_EQ(Bytes(record.begin() + 50, record.begin() + 74), Bytes(24, 0)) << "an empty serial number";
    EXPECT_EQ(record[48], 0);
    EXPECT_EQ(record[125], 0);
    EXPECT_EQ(ReadBE16(&record[126]), 0) << "no power-off ability";
    // The born date is written in this layout too, starting at byte 32.
    EXPECT_EQ(ReadBE16(&record[32]), kMonth);
    EXPECT_EQ(KQInitializeNVM(0, &handle, nullptr), KQ_ERR_PARAMETER);
}

// The two blocks are not written as one unit: when the imprinter's write fails, the call reports
// the error but the new record stays in the device.
TEST_F(NvmTest, NewMachineImprinterBlockFault)
{
    StartOpen(NewMachine());
    const Bytes oldBlock = scanner->Imprinter().NvmBlock();
    Model().AddFault({FaultTrigger::OnSend(0x20B), FaultAction::Report(NvmWriteError())});
    INITIALIZENVM_UNION init = InitialValues(200);
    EXPECT_EQ(KQInitializeNVM(0, &handle, &init), KQ_ERR_WRITE_NVRAM);
    EXPECT_EQ(scanner->Imprinter().NvmBlock(), oldBlock);
    EXPECT_EQ(Nvm().WholeWrites(), 1u) << "the record went before the block";
}
