// The System V transport against the simulator's System V front: the
// listing, commands and data through the queues and channels, a peer that
// drops or falls silent, buttons, and what is refused or left behind.
#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/msg.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "driver/core/KQDrvByteOrder.h"
#include "driver/core/test_seams.h"
#include "driver/io/DataTypeCode.h"
#include "driver/io/io_transport.h"
#include "kqdriver.h"
#include "sim/companion/device_file_writer.h"
#include "sim/fault_script.h"
#include "tests/driver/io/sysv/sysv_fixture.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Clock = std::chrono::steady_clock;

TEST_F(SysvTest, ListsTheDeviceOfTheFileAndOnlyWhenTheTableTakesIt)
{
    EXPECT_TRUE(List().empty());  // no device file yet
    StartFront();
    std::vector<KqDrvDeviceInformation> listed = List();
    ASSERT_EQ(listed.size(), 1u);
    const KqDrvDeviceInformation &d = listed[0];
    EXPECT_EQ(d.dwInterfaceType, KQ_INTERFACE_VIRTUAL);
    EXPECT_EQ(d.ids.usb.VID, options.wVendorId);
    EXPECT_EQ(d.ids.usb.PID, options.wProductId);
    EXPECT_STREQ(d.SerialNumber, "KQSIM0001");
    EXPECT_STREQ(d.szServiceAddress, "127.0.0.1");
    char lockName[128];
    std::snprintf(lockName, sizeof lockName, "/private/tmp/.lockfile_%04X%04XKQSIM0001", options.wVendorId,
                  options.wProductId);
    EXPECT_STREQ(d.LockName, lockName);
    EXPECT_THAT(LogText(), HasSubstr(std::string(" device info LockName = ") + lockName));

    front->Stop();
    kqsim::DeviceFileFields other;
    other.wVendorId = 0x0BAD;
    other.wProductId = 0x0001;
    ASSERT_TRUE(kqsim::WriteDeviceFile(home.path(), other));
    EXPECT_TRUE(List().empty());
}

TEST_F(SysvTest, InquiryAndDataTravelThroughTheChannels)
{
    StartFront();
    std::unique_ptr<IoObject> io = Open();
    ASSERT_NE(io, nullptr);
    uint8_t inquiry[1157] = {};
    uint8_t ext[8] = {};
    ASSERT_TRUE(io->Inquiry(inquiry, sizeof inquiry, ext, sizeof ext));
    EXPECT_EQ(inquiry[2], 2);  // the record's version
    EXPECT_EQ(model.Transcript().size(), 2u);

    // A read longer than the channel comes in channel-sized pieces.
    const std::vector<uint8_t> image = Pattern(300000);
    model.SetReadData(kDataImage, image);
    front->ClearRequests();
    std::vector<uint8_t> data(image.size());
    ASSERT_TRUE(io->Read(data.data(), static_cast<uint32_t>(data.size()), kDataImage));
    EXPECT_EQ(data, image);
    EXPECT_THAT(front->BulkInLengths(), ElementsAre(131072, 131072, 37856, 3));

    // "Data pending" makes the transport ask again for the same piece.
    front->ClearRequests();
    front->AnswerPending(2);
    ASSERT_TRUE(io->Read(data.data(), 1000, kDataImage));
    EXPECT_THAT(front->BulkInLengths(), ElementsAre(1000, 1000, 1000, 3));

    // A send longer than the channel arrives whole.
    const std::vector<uint8_t> gamma = Pattern(200000);
    ASSERT_TRUE(io->Send(const_cast<uint8_t *>(gamma.data()), static_cast<uint32_t>(gamma.size()), kDataGamma));
    ASSERT_TRUE(model.SentData(kDataGamma).has_value());
    EXPECT_EQ(*model.SentData(kDataGamma), gamma);
}

TEST_F(SysvTest, CloseLeavesNoQueueSegmentOrLockFile)
{
    StartFront();
    {
        std::unique_ptr<IoObject> io = Open();
        ASSERT_NE(io, nullptr);
        ASSERT_TRUE(io->ReserveUnit(0));
        // Everything the transport made is private to the user.
        for (const char *lock : names.names.lock) {
            struct stat st;
            ASSERT_EQ(lstat(lock, &st), 0) << lock;
            EXPECT_EQ(st.st_mode & 0777, 0600u) << lock;
        }
        msqid_ds ds{};
        ASSERT_EQ(msgctl(front->SendQueue(), IPC_STAT, &ds), 0);
        EXPECT_EQ(ds.msg_perm.mode & 0777, 0600u);
    }
    // The service sees its client go and ends.
    for (int i = 0; i < 500 && front->Serving(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_FALSE(front->Serving());
    EXPECT_TRUE(Leftovers().empty()) << ::testing::PrintToString(Leftovers());
}

TEST_F(SysvTest, QueuesTheDriverMakesArePrivateAndGoWithIt)
{
    kqsim::DeviceFileFields fields;
    ASSERT_TRUE(kqsim::WriteDeviceFile(home.path(), fields));
    {
        CBXClient client;
        ASSERT_TRUE(client.InitMsgQueue());
        msqid_ds ds{};
        ASSERT_EQ(msgctl(client.iSendQueue, IPC_STAT, &ds), 0);
        EXPECT_EQ(ds.msg_perm.mode & 0777, 0600u);
        // Without the service's segments nothing is opened.
        EXPECT_FALSE(client.InitSharedMemory());
    }
    EXPECT_TRUE(Leftovers().empty()) << ::testing::PrintToString(Leftovers());
    EXPECT_EQ(Open(), nullptr);
    EXPECT_TRUE(Leftovers().empty()) << ::testing::PrintToString(Leftovers());
}

TEST_F(SysvTest, ALockFileThatIsALinkIsRefused)
{
    TempDir elsewhere;
    elsewhere.Write("target", "keep");
    ASSERT_EQ(symlink(elsewhere.File("target").c_str(), names.names.lock[BXCH_BULK_IN]), 0);
    StartFront();
    EXPECT_EQ(Open(), nullptr);
    EXPECT_EQ(elsewhere.Read("target"), "keep");
    EXPECT_THAT(LogText(), HasSubstr("InitSharedMemory: "));
    struct stat st;
    ASSERT_EQ(lstat(names.names.lock[BXCH_BULK_IN], &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));  // left as it was
    unlink(names.names.lock[BXCH_BULK_IN]);
}

TEST_F(SysvTest, APeerOfAnotherUserIsRefused)
{
    if (geteuid() != 0) GTEST_SKIP() << "only a privileged test can give a segment or queue to another user";
    StartFront();
    int fd = shm_open(names.names.shm[BXCH_CONTROL_IN], O_RDWR, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fchown(fd, 65534, 65534), 0);
    close(fd);
    EXPECT_EQ(Open(), nullptr);
    // The other user's segment is not removed.
    fd = shm_open(names.names.shm[BXCH_CONTROL_IN], O_RDONLY, 0);
    EXPECT_GE(fd, 0);
    if (fd >= 0) close(fd);

    front->Stop();
    StartFront();
    msqid_ds ds{};
    const int queue = front->SendQueue();
    ASSERT_EQ(msgctl(queue, IPC_STAT, &ds), 0);
    ds.msg_perm.uid = 65534;
    ASSERT_EQ(msgctl(queue, IPC_SET, &ds), 0);
    EXPECT_EQ(Open(), nullptr);
    EXPECT_THAT(LogText(), HasSubstr("InitMsgQueue: the queue belongs to another user"));
    EXPECT_EQ(msgctl(queue, IPC_STAT, &ds), 0);  // not removed
    EXPECT_TRUE(front->Serving());
}

TEST_F(SysvTest, ADroppedPeerFailsTheCommandAtOnce)
{
    StartFront();
    std::unique_ptr<IoObject> io = Open();
    ASSERT_NE(io, nullptr);
    kqsim::Fault drop;
    drop.when = kqsim::FaultTrigger::AtCommand(model.CommandCount());
    drop.what = kqsim::FaultAction::Of(kqsim::FaultKind::DropConnection);
    model.AddFault(drop);
    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(io->ReserveUnit(0));
    EXPECT_EQ(io->lErrorCode, KQ_ERR_SYSTEM);
    // The service is gone; so is every later command, without a wait.
    EXPECT_FALSE(io->ReleaseUnit(0));
    EXPECT_EQ(io->lErrorCode, KQ_ERR_SYSTEM);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    uint8_t buttons[8];
    EXPECT_FALSE(io->GetButtonStatus(buttons));
}

TEST_F(SysvTest, ASilentPeerEndsTheWaitAndAnOverstatedReplyIsRefused)
{
    kq::seams::sysvReplySeconds.store(1);
    StartFront();
    std::unique_ptr<IoObject> io = Open();
    ASSERT_NE(io, nullptr);
    model.SetReadData(kDataImage, Pattern(4096));
    // More bytes than were asked for (and than the channel holds).
    front->ClaimBulkInBytes(200000);
    std::vector<uint8_t> data(4096);
    EXPECT_FALSE(io->Read(data.data(), 4096, kDataImage));
    EXPECT_EQ(io->lErrorCode, KQ_ERR_SYSTEM);
    EXPECT_THAT(LogText(), HasSubstr("return wrong data size = 200000"));

    front->SetSilent(true);
    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(io->ReserveUnit(0));
    EXPECT_EQ(io->lErrorCode, KQ_ERR_SYSTEM);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
}

TEST_F(SysvTest, AButtonPressComesThroughTheInterruptChannelOnce)
{
    StartFront();
    std::unique_ptr<IoObject> io = Open();
    ASSERT_NE(io, nullptr);
    kqsim::ButtonPress press;
    press.bFuncNum = 4;
    model.PressButton(press);
    uint8_t status[8];
    ASSERT_TRUE(io->GetButtonStatus(status));
    EXPECT_THAT(status, ElementsAre(1, 1, 0, 0, 0, 0, 4, 0));
    EXPECT_EQ(front->InterruptRequests(), 1u);

    // No press: after 1 s the read succeeds with zeros and its request
    // stays pending; the press that comes then answers it, and the next
    // read takes that answer without a new request.
    std::memset(status, 0xEE, sizeof status);
    const Clock::time_point start = Clock::now();
    ASSERT_TRUE(io->GetButtonStatus(status));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(900));
    EXPECT_THAT(status, ElementsAre(0, 0, 0, 0, 0, 0, 0, 0));
    EXPECT_EQ(front->InterruptRequests(), 2u);
    press.bFuncNum = 9;
    model.PressButton(press);
    ASSERT_TRUE(io->GetButtonStatus(status));
    EXPECT_EQ(status[6], 9);
    EXPECT_EQ(front->InterruptRequests(), 2u);
}

namespace {

const KqTransportRow kSysvOnly[] = {{CBXIO::GetDeviceList, CBXIO::Create}, {nullptr, nullptr}};

}  // namespace

// Nothing lists the transport; put in a table by hand, it serves the
// exported functions as the others do.
TEST_F(SysvTest, APanelPressReachesTheApplicationThroughTheTransport)
{
    StartFront();
    kq::seams::transportTable.store(kSysvOnly);
    ASSERT_EQ(KQInitializeDriver(0x1234), 0);
    char target[64];
    std::snprintf(target, sizeof target, "virtual:0x%04X:0x%04X:KQSIM0001", options.wVendorId, options.wProductId);
    unsigned int handle = 0;
    ASSERT_EQ(KQInitializeDevice(0, target, &handle), 0);
    kqsim::ButtonPress press;
    press.bFuncNum = 12;
    model.PressButton(press);
    BUTTONSTATUS_UNION *record = nullptr;
    ASSERT_EQ(KQReadPushButton(0, &handle, &record), 0);
    EXPECT_EQ(record->Version, KQ_RECORD_VERSION);
    EXPECT_EQ(record->PressState, 1);
    EXPECT_EQ(record->FuncNum, 12);
    EXPECT_EQ(KQTerminateDriver(0), 0);
    kq::seams::transportTable.store(nullptr);
    EXPECT_TRUE(Leftovers().empty()) << ::testing::PrintToString(Leftovers());
}

// The pass-through over the channels: the command request and the bulk
// reads of a raw inquiry; what the wire has no transfer for is refused with
// nothing sent.
TEST_F(SysvTest, PassThroughCarriesARawCommandsPhases)
{
    StartFront();
    std::unique_ptr<IoObject> io = Open();
    ASSERT_NE(io, nullptr);
    uint8_t request[20] = {0x40, 0x04, 0, 0, 0, 0, 12, 0, kOpInquiry};
    WriteBE16(request + 8 + 1, io->wCtrlID);
    WriteBE16(request + 8 + 9, 5);
    uint8_t data[5] = {};
    uint8_t status[3] = {0xEE, 0xEE, 0xEE};
    ASSERT_TRUE(io->DoIoPass(KQUSBIO_CONTROL, request, sizeof request, 30));
    ASSERT_TRUE(io->DoIoPass(KQUSBIO_BULK_DIRECT, data, sizeof data, 30));
    ASSERT_TRUE(io->DoIoPass(KQUSBIO_BULK_DIRECT, status, sizeof status, 30));
    EXPECT_EQ(data[2], 2) << "the inquiry record's version";
    EXPECT_EQ(ReadBE16(status), io->wCtrlID);
    EXPECT_EQ(status[2], 0);
    ASSERT_EQ(model.Transcript().size(), 1u);

    uint8_t standard[8 + 18] = {0x80, 0x06, 0x00, 0x01, 0, 0, 18, 0};
    EXPECT_FALSE(io->DoIoPass(KQUSBIO_CONTROL, standard, sizeof standard, 30));
    EXPECT_EQ(io->lErrorCode, KQ_ERR_PARAMETER);
    uint8_t packet[8] = {};
    EXPECT_FALSE(io->DoIoPass(KQUSBIO_INTERRUPT, packet, sizeof packet, 1));
    EXPECT_EQ(io->lErrorCode, KQ_ERR_PARAMETER);
    EXPECT_EQ(model.Transcript().size(), 1u);
}
