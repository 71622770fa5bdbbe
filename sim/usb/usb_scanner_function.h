// The simulated scanner as a USB function: the vendor control request that
// carries a command block, the bulk endpoints that carry its data phase and
// its status, the interrupt endpoint that carries button packets, and the
// string descriptors. Transport-free itself: the usbdevfs emulation hands it
// the transfers libusb submits.
//
// The device keeps the command between its control request, its data phase
// out and its status read. What it sends travels in one bulk-in byte stream,
// as on a real pipe: bytes the host does not read stay ahead of the next
// answer.
//
// The transfer calls come from umockdev's worker thread, the test-facing calls
// from the test; one lock guards the state.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "sim/command_block.h"
#include "sim/scanner_model.h"
#include "sim/usb/usb_device_shape.h"

namespace kqsim {

struct UsbSetupPacket {
    uint8_t bmRequestType;
    uint8_t bRequest;
    uint16_t wValue;
    uint16_t wIndex;
    uint16_t wLength;
};

enum class UsbTransferResult {
    Done,      // completed with *actual bytes
    Pending,   // nothing to give yet: the transfer waits
    Stall,     // the endpoint refuses the request
    NoDevice,  // the device is gone
};

class UsbScannerFunction {
public:
    static constexpr uint8_t kCommandRequestType = 0x40;  // vendor, host to device, to the device
    static constexpr uint8_t kCommandRequest = 4;

    UsbScannerFunction(ScannerModel &model, const UsbDeviceShape &shape);

    // Endpoint 0. data holds the setup's wLength bytes out, or has room for
    // them in.
    UsbTransferResult Control(const UsbSetupPacket &setup, uint8_t *data, uint32_t *actual);
    UsbTransferResult BulkOut(uint8_t endpoint, const uint8_t *data, uint32_t length);
    UsbTransferResult BulkIn(uint8_t endpoint, uint8_t *data, uint32_t length, uint32_t *actual);
    UsbTransferResult InterruptIn(uint8_t endpoint, uint8_t *data, uint32_t length, uint32_t *actual);

    uint8_t Configuration() const;
    void SetConfiguration(uint8_t value);

    // Test side.
    // Sends the model's standing 8-byte button packet on the interrupt
    // endpoint. (A press, ScannerModel::PressButton, goes out by itself with
    // the next poll.)
    void SendButtonPacket();
    // The device ends each bulk-in transfer after at most this many bytes (0:
    // as many as the host asks for).
    void SetBulkInPieceSize(uint32_t bytes);
    // The next count reads of the manufacturer string say the device still
    // wakes from suspend.
    void SetAsleepReads(int count);
    // The device leaves the bus: every transfer fails from now on.
    void Unplug();
    bool IsUnplugged() const;
    // Command blocks received by control request.
    uint32_t CommandCount() const;

private:
    UsbTransferResult StringDescriptor(uint8_t index, uint8_t *data, uint32_t room, uint32_t *actual);
    void StartCommand(const uint8_t *command);
    // Runs the pending command with the data phase collected so far.
    void RunPending();
    size_t Buffered() const { return stream_.size() - read_; }

    ScannerModel &model_;
    const UsbDeviceShape shape_;
    const UsbScannerEndpoints endpoints_;

    mutable std::mutex mutex_;
    uint8_t configuration_;
    bool unplugged_ = false;
    uint32_t commands_ = 0;
    bool pending_ = false;  // a command waits for its data phase out
    uint8_t command_[kCommandBlockSize] = {};
    DataPhase phase_;
    std::vector<uint8_t> payload_;
    std::vector<uint8_t> stream_;
    size_t read_ = 0;
    std::chrono::steady_clock::time_point readyAt_{};  // the stream's new bytes are sent from then on
    uint32_t pieceSize_ = 0;
    int asleepReads_ = 0;
    std::deque<std::vector<uint8_t>> interruptPackets_;
};

}  // namespace kqsim
