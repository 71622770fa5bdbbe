// The endpoints a scanner uses, found in a USB configuration descriptor.
#pragma once

#include <cstddef>
#include <cstdint>

struct ScannerEndpoints {
    uint8_t bBulkIn;  // endpoint numbers (the address's low four bits)
    uint8_t bBulkOut;
    uint8_t bInterruptIn;
};

constexpr uint8_t kUsbClassPrinter = 7;

// Walks the descriptors of a whole configuration by their own lengths, never
// past the bytes given: in the first interface that is not a printer
// interface, each bulk endpoint sets the bulk in or out number and an
// interrupt-in endpoint the interrupt number. All stay 0 without such an
// interface. False when the bytes are not a well-formed descriptor chain.
bool FindScannerEndpoints(const uint8_t *config, size_t length, ScannerEndpoints *out);
