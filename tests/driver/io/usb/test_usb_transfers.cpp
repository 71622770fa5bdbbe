// The device command set over USB: the command block in a vendor control
// request, the data phase and status on the bulk endpoints, the button
// packets on the interrupt endpoint, all through real libusb.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "driver/io/DataTypeCode.h"
#include "sim/fault_script.h"
#include "tests/driver/io/usb/usb_fixture.h"

using kqsim::Fault;
using kqsim::FaultAction;
using kqsim::FaultKind;
using kqsim::FaultTrigger;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

std::vector<uint8_t> Pattern(size_t n)
{
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    return bytes;
}

class UsbIoTest : public UsbTest {
protected:
    void SetUp() override
    {
        UsbTest::SetUp();
        device = &Add(model);
        io = Open();
        ASSERT_NE(io, nullptr);
    }
    void TearDown() override
    {
        // Every ioctl libusb issued was one the emulation knows.
        EXPECT_THAT(device->Usbdevfs().UnknownRequests(), IsEmpty());
        io.reset();
        UsbTest::TearDown();
    }

    kqsim::ScannerModel model;
    kqsim::UsbSimDevice *device = nullptr;
    std::unique_ptr<CUsbIO> io;
};

}  // namespace

TEST_F(UsbIoTest, CommandBlockDataInAndStatusTravelInTheirPhases)
{
    uint8_t record[1157] = {};
    uint8_t table[8] = {};
    ASSERT_TRUE(io->Inquiry(record, sizeof record, table, sizeof table)) << io->lErrorCode;
    std::vector<kqsim::TranscriptEntry> seen = model.Transcript();
    ASSERT_EQ(seen.size(), 2u);  // the probe, then the record
    EXPECT_EQ(seen[1].bCommand[0], 0xE2);
    EXPECT_EQ(ReadBE16(record), kCtrlId);
    std::string log = Log();
    EXPECT_THAT(log, HasSubstr("=>CUsbIO::DoIo cmd=0xE2  12  34  00  00  00  00  00  00  00  05  00\r\n"));
    EXPECT_THAT(log, HasSubstr("IO Send command 12 bytes\r\n"));
    EXPECT_THAT(log, HasSubstr("IO total need to receive data 5 bytes\r\n"));
    EXPECT_THAT(log, HasSubstr("IO receieve status 3 bytes\r\n"));
    EXPECT_THAT(log, HasSubstr("<=CUsbIO::DoIo ret=1\r\n"));
}

TEST_F(UsbIoTest, DataOutPhaseReachesTheDevice)
{
    std::vector<uint8_t> gamma = Pattern(3000);
    io->bDelaySendData = 1;
    ASSERT_TRUE(io->Send(gamma.data(), static_cast<uint32_t>(gamma.size()), kDataGamma)) << io->lErrorCode;
    EXPECT_THAT(model.SentData(kDataGamma).value_or(std::vector<uint8_t>{}), ElementsAreArray(gamma));
    EXPECT_THAT(Log(), HasSubstr("IO send data 3000 bytes\r\n"));
}

TEST_F(UsbIoTest, BulkReadsSplitByTheDeviceAreJoined)
{
    // The device ends each bulk transfer after 1000 bytes; the driver asks
    // again until the whole phase and then the status have come.
    device->Function().SetBulkInPieceSize(1000);
    std::vector<uint8_t> plate = Pattern(100000);
    model.SetReadData(kDataBackingPlate, plate);
    std::vector<uint8_t> got(plate.size());
    ASSERT_TRUE(io->Read(got.data(), static_cast<uint32_t>(got.size()), kDataBackingPlate)) << io->lErrorCode;
    EXPECT_EQ(got, plate);
    EXPECT_THAT(Log(), HasSubstr("LibUsb_ReadFile : Read data transferred return = 1000\r\n"));
}

TEST_F(UsbIoTest, DeviceThatAnswersLateIsWaitedFor)
{
    model.AddFault({FaultTrigger::AtCommand(0), FaultAction::Pause(50)});
    uint8_t status[5] = {};
    EXPECT_TRUE(io->MediaCheck(status, sizeof status, 0)) << io->lErrorCode;
}

TEST_F(UsbIoTest, CheckConditionReadsTheSenseOverTheSamePipes)
{
    model.AddFault({FaultTrigger::AtCommand(0), FaultAction::Report(kqsim::PaperJam())});
    EXPECT_FALSE(io->ReserveUnit(0));
    EXPECT_EQ(io->lErrorCode, KQ_ERR_PAPER_JAM);
    std::vector<kqsim::TranscriptEntry> seen = model.Transcript();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].bCommand[0], 0xE3);
}

TEST_F(UsbIoTest, DeviceLeavingTheBusFailsTheCommandWithSystemError)
{
    model.AddFault({FaultTrigger::AtCommand(0), FaultAction::Of(FaultKind::DropConnection)});
    EXPECT_FALSE(io->ReserveUnit(0));
    EXPECT_EQ(io->lErrorCode, KQ_ERR_SYSTEM);
    EXPECT_THAT(Log(), HasSubstr("DoIO: Read status from error\r\n"));
    EXPECT_FALSE(io->ReleaseUnit(0));
    EXPECT_EQ(io->lErrorCode, KQ_ERR_SYSTEM);
}

TEST_F(UsbIoTest, ButtonReadReturnsTheFirstSevenBytesOfThePacket)
{
    const uint8_t packet[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    model.SetButtonPacket(packet);
    device->Function().SendButtonPacket();
    uint8_t status[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    ASSERT_TRUE(io->GetButtonStatus(status));
    EXPECT_THAT(status, ElementsAre(1, 2, 3, 4, 5, 6, 7, 0xEE));
}

TEST_F(UsbIoTest, ButtonReadWithoutPacketTimesOutToZeros)
{
    const uint8_t packet[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    model.SetButtonPacket(packet);  // held by the device, but never sent
    uint8_t status[7] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    io->lErrorCode = 0;
    ASSERT_TRUE(io->GetButtonStatus(status));
    EXPECT_THAT(status, ElementsAre(0, 0, 0, 0, 0, 0, 0));
    EXPECT_EQ(io->lErrorCode, 0);
    // libusb gave up on the interrupt transfer at its time-out and took it
    // back from the device.
    EXPECT_EQ(device->Usbdevfs().DiscardCount(), 1u);
    EXPECT_THAT(Log(), HasSubstr("LibUsbReadFile : Read interrupt return = -7\r\n"));
}

TEST_F(UsbIoTest, InterruptWriteIsOneShortTransferOnTheInterruptPipe)
{
    // No packet is waiting: the one transfer ends at its 1 ms time-out.
    uint8_t data[8] = {};
    EXPECT_FALSE(CUsbIO::LibUsb_Interrupt_Write(io->pUsbHandle, data, sizeof data));
    EXPECT_THAT(Log(), HasSubstr("LibUsbReadFile : Write interrupt from pipe error. error = -7\r\n"));
    EXPECT_EQ(device->Usbdevfs().DiscardCount(), 1u);
    // Without an open device nothing is sent.
    EXPECT_FALSE(CUsbIO::LibUsb_Interrupt_Write(nullptr, data, sizeof data));
    EXPECT_THAT(Log(), HasSubstr("LibUsbReadFile : Write interrupt from pipe error. error = -5\r\n"));
}

TEST_F(UsbIoTest, SimpleIoAcceptsCheckConditionWithoutSense)
{
    model.AddFault({FaultTrigger::AtCommand(0), FaultAction::Report(kqsim::PaperJam())});
    uint8_t block[12] = {0xE6, 0x12, 0x34};
    EXPECT_TRUE(io->DoSimpleIo(io->pUsbHandle, block, nullptr, 0, 0));
    EXPECT_EQ(model.CommandCount(), 1u);  // no request sense followed
    EXPECT_EQ(io->lErrorCode, 0);
}

TEST_F(UsbIoTest, SimpleIoChecksTheControlIdOfImageData)
{
    model.SetReadData(kDataImage, std::vector<uint8_t>(16, 0x55));
    uint8_t block[12] = {0xA8, 0x12, 0x34, 0, 0, 0, 0, 0, 0, 0, 16, 0};
    uint8_t data[16];
    EXPECT_FALSE(io->DoSimpleIo(io->pUsbHandle, block, data, sizeof data, 0));
    // The pipe stayed in step: the next command works.
    EXPECT_TRUE(io->ReserveUnit(0)) << io->lErrorCode;
}
