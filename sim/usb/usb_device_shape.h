// What a simulated USB scanner looks like on the bus: its ids and strings,
// its interfaces in order, and the descriptors libusb reads from sysfs.
//
// Interface n has bulk in (n * 3 + 1) | 0x80, bulk out n * 3 + 2 and, when
// the shape has one, interrupt in (n * 3 + 3) | 0x80. The scanner function
// answers on the interface a sound driver chooses: the only one, else the
// first that is not a printer interface. Transfers to the endpoints of the
// other interfaces stall.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kqsim {

constexpr uint8_t kUsbClassVendor = 0xFF;
constexpr uint8_t kUsbClassPrinterInterface = 7;

struct UsbDeviceShape {
    uint16_t wVendorId = 0x1234;
    uint16_t wProductId = 0x5678;
    std::string serial;  // empty: the device has no serial-number string
    std::string manufacturer = "KQSIM";
    std::string product = "Simulated USB Scanner";
    std::vector<uint8_t> interfaceClasses = {kUsbClassVendor};
    bool interruptEndpoint = true;
    // An unconfigured device reports configuration 0 until the host sets one.
    bool configured = true;
};

constexpr uint8_t kUsbConfigurationValue = 1;
constexpr uint16_t kUsbLanguageEnglishUs = 0x0409;

// String descriptor indexes.
enum : uint8_t { kUsbStringManufacturer = 1, kUsbStringProduct = 2, kUsbStringSerial = 3 };

struct UsbScannerEndpoints {
    uint8_t bInterface;  // index (and number) of the scanner's interface
    uint8_t bBulkIn;
    uint8_t bBulkOut;
    uint8_t bInterruptIn;  // 0 without one
};

UsbScannerEndpoints ScannerEndpointsOf(const UsbDeviceShape &shape);

// The device descriptor followed by the configuration descriptor with all its
// interfaces and endpoints, as the kernel shows them in sysfs.
std::vector<uint8_t> UsbDescriptors(const UsbDeviceShape &shape);

// A string descriptor holding the text as UTF-16LE, cut to what one
// descriptor holds; and the language list that string index 0 gives.
std::vector<uint8_t> UsbStringDescriptor(const std::string &text);
std::vector<uint8_t> UsbLanguageDescriptor();

}  // namespace kqsim
