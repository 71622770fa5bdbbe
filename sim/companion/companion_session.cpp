/*
 * Answers the transfer headers of one host by running commands on the shared device model. A
 * command block is held until its data to the device is complete, then RunPending executes it and
 * queues the returned data, followed by the status, in toHost_. Bulk-in transfers drain that queue
 * in the sizes the host asks for. A handler's false result goes up through ServeTransfer and ends
 * the connection.
 */
#include "sim/companion/companion_session.h"

#include <algorithm>
#include <cstring>

namespace kqsim {

namespace {

constexpr uint8_t kDescriptorDevice = 1;
constexpr uint8_t kDescriptorConfiguration = 2;
constexpr size_t kDeviceDescriptorSize = 18;

}  // namespace

// Leftover payload or unread answer bytes would otherwise mix into the next host's first command.
// command_ and phase_ may keep old values because they are read only while pending_ is set.
void CompanionSession::Reset()
{
    pending_ = false;
    payload_.clear();
    toHost_.Clear();
}

void CompanionSession::Record(const TransferHeader &h)
{
    SeenTransfer t{h.wCode, h.dwDirection, h.dwEndpoint, h.dwLength, h.dwSeqNum, {}};
    std::memcpy(t.bSetup, h.bSetup, sizeof t.bSetup);
    std::lock_guard<std::mutex> lock(shared_.seenLock);
    shared_.seen.push_back(t);
}

bool CompanionSession::ServeTransfer(SocketLink &link)
{
    uint8_t raw[kTransferHeaderSize];
    if (!link.ReadAll(raw, sizeof raw)) return false;
    TransferHeader h = DecodeTransferHeader(raw);
    Record(h);
    if (h.dwCommand != kTransferSubmit) return false;
    switch (h.wCode) {
    case kTransferDescriptor: return Descriptor(link, h);
    case kTransferCommand: return Command(link, h);
    case kTransferBulk: return h.dwDirection == 1 ? BulkIn(link, h) : BulkOut(link, h);
    default:
        // Unknown transfers carry no data either way here; nothing moves.
        return Reply(link, h, nullptr, 0);
    }
}

// The header reports the length even when data is null: for transfers to the device it
// acknowledges the bytes taken, and none follow.
bool CompanionSession::Reply(SocketLink &link, const TransferHeader &request, const uint8_t *data, uint32_t length)
{
    uint8_t head[kTransferHeaderSize];
    EncodeTransferReply(request, length, head);
    return link.WriteAll(head, sizeof head, data, data != nullptr ? length : 0);
}

bool CompanionSession::Descriptor(SocketLink &link, const TransferHeader &h)
{
    // The device descriptor, then the whole configuration.
    const std::vector<uint8_t> all = UsbDescriptors(shared_.shape);
    const uint8_t *bytes = nullptr;
    size_t size = 0;
    // Byte 3 of a USB setup packet is the descriptor type. Other types get an empty reply.
    if (h.bSetup[3] == kDescriptorDevice) {
        bytes = all.data();
        size = kDeviceDescriptorSize;
    } else if (h.bSetup[3] == kDescriptorConfiguration) {
        bytes = all.data() + kDeviceDescriptorSize;
        size = all.size() - kDeviceDescriptorSize;
    }
    // A device answers with at most what was asked for.
    auto n = static_cast<uint32_t>(std::min<size_t>(size, h.dwLength));
    return Reply(link, h, bytes, n);
}

bool CompanionSession::Command(SocketLink &link, const TransferHeader &h)
{
    if (h.dwLength != kCommandBlockSize) return false;
    uint8_t block[kCommandBlockSize];
    if (!link.ReadAll(block, sizeof block)) return false;
    // A command whose answer was never asked for runs now with what it has.
    if (pending_ && !RunPending(link)) return false;
    std::memcpy(command_, block, sizeof block);
    phase_ = PhaseOf(command_);
    if (phase_.length > kMaxDataPhase) return false;
    pending_ = true;
    // Only a command with data to the device waits for BulkOut; the others run at once, so their
    // answer is queued before this reply goes out.
    if (phase_.direction != Direction::ToDevice && !RunPending(link)) return false;
    return Reply(link, h, nullptr, kCommandBlockSize);
}

bool CompanionSession::BulkOut(SocketLink &link, const TransferHeader &h)
{
    if (h.dwLength > kMaxDataPhase) return false;
    // One data phase may span transfers: 100000 bytes sent as 65536 and 34464 run the command
    // after the second. Unwanted bytes are still read, or the next header would be looked for
    // among them.
    bool wanted = pending_ && phase_.direction == Direction::ToDevice;
    size_t at = payload_.size();
    payload_.resize(at + h.dwLength);
    if (!link.ReadAll(payload_.data() + at, h.dwLength)) return false;
    if (!wanted) payload_.clear();  // no command waits for it: the bytes go nowhere
    if (wanted && payload_.size() >= phase_.length && !RunPending(link)) return false;
    return Reply(link, h, nullptr, h.dwLength);
}

bool CompanionSession::BulkIn(SocketLink &link, const TransferHeader &h)
{
    if (h.dwEndpoint != shared_.bBulkIn) return Reply(link, h, nullptr, 0);
    if (pending_ && !RunPending(link)) return false;
    // An empty stream means a button read: 20 bytes with the button bytes at 4 to 11, cut to the
    // length asked.
    if (toHost_.Size() == 0) {
        uint8_t packet[kButtonReadSize] = {};
        uint8_t buttons[8];
        shared_.model.NextButtonPacket(buttons);
        std::memcpy(packet + kButtonBytesOffset, buttons, sizeof buttons);
        return Reply(link, h, packet, std::min<uint32_t>(h.dwLength, sizeof packet));
    }
    auto n = static_cast<uint32_t>(std::min<size_t>(toHost_.Size(), h.dwLength));
    int64_t budget = shared_.dropAfterBulkInBytes.load();
    // With a budget of 1000 and reads of 600, the first leaves 400; the second announces 600,
    // sends 400 and ends the connection. The budget then returns to -1, so the cut happens once.
    if (budget >= 0 && n > budget) {
        // The connection ends in the middle of this transfer's data.
        uint8_t head[kTransferHeaderSize];
        EncodeTransferReply(h, n, head);
        link.WriteAll(head, sizeof head, toHost_.Data(), static_cast<size_t>(budget));
        shared_.dropAfterBulkInBytes.store(-1);
        return false;
    }
    if (budget >= 0) shared_.dropAfterBulkInBytes.store(budget - n);
    bool ok = Reply(link, h, toHost_.Data(), n);
    toHost_.Consume(n);
    return ok;
}

bool CompanionSession::RunPending(SocketLink &link)
{
    pending_ = false;
    // Room for the data is appended before the status, so the host reads them in that order.
    uint8_t *data = phase_.direction == Direction::ToHost ? toHost_.Append(phase_.length) : nullptr;
    DeviceReply reply = shared_.model.Execute(command_, payload_.data(), static_cast<uint32_t>(payload_.size()), data);
    payload_.clear();
    if (reply.dwDelayMs != 0 && !link.Pause(reply.dwDelayMs)) return false;
    if (reply.blDropConnection) return false;
    std::memcpy(toHost_.Append(kStatusSize), reply.bStatus, kStatusSize);
    return true;
}

}  // namespace kqsim
