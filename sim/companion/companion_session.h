// One connection of the companion service after its greeting: each transfer
// header is answered over the device model. The header says which phase it
// carries (the command block, data to the device, bytes from the device) and
// the model decides the rest, as a device behind a USB pipe would: the
// command runs once its data phase to the device has come, and what it sends
// back waits in a stream that bulk-in transfers read in the sizes they ask.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "sim/command_block.h"
#include "sim/companion/byte_stream.h"
#include "sim/companion/socket_link.h"
#include "sim/companion/transfer_header.h"
#include "sim/scanner_model.h"
#include "sim/usb/usb_device_shape.h"

namespace kqsim {

// A transfer header as the service received it.
struct SeenTransfer {
    uint16_t wCode;
    uint32_t dwDirection;
    uint32_t dwEndpoint;
    uint32_t dwLength;
    uint32_t dwSeqNum;
    uint8_t bSetup[8];
};

// What the sessions of one service share with it and its tests.
struct SessionShared {
    ScannerModel &model;
    UsbDeviceShape shape;
    // The scanner interface's bulk-in endpoint number, from the shape.
    uint8_t bBulkIn = 0;
    // Bulk-in data bytes still sent before the connection is cut in the
    // middle of a transfer; negative: never.
    std::atomic<int64_t> dropAfterBulkInBytes{-1};
    mutable std::mutex seenLock;
    std::vector<SeenTransfer> seen;

    explicit SessionShared(ScannerModel &m) : model(m) {}
};

class CompanionSession {
public:
    // A data phase the service refuses to hold: the connection ends instead.
    static constexpr uint32_t kMaxDataPhase = 64u << 20;
    // The bulk-in read a host makes without a command: the button packet,
    // with the model's 8 button bytes from offset 4.
    static constexpr uint32_t kButtonReadSize = 20;
    static constexpr uint32_t kButtonBytesOffset = 4;

    explicit CompanionSession(SessionShared &shared) : shared_(shared) {}

    // Forgets everything of the previous connection.
    void Reset();
    // Reads one transfer from the link and answers it; false when the
    // connection is to end (the peer went, the stream is lost, or a fault
    // drops it).
    bool ServeTransfer(SocketLink &link);

private:
    bool Reply(SocketLink &link, const TransferHeader &request, const uint8_t *data, uint32_t length);
    bool Descriptor(SocketLink &link, const TransferHeader &h);
    bool Command(SocketLink &link, const TransferHeader &h);
    bool BulkOut(SocketLink &link, const TransferHeader &h);
    bool BulkIn(SocketLink &link, const TransferHeader &h);
    // Runs the pending command with the data phase it has; false when the
    // model drops the connection.
    bool RunPending(SocketLink &link);
    void Record(const TransferHeader &h);

    SessionShared &shared_;
    bool pending_ = false;
    uint8_t command_[kCommandBlockSize] = {};
    DataPhase phase_;
    std::vector<uint8_t> payload_;
    ByteStream toHost_;
};

}  // namespace kqsim
