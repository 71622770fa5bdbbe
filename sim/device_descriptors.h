// The USB descriptors of the simulated scanner: a device descriptor and one
// configuration with a vendor-class interface (bulk in, bulk out and, unless
// told otherwise, interrupt in), optionally behind a printer interface as on
// a multi-function device. Every front that shows the scanner as a USB
// device serves these.
#pragma once

#include <cstdint>
#include <vector>

namespace kqsim {

struct UsbDeviceShape {
    uint16_t wVendorId = 0;
    uint16_t wProductId = 0;
    bool blPrinterInterfaceFirst = false;
    bool blInterruptEndpoint = true;
    // Endpoint numbers of the scanner interface (the address's low 4 bits).
    uint8_t bBulkIn = 1;
    uint8_t bBulkOut = 2;
    uint8_t bInterruptIn = 3;
    // The printer interface's bulk endpoints, different from the scanner's.
    uint8_t bPrinterBulkIn = 4;
    uint8_t bPrinterBulkOut = 5;
};

constexpr uint8_t kUsbDescriptorDevice = 1;
constexpr uint8_t kUsbDescriptorConfiguration = 2;

// The 18-byte device descriptor.
std::vector<uint8_t> BuildDeviceDescriptor(const UsbDeviceShape &shape);
// The whole configuration: its 9-byte head (total length little-endian in
// bytes 2-3), then each interface with its endpoints.
std::vector<uint8_t> BuildConfigurationDescriptor(const UsbDeviceShape &shape);

}  // namespace kqsim
