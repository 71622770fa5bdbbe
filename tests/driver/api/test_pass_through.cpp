// The pass-through doors over every front: a raw inquiry whose reply is the
// record the device's abilities were read from, the refusals that keep the
// device's byte stream whole, and (USB only) raw control and bulk transfers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/core/KQDrvByteOrder.h"
#include "driver/io/IoObject.h"
#include "driver/models/CScanner.h"
#include "driver/models/InquiryData.h"
#include "tests/driver/api/api_fixture.h"

using ::testing::ElementsAre;
using namespace kqsim;

namespace {

// Sends raw commands and raw USB transfers to an opened simulated scanner and compares the replies
// with what the driver's own objects hold. The parameterised tests build a 20-byte request, a
// setup packet followed by a 12-byte command block carrying the connection's control id, and pass
// it on with data and status buffers. They then check the return code, the bytes, the scanner's
// command transcript and the log. The device must be open before a request is built, because the
// control id is read from the live IO object. The USB tests send the same phases as separate
// transfers.
constexpr uint32_t kInquiryLength = 1157;

// The device's command request (vendor, host to device, request 4) carrying
// one 12-byte command block.
std::vector<uint8_t> CommandRequest(const uint8_t (&block)[12])
{
    std::vector<uint8_t> out(20, 0);
    // Setup fields are little-endian by the USB standard, so 12 in byte 6 and 0 in byte 7 announce
    // a data stage of 12 bytes. That is the block copied in behind the packet, and 8 + 12 gives
    // the 20 bytes allocated above; the three sizes must change together.
    const uint8_t setup[8] = {0x40, 0x04, 0, 0, 0, 0, 12, 0};
    std::memcpy(out.data(), setup, sizeof setup);
    std::memcpy(out.data() + 8, block, 12);
    return out;
}

class PassThroughTest : public FrontTest {
protected:
    void SetUp() override
    {
        FrontTest::SetUp();
        StartOpen();
    }
    uint16_t ControlId() const { return Item()->pIoObject->wCtrlID; }
    // An inquiry of page 0 for `length` bytes.
    std::vector<uint8_t> InquiryRequest(uint16_t length) const
    {
        // The block's own fields are big-endian, unlike the setup packet's: 1157 is 0x0485, so
        // bytes 9 and 10 become 0x04 and 0x85. Bytes not written stay zero.
        uint8_t block[12] = {0xE2};
        WriteBE16(block + 1, ControlId());
        WriteBE16(block + 9, length);
        return CommandRequest(block);
    }
    // Copies the whole record the scanner object keeps. Vectors compare by size as well, so the
    // raw reply matches only if the record is exactly kInquiryLength bytes long.
    std::vector<uint8_t> AbilitySource() const
    {
        KQ_InquiryData_UNION inquiry;
        Item()->pScanner->GetInquiryData(&inquiry);
        return {inquiry.bytes, inquiry.bytes + sizeof inquiry.bytes};
    }
};

}  // namespace

TEST_P(PassThroughTest, RawInquiryAnswersTheRecordTheAbilitiesComeFrom)
{
    std::vector<uint8_t> command = InquiryRequest(kInquiryLength);
    // The 0xEE fill makes a byte that was never written show up in the comparisons below.
    std::vector<uint8_t> data(kInquiryLength, 0xEE);
    uint8_t status[3] = {0xEE, 0xEE, 0xEE};
    // Three phases in order, each a buffer, a size and an IO type: command, data, status. The
    // command size is cast to 8 bits, which 20 fits but a request above 255 bytes would not.
    SCSICOMMAND_PARAM p{command.data(), static_cast<uint8_t>(command.size()),
                        KQ_IO_CONTROL,  data.data(),
                        kInquiryLength, KQ_IO_BULK_IN,
                        status,         3,
                        KQ_IO_BULK_IN};
    ASSERT_EQ(KQSCSICommand(0, &handle, p), 0);
    EXPECT_EQ(data, AbilitySource());
    // The 3-byte status starts with the control id of the request, big-endian, and ends with the
    // result byte.
    EXPECT_EQ(ReadBE16(status), ControlId());
    EXPECT_EQ(status[2], 0) << "a good status, handed over as it came";
    EXPECT_THAT(Commands(), ElementsAre("inquiry 1157"));
    // The log prints IO types as numbers: 2 for KQ_IO_CONTROL, 3 for KQ_IO_BULK_IN.
    EXPECT_TRUE(LogHas("KQSCSICommand: Cmd, size=20 IOtype=2"));
    EXPECT_TRUE(LogHas("KQSCSICommand: Data, size=1157 IOtype=3"));
    EXPECT_TRUE(LogHas("KQSCSICommand: Status, size=3 IOtype=3"));
    // The driver's own commands go on in step with the device.
    void *ability = nullptr;
    ASSERT_EQ(KQGetDeviceAbility(0, &handle, &ability), 0);
    KQMemFree(0, ability);
    EXPECT_EQ(KQDeviceStatus(0, &handle), 0);
}

TEST_P(PassThroughTest, RawSendCarriesItsDataPhase)
{
    uint8_t block[12] = {0xAA};
    WriteBE16(block + 1, ControlId());
    WriteBE16(block + 3, 0x95);
    // A send holds its length in four bytes, 7 to 10, where the inquiry uses only 9 and 10. It has
    // to agree with the 10 bytes of the data phase.
    WriteBE32(block + 7, 10);
    std::vector<uint8_t> command = CommandRequest(block);
    uint8_t data[10] = {0, 0, 1, 10, 0, 1, 0, 2, 0, 3};
    uint8_t status[3] = {};
    SCSICOMMAND_PARAM p{command.data(), 20, KQ_IO_CONTROL, data, 10, KQ_IO_BULK_OUT, status, 3, KQ_IO_BULK_IN};
    ASSERT_EQ(KQSCSICommand(0, &handle, p), 0);
    EXPECT_THAT(Commands(), ElementsAre("send 95 10"));
    EXPECT_THAT(LastSent(0x95), ElementsAre(0, 0, 1, 10, 0, 1, 0, 2, 0, 3));
    EXPECT_EQ(status[2], 0);
}

TEST_P(PassThroughTest, EmptyPhasesMoveNothing)
{
    // Value-initialised, so each buffer is null and each size 0. That counts as success, and the
    // IO lock must still be released.
    SCSICOMMAND_PARAM p{};
    EXPECT_EQ(KQSCSICommand(0, &handle, p), 0);
    EXPECT_TRUE(Commands().empty());
    EXPECT_EQ(Item()->pIoObject->IoLockHolds(), 0u);
}

// Each refusal comes before the first phase moves.
TEST_P(PassThroughTest, PhasesTheTransportCannotCarryAreRefusedFirst)
{
    std::vector<uint8_t> command = InquiryRequest(kInquiryLength);
    std::vector<uint8_t> tooShort = command;
    WriteBE16(tooShort.data() + 6, 40);  // a data stage of 40 bytes in a buffer of 12
    // The last case claims kMaxDataPhase + 1 bytes for this buffer of 1157, so its refusal must
    // come before the buffer is used.
    std::vector<uint8_t> data(kInquiryLength);
    uint8_t status[3] = {};
    struct Case {
        const char *name;
        SCSICOMMAND_PARAM p;
    } cases[] = {
        {"unknown IO type",
         {command.data(), 20, 7, data.data(), kInquiryLength, KQ_IO_BULK_IN, status, 3, KQ_IO_BULK_IN}},
        {"data stage larger than its buffer",
         {tooShort.data(), 20, KQ_IO_CONTROL, data.data(), kInquiryLength, KQ_IO_BULK_IN, status, 3, KQ_IO_BULK_IN}},
        {"setup packet cut short",
         {command.data(), 6, KQ_IO_CONTROL, data.data(), kInquiryLength, KQ_IO_BULK_IN, status, 3, KQ_IO_BULK_IN}},
        {"data larger than the transport carries",
         {command.data(), 20, KQ_IO_CONTROL, data.data(), IoObject::kMaxDataPhase + 1, KQ_IO_BULK_IN, status, 3,
          KQ_IO_BULK_IN}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(KQSCSICommand(0, &handle, c.p), KQ_ERR_PARAMETER) << c.name;
        EXPECT_TRUE(Commands().empty()) << c.name;
    }
    // A command sent without its data and status phases would leave the device waiting, and this
    // query would then fail.
    EXPECT_EQ(KQDeviceStatus(0, &handle), 0) << "the device is in step";
}

TEST_P(PassThroughTest, BypassRefusalsAndUnknownPipes)
{
    uint8_t data[16] = {};
    USBBYPASS_PARAM control{};
    control.PipeType = 0;
    const uint8_t setup[8] = {0x40, 0x04, 0, 0, 0, 0, 12, 0};
    std::memcpy(control.u.Control.SetupPacket, setup, 8);
    control.u.Control.dwDataSize = 8;  // the setup asks for 12
    EXPECT_EQ(KQUSBBypass(0, &handle, data, control), KQ_ERR_PARAMETER);
    EXPECT_EQ(KQUSBBypass(0, &handle, nullptr, control), KQ_ERR_PARAMETER);

    USBBYPASS_PARAM unknown{};
    unknown.PipeType = 7;
    // An unknown pipe type returns 0 although nothing moves, whereas KQSCSICommand answers an
    // unknown IO type with KQ_ERR_PARAMETER. Success here does not prove that a transfer took
    // place.
    EXPECT_EQ(KQUSBBypass(0, &handle, data, unknown), 0);
    EXPECT_TRUE(Commands().empty());
}

INSTANTIATE_TEST_SUITE_P(Fronts, PassThroughTest, KQ_FRONTS, FrontName());

// Over USB every transfer kind passes: a standard control read, and a command
// made of a vendor control transfer and two bulk reads.
class UsbBypassTest : public DeviceApiTest {
protected:
    void SetUp() override
    {
        // The front is chosen before the base set-up runs, and the device is opened only after it.
        SelectFront(FrontNamed("Umockdev"));
        DeviceApiTest::SetUp();
        StartOpen();
    }
};

// The three calls make up one inquiry, so their order matters: the block goes out by control
// transfer, then 5 data bytes and 3 status bytes are read in bulk. The transcript shows a single
// command.
TEST_F(UsbBypassTest, ControlAndBulkTransfers)
{
    const uint16_t id = Item()->pIoObject->wCtrlID;
    uint8_t block[12] = {0xE2};
    WriteBE16(block + 1, id);
    // The length asked for in the block must equal the size of the first bulk read; otherwise the
    // status read would not start at the status bytes.
    WriteBE16(block + 9, 5);
    USBBYPASS_PARAM control{};
    control.PipeType = 0;
    const uint8_t setup[8] = {0x40, 0x04, 0, 0, 0, 0, 12, 0};
    std::memcpy(control.u.Control.SetupPacket, setup, 8);
    control.u.Control.dwDataSize = sizeof block;
    control.u.Control.dwTimeOut = 5;
    ASSERT_EQ(KQUSBBypass(0, &handle, block, control), 0);

    USBBYPASS_PARAM bulkIn{};
    bulkIn.PipeType = 1;
    bulkIn.u.Pipe.Direct = 1;
    bulkIn.u.Pipe.dwDataSize = 5;
    bulkIn.u.Pipe.dwTimeOut = 5;
    uint8_t probe[5] = {};
    ASSERT_EQ(KQUSBBypass(0, &handle, probe, bulkIn), 0);
    uint8_t status[3] = {};
    // The same parameters serve for the status read; only the size changes, from 5 to 3.
    bulkIn.u.Pipe.dwDataSize = 3;
    ASSERT_EQ(KQUSBBypass(0, &handle, status, bulkIn), 0);

    KQ_InquiryData_UNION inquiry;
    Item()->pScanner->GetInquiryData(&inquiry);
    EXPECT_EQ(std::vector<uint8_t>(probe, probe + 5), std::vector<uint8_t>(inquiry.bytes, inquiry.bytes + 5));
    EXPECT_EQ(ReadBE16(status), id);
    EXPECT_EQ(status[2], 0);
    EXPECT_THAT(Commands(), ElementsAre("inquiry 5"));
    EXPECT_TRUE(LogHas(" SetupPacket = 0x40 0x04 0x00 0x00 0x00 0x00 0x0C 0x00"));
    EXPECT_TRUE(LogHas(" Direct = 1"));
}

// A standard control read: the serial-number string descriptor, in a
// buffer larger than the data stage.
TEST_F(UsbBypassTest, StandardControlReadOfAStringDescriptor)
{
    USBBYPASS_PARAM control{};
    control.PipeType = 0;
    // A standard GET_DESCRIPTOR request: string descriptor 3 in language 0x0409, at most 64 bytes.
    // The buffer size of 100 may exceed the setup's length but, as the bypass refusals show, not
    // fall below it.
    const uint8_t setup[8] = {0x80, 0x06, 0x03, 0x03, 0x09, 0x04, 64, 0};
    std::memcpy(control.u.Control.SetupPacket, setup, 8);
    control.u.Control.dwDataSize = 100;
    uint8_t descriptor[100] = {};
    ASSERT_EQ(KQUSBBypass(0, &handle, descriptor, control), 0);
    const std::string serial = kApiDeviceIds.szSerial;
    // A string descriptor is a length byte, a type byte and two bytes per UTF-16 character, so 64
    // bytes hold at most 31 characters. The loop below takes the low byte of each, which is enough
    // for an ASCII serial.
    ASSERT_EQ(descriptor[0], 2 + 2 * serial.size());
    EXPECT_EQ(descriptor[1], 3) << "a string descriptor";
    std::string text;
    for (size_t i = 0; i < serial.size(); ++i) text += static_cast<char>(descriptor[2 + 2 * i]);
    EXPECT_EQ(text, serial);
    EXPECT_TRUE(Commands().empty());
}

// No button is pressed, so the interrupt endpoint has nothing to deliver. The timeout comes back
// as KQ_ERR_SYSTEM, not as success with an empty packet.
TEST_F(UsbBypassTest, InterruptReadWithoutAPacketTimesOut)
{
    USBBYPASS_PARAM interrupt{};
    interrupt.PipeType = 2;
    interrupt.u.Pipe.dwDataSize = 8;
    interrupt.u.Pipe.dwTimeOut = 1;
    uint8_t packet[8] = {};
    EXPECT_EQ(KQUSBBypass(0, &handle, packet, interrupt), KQ_ERR_SYSTEM);
}
