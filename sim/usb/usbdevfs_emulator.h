// The kernel's usbdevfs, as far as libusb uses it, for one simulated device
// node under umockdev: capabilities, claiming and releasing interfaces,
// setting the configuration, and the URBs libusb's transfers run on (submit,
// reap without waiting, discard). Each URB's transfer goes to the scanner
// function; one that has nothing to give yet stays pending until the function
// has, or until libusb discards it at its time-out.
//
// umockdev calls the handler on a worker thread of its own, one ioctl at a
// time; the lock only guards what tests read.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <vector>

#include "sim/usb/usb_scanner_function.h"

typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;
typedef struct _UMockdevIoctlData UMockdevIoctlData;

namespace kqsim {

class UsbdevfsEmulator {
public:
    // onConfiguration is told every configuration the host sets (the testbed
    // writes it into sysfs, where libusb reads it back).
    UsbdevfsEmulator(UsbScannerFunction &function, uint8_t interfaceCount,
                     std::function<void(uint8_t)> onConfiguration);
    ~UsbdevfsEmulator();
    UsbdevfsEmulator(const UsbdevfsEmulator &) = delete;
    UsbdevfsEmulator &operator=(const UsbdevfsEmulator &) = delete;

    // The umockdev handler to attach to the device node.
    UMockdevIoctlBase *Handler() const { return handler_; }

    // Requests the emulation does not know, in the order they came: a test
    // that sees one has found something libusb needs.
    std::vector<unsigned long> UnknownRequests() const;
    // How often the device node was opened, and how many URBs the host
    // discarded (libusb does at a transfer's time-out).
    uint32_t OpenCount() const;
    uint32_t DiscardCount() const;

    bool HandleIoctl(UMockdevIoctlClient *client);
    void ClientConnected();
    void ClientVanished(UMockdevIoctlClient *client);

private:
    struct Urb;

    // Each returns the ioctl's result, or -1 with *error set.
    long Submit(UMockdevIoctlClient *client, UMockdevIoctlData *arg, int *error);
    long Reap(UMockdevIoctlClient *client, UMockdevIoctlData *arg, int *error);
    long Discard(UMockdevIoctlClient *client, UMockdevIoctlData *arg, int *error);
    long Interface(UMockdevIoctlData *arg, int *error);
    long SetConfiguration(UMockdevIoctlData *arg, int *error);
    long Capabilities(UMockdevIoctlData *arg, int *error);

    // Runs the URB's transfer; false while it must wait.
    bool Run(Urb &urb);
    // Retries every waiting URB, in submit order.
    void Pump();
    void Finish(Urb &urb, int status, uint32_t actual);

    UsbScannerFunction &function_;
    const uint8_t interfaceCount_;
    std::function<void(uint8_t)> onConfiguration_;
    UMockdevIoctlBase *handler_;
    std::list<Urb> urbs_;  // pending and finished, in submit order
    mutable std::mutex mutex_;
    std::vector<unsigned long> unknown_;
    uint32_t opens_ = 0;
    uint32_t discards_ = 0;
};

}  // namespace kqsim
