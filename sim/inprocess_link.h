// The wire between the in-process IO object and the device model: a
// command, an optional data phase to the device, and a byte stream from the
// device that the host reads in the sizes it chooses. Bytes the host does not
// read stay in the stream ahead of the next answer, as on a real bulk pipe,
// so a host that skips a status goes out of step.
//
// A read of exactly the pending data phase goes straight into the host's
// buffer; only other sizes pass through the stream buffer, which keeps its
// capacity from command to command.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/command_block.h"
#include "sim/scanner_model.h"

namespace kqsim {

class InProcessLink {
public:
    explicit InProcessLink(ScannerModel &model) : model_(model) {}

    void Connect();
    void Disconnect();
    bool IsConnected() const { return connected_; }

    bool SendCommand(const uint8_t *command);
    // The data phase of the pending command; false when it has none to the
    // device.
    bool SendData(const uint8_t *data, uint32_t length);
    // Exactly length bytes from the device; false when the device has sent
    // fewer (a real pipe would wait for ever) or the connection is gone.
    bool Receive(uint8_t *data, uint32_t length);

    ScannerModel &Model() { return model_; }

private:
    // Runs the pending command; its data phase goes to direct when given,
    // else into the stream, and its status into the stream.
    bool RunPending(const uint8_t *payload, uint32_t payloadLength, uint8_t *direct);
    size_t Buffered() const { return stream_.size() - read_; }

    ScannerModel &model_;
    bool connected_ = false;
    bool pending_ = false;
    uint8_t command_[kCommandBlockSize] = {};
    DataPhase phase_;
    std::vector<uint8_t> stream_;
    size_t read_ = 0;  // bytes of the stream the host has read
};

}  // namespace kqsim
