// The TCP transport against the simulated companion service, through the
// exported functions: the device file, the greeting, the descriptor
// listing, the device list, transfers in chunks and dropped connections.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "driver/core/CLLDMemoryManager.h"
#include "driver/core/CScannerManager.h"
#include "driver/core/driver_state.h"
#include "driver/io/DataTypeCode.h"
#include "driver/io/DeviceConfiguration.h"
#include "driver/io/tcp/BXIO_DirectLink.h"
#include "kqdriver.h"
#include "sim/sim_io_object.h"
#include "tests/driver/core/device_list_access.h"
#include "tests/driver/io/tcp/companion_fixture.h"
#include "tests/driver/models/case_name.h"

using ::testing::HasSubstr;

namespace {

// Builds the name the listing should give: interface, vendor id, product id and serial number,
// with both ids as four upper-case hex digits.
std::string DefaultTarget()
{
    char target[64];
    std::snprintf(target, sizeof target, "virtual:0x%04X:0x%04X:KQSIM0001", kDefaultDeviceVID, kDefaultDevicePID);
    return target;
}

std::vector<uint8_t> Pattern(size_t n)
{
    std::vector<uint8_t> bytes(n);
    // 31 * 256 is a multiple of 256, so the product alone would repeat every 256 bytes. Adding the
    // block number shifts each block: index 0 gives 0, index 256 gives 1.
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 31 + (i >> 8));
    return bytes;
}

}  // namespace

TEST_F(CompanionTest, DriverListsTheOfferedScannerAndRefillsTheList)
{
    StartService();
    ASSERT_EQ(KQInitializeDriver(0x1234), 0);
    DEVLIST *list = nullptr;
    uint64_t count = 0;
    ASSERT_EQ(KQGetDeviceList(0, &list, &count), 0);
    ASSERT_EQ(count, 1u);
    ASSERT_NE(FirstNode(list), nullptr);
    DEVLISTNODE *node = FirstNode(list);
    EXPECT_EQ(node->DeviceName, DefaultTarget());
    EXPECT_STREQ(node->Interface, "virtual");
    EXPECT_STREQ(node->VendorName, "KQSIM");
    EXPECT_STREQ(node->ModelName, "Simulated Scanner");
    EXPECT_STREQ(node->SerialNumber, "KQSIM0001");
    EXPECT_EQ(node->VID, kDefaultDeviceVID);
    EXPECT_EQ(node->PID, kDefaultDevicePID);
    EXPECT_EQ(node->pNext, nullptr);

    // A refill gives the same blocks and count.
    char *name = node->DeviceName;
    // Wiping the name proves that the second call writes the text again instead of leaving the old
    // one in place.
    std::memset(name, 0, 256);
    // Passing the list from the first call, not null, is what asks for a refill.
    DEVLIST *again = list;
    ASSERT_EQ(KQGetDeviceList(0, &again, &count), 0);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(again, list);
    EXPECT_EQ(FirstNode(list), node);
    EXPECT_EQ(node->DeviceName, name);
    EXPECT_EQ(name, DefaultTarget());

    // The listing read the descriptors on a connection of its own; the
    // device was then opened on a second one that stays.
    EXPECT_EQ(service->ConnectionCount(), 2u);
    std::vector<kqsim::SeenTransfer> seen = service->Transfers();
    ASSERT_GE(seen.size(), 3u);
    // A standard USB GET_DESCRIPTOR request: device to host, request 6, descriptor type 1
    // (device), and a length of 0x12, the 18 bytes of a device descriptor.
    const uint8_t deviceSetup[8] = {0x80, 0x06, 0x00, 0x01, 0x00, 0x00, 0x12, 0x00};
    EXPECT_EQ(seen[0].wCode, kqsim::kTransferDescriptor);
    EXPECT_EQ(seen[0].dwSeqNum, 1u);
    EXPECT_EQ(std::memcmp(seen[0].bSetup, deviceSetup, 8), 0);
    // Nine bytes is the size of a configuration descriptor's own header, which holds the total
    // length of the whole configuration.
    EXPECT_EQ(seen[1].dwLength, 9u);
    EXPECT_EQ(seen[2].dwSeqNum, 3u);
    // Byte 3 of the setup packet is the descriptor type; 2 means configuration.
    EXPECT_EQ(seen[2].bSetup[3], 2);

    // The device answers commands with the driver's control id.
    IoObject *io = FirstDevice();
    ASSERT_NE(io, nullptr);
    EXPECT_TRUE(io->ReserveUnit(3));
    EXPECT_TRUE(model.IsReserved());
    // The 0x1234 given to KQInitializeDriver shows up in command bytes 1 and 2, high byte first.
    EXPECT_EQ(model.Transcript().back().bCommand[1], 0x12);
    EXPECT_EQ(model.Transcript().back().bCommand[2], 0x34);
}

TEST_F(CompanionTest, ListingTakesTheEndpointsBehindAPrinterInterface)
{
    // Options have to be set before StartService, because the service is built from them there.
    options.blPrinterInterfaceFirst = true;
    StartService();
    ASSERT_EQ(KQInitializeDriver(0x1234), 0);
    CScannerManagerScannerItem *item = pManager->GetTargetScannerItem(1);
    ASSERT_NE(item, nullptr);
    // The second interface's endpoints, not the printer's 1 to 3.
    EXPECT_EQ(item->DeviceInfo.bBulkInEndpoint, 4);
    EXPECT_EQ(item->DeviceInfo.bBulkOutEndpoint, 5);
    EXPECT_EQ(item->DeviceInfo.bInterruptInEndpoint, 6);
    // The same limit shows up as the full chunk size for device type 0 in the chunk test below.
    EXPECT_EQ(item->DeviceInfo.dwBulkMaxTransfer, 131072u);
    EXPECT_STREQ(item->DeviceInfo.szServiceAddress, "127.0.0.1");
    EXPECT_EQ(item->DeviceInfo.wServicePort, service->Port());
    // A command that succeeds shows that the listed entry also leads to a working device.
    EXPECT_TRUE(item->pIoObject->ReleaseUnit(1));
}

TEST_F(CompanionTest, DeviceWithoutInterruptEndpointIsListed)
{
    options.blInterruptEndpoint = false;
    StartService();
    ASSERT_EQ(KQInitializeDriver(0x1234), 0);
    CScannerManagerScannerItem *item = pManager->GetTargetScannerItem(1);
    ASSERT_NE(item, nullptr);
    // Endpoint 0 is the USB control endpoint and can't be an interrupt endpoint, so 0 can stand
    // for "none".
    EXPECT_EQ(item->DeviceInfo.bInterruptInEndpoint, 0);
}

TEST_F(CompanionTest, ScannerWithoutSerialNumberIsListedWithoutOne)
{
    options.serial = "";
    StartService();
    ASSERT_EQ(KQInitializeDriver(0x1234), 0);
    DEVLIST *list = nullptr;
    uint64_t count = 0;
    ASSERT_EQ(KQGetDeviceList(0, &list, &count), 0);
    ASSERT_EQ(count, 1u);
    std::string target = DefaultTarget();
    // Cutting at the last colon drops the colon along with the serial number, so the expected name
    // ends right after the product id.
    EXPECT_EQ(FirstNode(list)->DeviceName, target.substr(0, target.rfind(':')));
    EXPECT_STREQ(FirstNode(list)->SerialNumber, "");
}

// One refusing greeting and a piece of the log text it must leave behind; the text is searched
// for, not compared as a whole.
struct GreetingModeCase {
    const char *name;
    kqsim::GreetingMode mode;
    const char *logLine;
};

class CompanionGreetingTest : public CompanionTest, public ::testing::WithParamInterface<GreetingModeCase> {};

// A refusal is not an error for the caller: both driver calls still return 0, and the device is
// simply absent from the list.
TEST_P(CompanionGreetingTest, RefusingGreetingListsNothing)
{
    options.greeting = GetParam().mode;
    StartService();
    ASSERT_EQ(KQInitializeDriver(0x1234), 0);
    DEVLIST *list = nullptr;
    // Starts at 7 so that the 0 expected below must have been written by the call.
    uint64_t count = 7;
    ASSERT_EQ(KQGetDeviceList(0, &list, &count), 0);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(FirstNode(list), nullptr);
    EXPECT_EQ(FirstDevice(), nullptr);
    EXPECT_THAT(LogText(), HasSubstr(GetParam().logLine));
}

// Both busy forms end in the same status 6. The last two cases are recognised by a message instead
// of a status number.
INSTANTIATE_TEST_SUITE_P(
    Modes, CompanionGreetingTest,
    ::testing::Values(GreetingModeCase{"Busy", kqsim::GreetingMode::Busy, "status = 6\r\n"},
                      GreetingModeCase{"BusyPrefix", kqsim::GreetingMode::BusyPrefix, "status = 6\r\n"},
                      GreetingModeCase{"NoDevice", kqsim::GreetingMode::NoDevice, "status = 5\r\n"},
                      GreetingModeCase{"RealDevicePlugin", kqsim::GreetingMode::RealDevicePlugin, "status = 7\r\n"},
                      GreetingModeCase{"WrongSerial", kqsim::GreetingMode::WrongSerial, " NetLink check fail!! = "},
                      GreetingModeCase{"Silent", kqsim::GreetingMode::Silent, "timeout!!\r\n"}),
    CaseName());

TEST_F(CompanionTest, NoDeviceFileOrNoServiceListsNothing)
{
    // The service has not been started yet, so its device file does not exist; the driver still
    // starts, with no items.
    ASSERT_EQ(KQInitializeDriver(0x1234), 0);
    EXPECT_EQ(pManager->GetItemCount(), 0u);
    EXPECT_THAT(LogText(), HasSubstr(" json open file fail"));
    KQTerminateDriver(0);

    // A device file whose service has gone.
    StartService();
    // The service is started only to get its device file written. With the service stopped, the
    // driver finds an address where nobody answers.
    service->Stop();
    ASSERT_EQ(KQInitializeDriver(0x1234), 0);
    EXPECT_EQ(pManager->GetItemCount(), 0u);
    EXPECT_THAT(LogText(), HasSubstr("status = 4"));
}

// The chunks hold only the image data; the test itself adds the 3-byte status that follows.
struct ChunkCase {
    const char *name;
    uint32_t deviceType;
    std::vector<uint32_t> chunks;
};

class CompanionChunkTest : public CompanionTest, public ::testing::WithParamInterface<ChunkCase> {};

TEST_P(CompanionChunkTest, LargeReadTravelsInChunksOfTheDeviceTypeSize)
{
    options.dwDeviceType = GetParam().deviceType;
    StartService();
    const std::vector<uint8_t> image = Pattern(300000);
    model.SetReadData(kDataImage, image);
    ASSERT_EQ(KQInitializeDriver(0x1234), 0);
    IoObject *io = FirstDevice();
    ASSERT_NE(io, nullptr);
    // Starting the driver made transfers of its own; clearing them leaves only those of the read
    // below.
    service->ClearTransfers();
    std::vector<uint8_t> data(image.size());
    ASSERT_TRUE(io->Read(data.data(), static_cast<uint32_t>(data.size()), kDataImage));
    EXPECT_EQ(data, image);
    std::vector<uint32_t> expected = GetParam().chunks;
    expected.push_back(3);  // the status
    EXPECT_EQ(BulkInLengths(), expected);
}

// Both rows add up to 300000: 2 * 131072 and 4 * 65536 are each 262144, which leaves 37856 for the
// last chunk.
INSTANTIATE_TEST_SUITE_P(DeviceTypes, CompanionChunkTest,
                         ::testing::Values(ChunkCase{"Default", 0, {131072, 131072, 37856}},
                                           ChunkCase{"DeviceType1", 1, {65536, 65536, 65536, 65536, 37856}}),
                         CaseName());

TEST_F(CompanionTest, ConnectionDroppedInTheMiddleOfAReadFailsWithoutWaiting)
{
    StartService();
    model.SetReadData(kDataImage, Pattern(300000));
    ASSERT_EQ(KQInitializeDriver(0x1234), 0);
    IoObject *io = FirstDevice();
    ASSERT_NE(io, nullptr);
    // The first chunk takes 131072 bytes, so the drop comes 8928 bytes into the next one.
    service->DropAfterBulkInBytes(140000);  // inside the second chunk
    std::vector<uint8_t> data(300000);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(io->Read(data.data(), static_cast<uint32_t>(data.size()), kDataImage));
    // Far below the 35 s the client waits for a silent peer: the close is
    // seen at once.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(io->lErrorCode, KQ_ERR_SYSTEM);
    // The connection is not opened again.
    EXPECT_FALSE(io->ReserveUnit(0));
    EXPECT_EQ(io->lErrorCode, KQ_ERR_SYSTEM);
}

TEST_F(CompanionTest, ConnectionDroppedByTheDeviceAtACommandFails)
{
    StartService();
    ASSERT_EQ(KQInitializeDriver(0x1234), 0);
    IoObject *io = FirstDevice();
    ASSERT_NE(io, nullptr);
    kqsim::Fault drop;
    // Commands are numbered from 0, so the count so far is the number of the next command, the
    // reserve below.
    drop.when = kqsim::FaultTrigger::AtCommand(model.CommandCount());
    drop.what = kqsim::FaultAction::Of(kqsim::FaultKind::DropConnection);
    model.AddFault(drop);
    EXPECT_FALSE(io->ReserveUnit(0));
    EXPECT_EQ(io->lErrorCode, KQ_ERR_SYSTEM);
    // The connection goes before the command takes effect, so the scanner must not be left
    // reserved.
    EXPECT_FALSE(model.IsReserved());
}

TEST_F(CompanionTest, ControlIdIsJudgedAsTheInProcessDeviceJudgesIt)
{
    StartService();
    // Differs from the 0x1234 the driver is started with, so the reserve must be refused.
    model.ExpectControlId(0x7777);
    ASSERT_EQ(KQInitializeDriver(0x1234), 0);
    IoObject *io = FirstDevice();
    ASSERT_NE(io, nullptr);
    bool overTcp = io->ReserveUnit(0);

    // A second model with the same expectation, reached without TCP. Keeping them apart gives each
    // its own transcript, so the two can be compared entry by entry.
    kqsim::ScannerModel local;
    local.ExpectControlId(0x7777);
    kqsim::SimIoObject inProcess(local);
    ASSERT_TRUE(inProcess.InitializeDevice(nullptr));
    bool direct = inProcess.ReserveUnit(0);
    EXPECT_FALSE(overTcp);
    EXPECT_EQ(overTcp, direct);
    EXPECT_EQ(io->lErrorCode, inProcess.lErrorCode);
    // The loop below indexes both transcripts by the local one's size, so equal sizes have to be
    // certain first.
    ASSERT_EQ(model.Transcript().size(), local.Transcript().size());
    for (size_t i = 0; i < local.Transcript().size(); ++i)
        EXPECT_EQ(std::memcmp(model.Transcript()[i].bStatus, local.Transcript()[i].bStatus, 3), 0) << i;
}

TEST_F(CompanionTest, DataGoesOutAfterItsCommand)
{
    StartService();
    ASSERT_EQ(KQInitializeDriver(0x1234), 0);
    IoObject *io = FirstDevice();
    ASSERT_NE(io, nullptr);
    std::vector<uint8_t> gamma = Pattern(4096);
    ASSERT_TRUE(io->Send(gamma.data(), static_cast<uint32_t>(gamma.size()), kDataGamma));
    // Checked with ASSERT because dereferencing an empty optional on the next line would be
    // undefined behaviour.
    ASSERT_TRUE(model.SentData(kDataGamma).has_value());
    EXPECT_EQ(*model.SentData(kDataGamma), gamma);
}

TEST_F(CompanionTest, ButtonStatusIsReadWithoutACommand)
{
    StartService();
    const uint8_t packet[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    model.SetButtonPacket(packet);
    ASSERT_EQ(KQInitializeDriver(0x1234), 0);
    IoObject *io = FirstDevice();
    ASSERT_NE(io, nullptr);
    uint32_t commands = model.CommandCount();
    service->ClearTransfers();
    // The filler occurs nowhere in the packet, so a byte left unwritten would fail the comparison.
    uint8_t status[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    ASSERT_TRUE(io->GetButtonStatus(status));
    EXPECT_EQ(std::memcmp(status, packet, 8), 0);
    EXPECT_EQ(model.CommandCount(), commands);
    // One bulk-in transfer of 20 bytes, though the caller's buffer holds 8, and no 3-byte status
    // after it as there is for an image read.
    EXPECT_EQ(BulkInLengths(), std::vector<uint32_t>{20});
}

// Asks for the list without KQInitializeDriver. The call has to bring up what it needs and leave
// no manager behind.
TEST_F(CompanionTest, StoppedDriverListsThroughTheServiceAndClosesAgain)
{
    StartService();
    DEVLIST *list = nullptr;
    uint64_t count = 0;
    ASSERT_EQ(KQGetDeviceList(0, &list, &count), 0);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(FirstNode(list)->DeviceName, DefaultTarget());
    EXPECT_EQ(pManager, nullptr);
    EXPECT_EQ(service->ConnectionCount(), 2u);  // listed, then opened and closed once
    // The connection was given back: a started driver is served, not told BUSY.
    ASSERT_EQ(KQInitializeDriver(0x1234), 0);
    // Only the started driver keeps a device open, so FirstDevice has something to return from
    // here on.
    ASSERT_NE(FirstDevice(), nullptr);
    EXPECT_TRUE(FirstDevice()->ReleaseUnit(0));
}
