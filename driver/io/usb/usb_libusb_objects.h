// Owners of the libusb objects the USB transport borrows for one call: the
// device list and a configuration descriptor, each released on every path.
#pragma once

#include <libusb.h>

#include <cstdint>
#include <memory>

#include "driver/io/usb/UsbIOLibUsb_10.h"

// The devices on the bus, with one reference each until the list goes.
class UsbDeviceList {
public:
    // Lists the devices of the shared context; the log lines name the caller
    // ("GetDeviceList::", "InitializeDevice::"). Throws the libusb error code
    // when the list cannot be had.
    explicit UsbDeviceList(const char *caller);
    ~UsbDeviceList();
    UsbDeviceList(const UsbDeviceList &) = delete;
    UsbDeviceList &operator=(const UsbDeviceList &) = delete;

    uint32_t Count() const { return count_; }
    libusb_device *operator[](uint32_t index) const { return devices_[index]; }

private:
    libusb_device **devices_ = nullptr;
    uint32_t count_ = 0;
};

struct UsbConfigDescriptorFree {
    void operator()(libusb_config_descriptor *config) const { libusb_free_config_descriptor(config); }
};
using UsbConfigDescriptor = std::unique_ptr<libusb_config_descriptor, UsbConfigDescriptorFree>;

struct UsbHandleStructureClose {
    void operator()(LibUsbIoHandleStructure *s) const { CUsbIO::LibUsb_CloseDeviceHandle(s); }
};
using UsbHandleStructure = std::unique_ptr<LibUsbIoHandleStructure, UsbHandleStructureClose>;
