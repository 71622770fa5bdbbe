// The simulated companion service on the same machine, over System V: it
// writes the device file under a home directory, makes the two message
// queues keyed from that file and the five shared-memory channels (all
// private to the user), and answers the driver's requests over the device
// model as the TCP front does: the command runs once its data phase to the
// device has come, and what it sends back waits in a stream that bulk-in
// requests read in the sizes they ask. An interrupt-in request is answered
// with the next button press; one the driver waits for is held until a
// press comes.
//
// One client: the service serves until the driver removes the queues (its
// close), Stop, or a dropped connection of the fault script (the service
// then goes, removing its queues and channels). Tests name private channels
// (PrivateChannelNames) so that parallel runs never meet.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "driver/io/sysv/sysv_channels.h"
#include "sim/command_block.h"
#include "sim/companion/byte_stream.h"
#include "sim/scanner_model.h"

namespace kqsim {

// Channel names of one's own: segments named after the process and a
// counter, lock files in the folder.
struct PrivateChannelNames {
    explicit PrivateChannelNames(const std::string &lockFolder);
    PrivateChannelNames(const PrivateChannelNames &) = delete;
    PrivateChannelNames &operator=(const PrivateChannelNames &) = delete;

    std::string shm[BXCH_COUNT];
    std::string lock[BXCH_COUNT];
    SysvChannelNames names;  // pointing into the strings above
};

struct SysvFrontOptions {
    std::string home;  // the device file goes under it
    uint16_t wVendorId;
    uint16_t wProductId;
    std::string serial = "KQSIM0001";
    std::string vendor = "KQSIM";
    std::string product = "Simulated Scanner";
    const SysvChannelNames *names = nullptr;  // not owned; null: the built-in names

    SysvFrontOptions();
};

class SysvFront {
public:
    // The model stays the caller's and must outlive the front.
    SysvFront(ScannerModel &model, SysvFrontOptions options);
    ~SysvFront();
    SysvFront(const SysvFront &) = delete;
    SysvFront &operator=(const SysvFront &) = delete;

    // Writes the device file, makes the queues (new ones: a key already in
    // use makes it write the file again, so the key changes) and the
    // channels, and starts serving; false with the reason in Error().
    bool Start();
    // Stops serving and removes whatever of its queues and channels is left.
    void Stop();
    const std::string &Error() const { return error_; }

    // Faults, for the requests that follow.
    // Requests are taken and never answered.
    void SetSilent(bool silent) { silent_.store(silent); }
    // The next n bulk-in requests are answered "data pending".
    void AnswerPending(uint32_t n) { pendingAnswers_.store(n); }
    // The next bulk-in reply claims this many bytes, whatever it carries.
    void ClaimBulkInBytes(uint32_t bytes) { claimBytes_.store(bytes); }
    // The service goes away at once: queues and channels removed, as Stop.
    void Drop() { Stop(); }

    // The lengths of the bulk-in requests, in order.
    std::vector<uint32_t> BulkInLengths() const;
    void ClearRequests();
    uint32_t InterruptRequests() const { return interruptRequests_.load(); }
    bool Serving() const { return serving_.load(); }
    // The queue ids (-1 once gone), for tests that look at them.
    int SendQueue() const { return sendQueue_.load(); }
    int ReplyQueue() const { return replyQueue_.load(); }

private:
    bool MakeQueues();
    bool MakeChannels();
    // The queues go first (that wakes and ends the serving thread), the
    // channels only once nothing serves from them.
    void RemoveQueues();
    void RemoveChannels();
    void Serve();
    // One request; false when the service is to end.
    bool Handle(const msgBX &request);
    bool Reply(const msgBX &request, uint32_t status, uint32_t transferred);
    bool Command(const msgBX &request);
    bool BulkOut(const msgBX &request);
    bool BulkIn(const msgBX &request);
    bool InterruptIn(const msgBX &request);
    bool AnswerHeldInterrupt();
    bool RunPending();
    const SysvChannelNames &Names() const;

    ScannerModel &model_;
    SysvFrontOptions options_;
    std::string error_;
    std::atomic<int> sendQueue_{-1};
    std::atomic<int> replyQueue_{-1};
    int fds_[BXCH_COUNT] = {-1, -1, -1, -1, -1};
    uint8_t *maps_[BXCH_COUNT] = {};
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> serving_{false};
    std::atomic<bool> silent_{false};
    std::atomic<uint32_t> pendingAnswers_{0};
    std::atomic<uint32_t> claimBytes_{0};
    std::atomic<uint32_t> interruptRequests_{0};

    // The serving thread's own.
    bool pending_ = false;
    uint8_t command_[kCommandBlockSize] = {};
    DataPhase phase_;
    std::vector<uint8_t> payload_;
    ByteStream toHost_;
    bool holdingInterrupt_ = false;
    msgBX heldInterrupt_{};
    mutable std::mutex seenLock_;
    std::vector<uint32_t> bulkInLengths_;
};

}  // namespace kqsim
