// Simulated USB scanners for libusb under umockdev: each is a sysfs node
// with the descriptors libusb reads, a device node whose usbdevfs ioctls are
// emulated, and a scanner function over a device model.
//
// The process must run under umockdev's preload library (LD_PRELOAD), which
// sends /sys and /dev to the testbed; the testbed refuses to start without
// it, so a test never reaches the real bus. Devices are added before libusb
// is started: libusb lists them when its context is made.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sim/scanner_model.h"
#include "sim/usb/usb_device_shape.h"
#include "sim/usb/usb_scanner_function.h"
#include "sim/usb/usbdevfs_emulator.h"

typedef struct _UMockdevTestbed UMockdevTestbed;

namespace kqsim {

class UsbTestbed;

class UsbSimDevice {
public:
    UsbScannerFunction &Function() { return function_; }
    const UsbdevfsEmulator &Usbdevfs() const { return *emulator_; }
    const std::string &DeviceNode() const { return node_; }

private:
    friend class UsbTestbed;
    UsbSimDevice(ScannerModel &model, const UsbDeviceShape &shape)
        : function_(model, shape), model_(model), shape_(shape)
    {
    }

    UsbScannerFunction function_;
    ScannerModel &model_;
    UsbDeviceShape shape_;
    int port_ = 0;
    std::unique_ptr<UsbdevfsEmulator> emulator_;
    std::string sysPath_;
    std::string node_;
};

class UsbTestbed {
public:
    // Throws std::runtime_error when the preload library is not active.
    UsbTestbed();
    ~UsbTestbed();
    UsbTestbed(const UsbTestbed &) = delete;
    UsbTestbed &operator=(const UsbTestbed &) = delete;

    // A device on bus 1, numbered in the order added. The model stays the
    // caller's and must outlive the testbed.
    UsbSimDevice &AddScanner(ScannerModel &model, const UsbDeviceShape &shape);
    // The device is unplugged (every transfer on it fails, its sysfs entry
    // goes) and plugged in again: a new device over the same model and
    // shape on the same port, with the next free address, as the kernel
    // numbers a device that comes back. The old one stays valid for the
    // handles still open on it.
    UsbSimDevice &Replug(UsbSimDevice &device);

    // Whether this process runs under umockdev's preload library.
    static bool PreloadActive();

private:
    UsbSimDevice &AddDevice(ScannerModel &model, const UsbDeviceShape &shape, int port);
    void SetConfigurationAttribute(const std::string &sysPath, uint8_t value);

    UMockdevTestbed *testbed_;
    std::string root_;
    std::vector<std::unique_ptr<UsbSimDevice>> devices_;
    int ports_ = 0;
    int nextAddress_ = 2;  // 1 is the root hub's
};

}  // namespace kqsim
