/*
 * Runs commands on the device model within the caller's own calls, with no transport between.
 * SendCommand only stores the command; it runs once SendData brings its payload, Receive asks for
 * its answer or another command follows. Answer bytes, then status, wait in a buffer that Receive
 * drains.
 */
#include "sim/inprocess_link.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace kqsim {

void InProcessLink::Connect()
{
    connected_ = true;
    pending_ = false;
    stream_.clear();
    read_ = 0;
}

void InProcessLink::Disconnect()
{
    connected_ = false;
    pending_ = false;
}

bool InProcessLink::SendCommand(const uint8_t *command)
{
    if (!connected_) return false;
    // A command whose answer was never asked for runs now with what it has.
    if (pending_ && !RunPending(nullptr, 0, nullptr)) return false;
    std::memcpy(command_, command, kCommandBlockSize);
    phase_ = PhaseOf(command);
    pending_ = true;
    return true;
}

bool InProcessLink::SendData(const uint8_t *data, uint32_t length)
{
    if (!connected_ || !pending_ || phase_.direction != Direction::ToDevice) return false;
    return RunPending(data, length, nullptr);
}

bool InProcessLink::Receive(uint8_t *data, uint32_t length)
{
    if (!connected_) return false;
    if (pending_) {
        // With nothing buffered and exactly the data phase asked for, the device writes straight
        // into the caller's buffer; the status still goes to the stream for the next Receive.
        bool direct = Buffered() == 0 && phase_.direction == Direction::ToHost && phase_.length == length;
        if (!RunPending(nullptr, 0, direct ? data : nullptr)) return false;
        if (direct) return true;
    }
    // Asking for more than is buffered fails and discards what was left.
    if (Buffered() < length) {
        read_ = stream_.size();
        return false;
    }
    std::memcpy(data, stream_.data() + read_, length);
    read_ += length;
    return true;
}

bool InProcessLink::RunPending(const uint8_t *payload, uint32_t payloadLength, uint8_t *direct)
{
    // Cleared before running, so a command runs once even if the connection drops.
    pending_ = false;
    if (Buffered() == 0) {
        stream_.clear();
        read_ = 0;
    }
    uint8_t *target = direct;
    if (target == nullptr && phase_.direction == Direction::ToHost) {
        size_t at = stream_.size();
        stream_.resize(at + phase_.length);
        target = stream_.data() + at;
    }
    DeviceReply reply = model_.Execute(command_, payload, payloadLength, target);
    if (reply.dwDelayMs != 0) std::this_thread::sleep_for(std::chrono::milliseconds(reply.dwDelayMs));
    if (reply.blDropConnection) {
        Disconnect();
        return false;
    }
    stream_.insert(stream_.end(), reply.bStatus, reply.bStatus + kStatusSize);
    return true;
}

}  // namespace kqsim
