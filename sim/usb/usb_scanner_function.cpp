/*
 * Answers USB transfers as a scanner would, passing the commands in them to the device model. A
 * command arrives as a control request; one with a payload for the device waits until bulk-out
 * transfers have delivered it, and others run at once. Running a command appends its data and then
 * its status bytes to one stream, which bulk-in transfers drain in order. Button packets travel
 * through a queue of their own. The transfer calls share one mutex, and after an unplug they
 * report no device.
 */
#include "sim/usb/usb_scanner_function.h"

#include <algorithm>
#include <cstring>

namespace kqsim {

namespace {

constexpr uint8_t kDirectionIn = 0x80;
constexpr uint8_t kStandardDeviceIn = 0x80;
constexpr uint8_t kGetDescriptor = 6;
constexpr uint8_t kStringDescriptorType = 3;
constexpr char kAsleepText[] = "S3 sleep";

// Cuts the bytes to the room the host offered and reports the count, so a host may read just the
// start of a descriptor.
UsbTransferResult Give(const std::vector<uint8_t> &bytes, uint8_t *data, uint32_t room, uint32_t *actual)
{
    *actual = static_cast<uint32_t>(std::min<size_t>(bytes.size(), room));
    std::memcpy(data, bytes.data(), *actual);
    return UsbTransferResult::Done;
}

}  // namespace

UsbScannerFunction::UsbScannerFunction(ScannerModel &model, const UsbDeviceShape &shape)
    : model_(model), shape_(shape), endpoints_(ScannerEndpointsOf(shape)),
      configuration_(shape.configured ? kUsbConfigurationValue : 0)
{
}

UsbTransferResult UsbScannerFunction::Control(const UsbSetupPacket &setup, uint8_t *data, uint32_t *actual)
{
    std::lock_guard<std::mutex> lock(mutex_);
    *actual = 0;
    if (unplugged_) return UsbTransferResult::NoDevice;
    if (setup.bmRequestType == kCommandRequestType && setup.bRequest == kCommandRequest &&
        setup.wLength == kCommandBlockSize) {
        StartCommand(data);
        *actual = kCommandBlockSize;
        return UsbTransferResult::Done;
    }
    if (setup.bmRequestType == kStandardDeviceIn && setup.bRequest == kGetDescriptor &&
        (setup.wValue >> 8) == kStringDescriptorType)
        return StringDescriptor(static_cast<uint8_t>(setup.wValue & 0xFF), data, setup.wLength, actual);
    return UsbTransferResult::Stall;
}

UsbTransferResult UsbScannerFunction::StringDescriptor(uint8_t index, uint8_t *data, uint32_t room, uint32_t *actual)
{
    switch (index) {
    case 0: return Give(UsbLanguageDescriptor(), data, room, actual);
    case kUsbStringManufacturer:
        // Each manufacturer read uses up one asleep answer: after SetAsleepReads(2), the third
        // read gives the real name again. A count of zero or less has no effect.
        if (asleepReads_ > 0) {
            --asleepReads_;
            return Give(UsbStringDescriptor(kAsleepText), data, room, actual);
        }
        return Give(UsbStringDescriptor(shape_.manufacturer), data, room, actual);
    case kUsbStringProduct: return Give(UsbStringDescriptor(shape_.product), data, room, actual);
    case kUsbStringSerial:
        if (shape_.serial.empty()) return UsbTransferResult::Stall;
        return Give(UsbStringDescriptor(shape_.serial), data, room, actual);
    default: return UsbTransferResult::Stall;
    }
}

// Runs with mutex_ already held by Control, as RunPending does under either caller, so neither may
// lock it again.
void UsbScannerFunction::StartCommand(const uint8_t *command)
{
    ++commands_;
    // A command whose data phase never came runs now with what it has.
    if (pending_) RunPending();
    std::memcpy(command_, command, kCommandBlockSize);
    phase_ = PhaseOf(command_);
    payload_.clear();
    pending_ = true;
    // With no payload to wait for, the reply is in the stream before the control transfer returns.
    if (phase_.direction != Direction::ToDevice || phase_.length == 0) RunPending();
}

void UsbScannerFunction::RunPending()
{
    pending_ = false;
    // The buffer restarts only when the host has read everything; otherwise the new reply goes
    // behind the unread bytes.
    if (Buffered() == 0) {
        stream_.clear();
        read_ = 0;
    }
    size_t at = stream_.size();
    uint8_t *toHost = nullptr;
    if (phase_.direction == Direction::ToHost) {
        // Room for the whole data phase is made first, because the model writes straight into the
        // stream. The vector must not change size until Execute returns, or toHost would dangle.
        stream_.resize(at + phase_.length);
        toHost = stream_.data() + at;
    }
    DeviceReply reply = model_.Execute(command_, payload_.data(), static_cast<uint32_t>(payload_.size()), toHost);
    // The reserved room is left untrimmed here; BulkIn tests unplugged_ before it looks at the
    // stream.
    if (reply.blDropConnection) {
        unplugged_ = true;
        return;
    }
    // Trims the room to what the model sent, so the status follows the last data byte directly. If
    // 1200 of 65536 bytes came, the status starts at offset at + 1200.
    stream_.resize(at + std::min<uint32_t>(reply.dwDataInLength, toHost != nullptr ? phase_.length : 0));
    stream_.insert(stream_.end(), reply.bStatus, reply.bStatus + kStatusSize);
    // The delay holds back the whole stream, including unread bytes of an earlier reply.
    readyAt_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(reply.dwDelayMs);
}

UsbTransferResult UsbScannerFunction::BulkOut(uint8_t endpoint, const uint8_t *data, uint32_t length)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (unplugged_) return UsbTransferResult::NoDevice;
    // Endpoint 0 is refused by itself, because a shape without a scanner interface has 0 as its
    // bulk-out address. While pending_ is set the payload is shorter than the phase, so the
    // subtraction below cannot wrap.
    if (endpoint == 0 || endpoint != endpoints_.bBulkOut || !pending_) return UsbTransferResult::Stall;
    // Bytes past the data phase are dropped.
    size_t want = phase_.length - payload_.size();
    payload_.insert(payload_.end(), data, data + std::min<size_t>(want, length));
    // For an 18-byte phase sent as 10 and 12 bytes, the second transfer adds 8, drops 4 and starts
    // the command.
    if (payload_.size() == phase_.length) RunPending();
    return UsbTransferResult::Done;
}

UsbTransferResult UsbScannerFunction::BulkIn(uint8_t endpoint, uint8_t *data, uint32_t length, uint32_t *actual)
{
    std::lock_guard<std::mutex> lock(mutex_);
    *actual = 0;
    if (unplugged_) return UsbTransferResult::NoDevice;
    if (endpoint == 0 || endpoint != endpoints_.bBulkIn) return UsbTransferResult::Stall;
    // Nothing is consumed on this path, so the host can simply ask again.
    if (Buffered() == 0 || std::chrono::steady_clock::now() < readyAt_) return UsbTransferResult::Pending;
    size_t n = std::min<size_t>(length, Buffered());
    // A piece size of 0 means no limit. With 512, a large request on 1208 buffered bytes gets 512,
    // then 512, then 184.
    if (pieceSize_ != 0) n = std::min<size_t>(n, pieceSize_);
    std::memcpy(data, stream_.data() + read_, n);
    read_ += n;
    *actual = static_cast<uint32_t>(n);
    return UsbTransferResult::Done;
}

UsbTransferResult UsbScannerFunction::InterruptIn(uint8_t endpoint, uint8_t *data, uint32_t length, uint32_t *actual)
{
    std::lock_guard<std::mutex> lock(mutex_);
    *actual = 0;
    if (unplugged_) return UsbTransferResult::NoDevice;
    if (endpoint == 0 || endpoint != endpoints_.bInterruptIn) return UsbTransferResult::Stall;
    // Packets already queued go out first; the model is asked for a press only when none is
    // waiting.
    if (interruptPackets_.empty()) {
        // A press on the panel goes out with the next poll of the endpoint.
        uint8_t packet[8];
        if (!model_.TakeButtonPress(packet)) return UsbTransferResult::Pending;
        interruptPackets_.emplace_back(packet, packet + sizeof packet);
    }
    // One transfer uses up one packet, even when the host's buffer was too short for all of it.
    Give(interruptPackets_.front(), data, length, actual);
    interruptPackets_.pop_front();
    return UsbTransferResult::Done;
}

uint8_t UsbScannerFunction::Configuration() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return configuration_;
}

void UsbScannerFunction::SetConfiguration(uint8_t value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The value is only stored: the transfer calls here do not depend on it.
    configuration_ = value;
}

void UsbScannerFunction::SendButtonPacket()
{
    uint8_t packet[8];
    // The packet is built before the lock is taken, so the mutex covers only the queue.
    model_.ButtonPacket(packet);
    std::lock_guard<std::mutex> lock(mutex_);
    interruptPackets_.emplace_back(packet, packet + sizeof packet);
}

void UsbScannerFunction::SetBulkInPieceSize(uint32_t bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    pieceSize_ = bytes;
}

void UsbScannerFunction::SetAsleepReads(int count)
{
    std::lock_guard<std::mutex> lock(mutex_);
    asleepReads_ = count;
}

void UsbScannerFunction::Unplug()
{
    std::lock_guard<std::mutex> lock(mutex_);
    unplugged_ = true;
}

bool UsbScannerFunction::IsUnplugged() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return unplugged_;
}

uint32_t UsbScannerFunction::CommandCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Commands are counted on arrival, so one still waiting for its payload is included.
    return commands_;
}

}  // namespace kqsim
