/*
 * Serves a device model to a client over two System V message queues and a set of shared memory
 * channels. Messages carry the request type, lengths and status; the bytes themselves lie in the
 * channels. Start makes both and runs Serve on a thread, which takes one request at a time:
 * Command stores a command block, BulkOut gathers its data, RunPending executes it, and BulkIn
 * hands out what that put into toHost_. When a handler returns false, the service ends and removes
 * its queues.
 */
#include "sim/sysv/sysv_front.h"

#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/msg.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "driver/io/DeviceConfiguration.h"
#include "sim/companion/device_file_writer.h"

namespace kqsim {

namespace {

constexpr mode_t kPrivate = 0600;
constexpr uint32_t kStatusRefused = 1;
constexpr int kKeyTries = 16;
// How often a held interrupt request looks for a press.
constexpr useconds_t kHeldPollUs = 2000;
constexpr const char *kChannelSuffix[BXCH_COUNT] = {"ControlIn", "ControlOut", "BulkIn", "BulkOut", "InterruptIn"};

std::atomic<uint32_t> gNamesMade{0};

}  // namespace

PrivateChannelNames::PrivateChannelNames(const std::string &lockFolder)
{
    // Process id and counter keep the shared memory names apart: the first object of process 4321
    // gets kqsim_4321_0_ControlIn, the next kqsim_4321_1_ControlIn. The lock names lack this stem
    // and differ by folder alone.
    const std::string stem = "kqsim_" + std::to_string(getpid()) + "_" + std::to_string(gNamesMade++) + "_";
    for (int i = 0; i < BXCH_COUNT; ++i) {
        shm[i] = stem + kChannelSuffix[i];
        lock[i] = lockFolder + "/.lock_" + kChannelSuffix[i];
        names.shm[i] = shm[i].c_str();
        names.lock[i] = lock[i].c_str();
    }
}

SysvFrontOptions::SysvFrontOptions() : wVendorId(kDefaultDeviceVID), wProductId(kDefaultDevicePID) {}

SysvFront::SysvFront(ScannerModel &model, SysvFrontOptions options) : model_(model), options_(std::move(options)) {}

SysvFront::~SysvFront() { Stop(); }

const SysvChannelNames &SysvFront::Names() const
{
    return options_.names != nullptr ? *options_.names : kBXChannelNames;
}

bool SysvFront::MakeQueues()
{
    DeviceFileFields fields;
    fields.vendor = options_.vendor;
    fields.product = options_.product;
    fields.serial = options_.serial;
    fields.wVendorId = options_.wVendorId;
    fields.wProductId = options_.wProductId;
    const std::string path = DeviceFilePath(options_.home);
    // The keys come from the file's inode: a key some other queue has
    // already is left by writing the file anew, while the old file is held
    // under another name, so that its inode is not given out again.
    for (int attempt = 0; attempt < kKeyTries; ++attempt) {
        if (attempt > 0 && link(path.c_str(), (path + ".held" + std::to_string(attempt)).c_str()) != 0) break;
        if (!WriteDeviceFile(options_.home, fields)) {
            error_ = std::string("device file: ") + std::strerror(errno);
            return false;
        }
        const key_t sendKey = ftok(path.c_str(), kBXSendQueueProject);
        const key_t replyKey = ftok(path.c_str(), kBXReplyQueueProject);
        if (sendKey == -1 || replyKey == -1) break;
        int send = msgget(sendKey, IPC_CREAT | IPC_EXCL | kPrivate);
        // IPC_EXCL makes a taken key fail rather than join another program's queue. When the first
        // call fails the second is not made, so errno still belongs to the call that failed.
        int reply = send >= 0 ? msgget(replyKey, IPC_CREAT | IPC_EXCL | kPrivate) : -1;
        if (send >= 0 && reply >= 0) {
            sendQueue_.store(send);
            replyQueue_.store(reply);
            return true;
        }
        // Saved before msgctl can overwrite errno. A half-made pair is removed whatever the
        // reason, and EEXIST alone leads to another attempt.
        const int reason = errno;
        if (send >= 0) msgctl(send, IPC_RMID, nullptr);
        if (reason != EEXIST) {
            error_ = std::string("msgget: ") + std::strerror(reason);
            return false;
        }
    }
    error_ = "no free queue key";
    return false;
}

bool SysvFront::MakeChannels()
{
    const SysvChannelNames &names = Names();
    for (int i = 0; i < BXCH_COUNT; ++i) {
        int fd = shm_open(names.shm[i], O_RDWR | O_CREAT | O_EXCL, kPrivate);
        if (fd < 0) {
            error_ = std::string("shm_open ") + names.shm[i] + ": " + std::strerror(errno);
            return false;
        }
        // Recorded at once, so that RemoveChannels closes and unlinks it if a later step fails. A
        // name that existed already does not get here and is left to its owner.
        fds_[i] = fd;
        const uint32_t size = kBXChannels[i].dwSize;
        // A new object has size 0, and touching its mapping before it is sized would raise SIGBUS.
        if (ftruncate(fd, size) != 0) {
            error_ = std::string("ftruncate: ") + std::strerror(errno);
            return false;
        }
        void *map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (map == MAP_FAILED) {
            error_ = std::string("mmap: ") + std::strerror(errno);
            return false;
        }
        maps_[i] = static_cast<uint8_t *>(map);
    }
    return true;
}

void SysvFront::RemoveQueues()
{
    for (std::atomic<int> *queue : {&sendQueue_, &replyQueue_}) {
        // Stop and the service thread may both come here; the exchange gives each id to one of
        // them, so a queue is removed once.
        int id = queue->exchange(-1);
        if (id >= 0) msgctl(id, IPC_RMID, nullptr);
    }
}

void SysvFront::RemoveChannels()
{
    const SysvChannelNames &names = Names();
    for (int i = 0; i < BXCH_COUNT; ++i) {
        if (maps_[i] != nullptr) munmap(maps_[i], kBXChannels[i].dwSize);
        maps_[i] = nullptr;
        if (fds_[i] >= 0) {
            // The driver unlinks the names at its close; what is left is ours.
            shm_unlink(names.shm[i]);
            close(fds_[i]);
        }
        fds_[i] = -1;
    }
}

bool SysvFront::Start()
{
    Stop();
    stop_.store(false);
    pending_ = false;
    payload_.clear();
    toHost_.Clear();
    holdingInterrupt_ = false;
    if (!MakeQueues() || !MakeChannels()) {
        RemoveQueues();
        RemoveChannels();
        return false;
    }
    serving_.store(true);
    thread_ = std::thread([this] { Serve(); });
    return true;
}

void SysvFront::Stop()
{
    stop_.store(true);
    // Removing the queues wakes a msgrcv blocked in the thread; without that the join could wait
    // for ever. The channels go last because the thread uses their mappings until it ends.
    RemoveQueues();
    if (thread_.joinable()) thread_.join();
    RemoveChannels();
}

std::vector<uint32_t> SysvFront::BulkInLengths() const
{
    std::lock_guard<std::mutex> lock(seenLock_);
    return bulkInLengths_;
}

void SysvFront::ClearRequests()
{
    std::lock_guard<std::mutex> lock(seenLock_);
    bulkInLengths_.clear();
}

void SysvFront::Serve()
{
    msgBX request{};
    while (!stop_.load()) {
        const int queue = sendQueue_.load();
        if (queue < 0) break;
        // With no interrupt request held the receive blocks; with one it returns ENOMSG on an
        // empty queue, so the loop can poll for a press. MSG_NOERROR cuts an overlong message
        // instead of leaving it on the queue.
        int flags = MSG_NOERROR | (holdingInterrupt_ ? IPC_NOWAIT : 0);
        if (msgrcv(queue, &request, kBXBodySize, 0, flags) < 0) {
            if (errno == EINTR) continue;
            if (errno == ENOMSG) {
                if (!AnswerHeldInterrupt()) break;
                usleep(kHeldPollUs);
                continue;
            }
            break;  // the queue is gone: the client closed, or the service stops
        }
        if (silent_.load()) continue;
        if (!Handle(request)) break;
        if (holdingInterrupt_ && !AnswerHeldInterrupt()) break;
    }
    // The service goes: nothing of it stays behind.
    RemoveQueues();
    serving_.store(false);
}

bool SysvFront::Reply(const msgBX &request, uint32_t status, uint32_t transferred)
{
    msgBX reply{request.mtype + kBXReplyOffset, {request.body[0], request.body[1], status, transferred}};
    const int queue = replyQueue_.load();
    // IPC_NOWAIT keeps a full reply queue from blocking the thread; the false that results ends
    // the service.
    return queue >= 0 && msgsnd(queue, &reply, kBXBodySize, IPC_NOWAIT) == 0;
}

bool SysvFront::Handle(const msgBX &request)
{
    switch (request.mtype) {
    case BXMSG_COMMAND: return Command(request);
    case BXMSG_BULK_OUT: return BulkOut(request);
    case BXMSG_BULK_IN: return BulkIn(request);
    case BXMSG_INTERRUPT_IN: return InterruptIn(request);
    default: return true;  // not a request of this service: ignored
    }
}

bool SysvFront::Command(const msgBX &request)
{
    // A command whose answer was never asked for runs now with what it has.
    if (pending_ && !RunPending()) return false;
    std::memcpy(command_, maps_[BXCH_CONTROL_OUT], kCommandBlockSize);
    phase_ = PhaseOf(command_);
    pending_ = true;
    // A command with no data for the device runs before the reply, so its data and status are
    // ready at the first bulk read. One with such data waits for BulkOut.
    if (phase_.direction != Direction::ToDevice && !RunPending()) return false;
    return Reply(request, kBXStatusGood, kCommandBlockSize);
}

bool SysvFront::BulkOut(const msgBX &request)
{
    const uint32_t length = request.body[2];
    // The length comes from the client and bounds the copy below, so it is compared with the
    // channel's size first.
    if (length > kBXChannels[BXCH_BULK_OUT].dwSize) return Reply(request, kStatusRefused, 0);
    const bool wanted = pending_ && phase_.direction == Direction::ToDevice;
    if (wanted) {
        payload_.insert(payload_.end(), maps_[BXCH_BULK_OUT], maps_[BXCH_BULK_OUT] + length);
        // Parts add up: for 600 bytes sent as 400 and 200, the second part reaches phase_.length
        // and runs the command. Data that no command waits for is acknowledged and dropped.
        if (payload_.size() >= phase_.length && !RunPending()) return false;
    }
    return Reply(request, kBXStatusGood, length);
}

bool SysvFront::BulkIn(const msgBX &request)
{
    const uint32_t asked = request.body[2];
    {
        std::lock_guard<std::mutex> lock(seenLock_);
        bulkInLengths_.push_back(asked);
    }
    if (asked > kBXChannels[BXCH_BULK_IN].dwSize) return Reply(request, kStatusRefused, 0);
    // A write that got less data than announced runs now with what has arrived; otherwise no
    // status would follow.
    if (pending_ && !RunPending()) return false;
    uint32_t pendingLeft = pendingAnswers_.load();
    if (pendingLeft != 0) {
        pendingAnswers_.store(pendingLeft - 1);
        return Reply(request, kBXStatusPending, 0);
    }
    // Nothing to send yet: the driver asks again.
    if (toHost_.Size() == 0) return Reply(request, kBXStatusPending, 0);
    // Fewer bytes than asked for are a good answer, and the rest stays for the next read: 100
    // bytes read by 64 come as 64 and 36.
    const auto n = static_cast<uint32_t>(std::min<size_t>(toHost_.Size(), asked));
    std::memcpy(maps_[BXCH_BULK_IN], toHost_.Data(), n);
    toHost_.Consume(n);
    // Alters the reported count of one answer; the bytes copied and consumed remain n.
    const uint32_t claimed = claimBytes_.exchange(0);
    return Reply(request, kBXStatusGood, claimed != 0 ? claimed : n);
}

bool SysvFront::InterruptIn(const msgBX &request)
{
    interruptRequests_.fetch_add(1);
    uint8_t packet[8];
    if (model_.TakeButtonPress(packet)) {
        const auto n = std::min<uint32_t>(request.body[2], sizeof packet);
        std::memcpy(maps_[BXCH_INTERRUPT_IN], packet, n);
        return Reply(request, kBXStatusGood, n);
    }
    if (request.body[0] == 0) return Reply(request, kBXStatusPending, 0);
    // Held as an interrupt endpoint holds its transfer, until a press.
    holdingInterrupt_ = true;
    // Kept whole, because the later reply is built from this request's type, first body words and
    // length.
    heldInterrupt_ = request;
    return true;
}

bool SysvFront::AnswerHeldInterrupt()
{
    if (!holdingInterrupt_) return true;
    uint8_t packet[8];
    if (!model_.TakeButtonPress(packet)) return true;
    holdingInterrupt_ = false;
    const auto n = std::min<uint32_t>(heldInterrupt_.body[2], sizeof packet);
    std::memcpy(maps_[BXCH_INTERRUPT_IN], packet, n);
    return Reply(heldInterrupt_, kBXStatusGood, n);
}

bool SysvFront::RunPending()
{
    pending_ = false;
    // Room for the data is taken before the run and the status is appended after it, which gives
    // the stream its order: data, then status.
    uint8_t *data = phase_.direction == Direction::ToHost ? toHost_.Append(phase_.length) : nullptr;
    DeviceReply reply = model_.Execute(command_, payload_.data(), static_cast<uint32_t>(payload_.size()), data);
    payload_.clear();
    if (reply.dwDelayMs != 0) usleep(reply.dwDelayMs * 1000);
    // Leaves before the status is written, so the client finds the queues gone instead of reading
    // a failed status.
    if (reply.blDropConnection) return false;
    std::memcpy(toHost_.Append(kStatusSize), reply.bStatus, kStatusSize);
    return true;
}

}  // namespace kqsim
