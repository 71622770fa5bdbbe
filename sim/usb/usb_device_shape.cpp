/*
 * Builds the descriptor bytes of a simulated scanner and works out which endpoints its scanner
 * function answers on. Both jobs number endpoints through the same helper, so the addresses
 * advertised to the host match those the function accepts. The configuration's total length is
 * filled in last, once its interfaces and endpoints have been appended.
 */
#include "sim/usb/usb_device_shape.h"

namespace kqsim {

namespace {

constexpr uint8_t kDeviceDescriptorType = 1;
constexpr uint8_t kConfigDescriptorType = 2;
constexpr uint8_t kStringDescriptorType = 3;
constexpr uint8_t kInterfaceDescriptorType = 4;
constexpr uint8_t kEndpointDescriptorType = 5;
constexpr uint8_t kBulk = 2;
constexpr uint8_t kInterrupt = 3;
constexpr uint16_t kBulkPacketSize = 512;  // high speed
constexpr uint16_t kInterruptPacketSize = 8;
constexpr uint8_t kConfigHeaderSize = 9;
constexpr uint8_t kMaxStringChars = 126;  // (255 - 2) / 2

void PutLe16(std::vector<uint8_t> &out, uint16_t value)
{
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

// Writes seven bytes, matching the length in the first: four here, two for the packet size and one
// for the interval.
void PutEndpoint(std::vector<uint8_t> &out, uint8_t address, uint8_t type, uint16_t packetSize, uint8_t interval)
{
    out.insert(out.end(), {7, kEndpointDescriptorType, address, type});
    PutLe16(out, packetSize);
    out.push_back(interval);
}

// Three numbers are set aside per interface even without an interrupt endpoint: interface 0 starts
// at 1, interface 1 at 4. USB endpoint numbers end at 15, which leaves room for five interfaces.
uint8_t FirstEndpointOf(size_t interface) { return static_cast<uint8_t>(interface * 3 + 1); }

}  // namespace

UsbScannerEndpoints ScannerEndpointsOf(const UsbDeviceShape &shape)
{
    size_t chosen = 0;
    // A sole interface is taken whatever its class. With classes {7, 0xFF} the loop passes the
    // printer and picks interface 1: bulk in 0x84, bulk out 5, interrupt in 0x86.
    if (shape.interfaceClasses.size() > 1) {
        while (chosen < shape.interfaceClasses.size() && shape.interfaceClasses[chosen] == kUsbClassPrinterInterface)
            ++chosen;
    }
    // An empty interface list ends here too. Zero endpoints mean there is no scanner function, as
    // endpoint 0 is the control pipe.
    if (chosen >= shape.interfaceClasses.size()) return {0, 0, 0, 0};  // only printer interfaces
    uint8_t first = FirstEndpointOf(chosen);
    return {static_cast<uint8_t>(chosen), static_cast<uint8_t>(first | 0x80), static_cast<uint8_t>(first + 1),
            shape.interruptEndpoint ? static_cast<uint8_t>((first + 2) | 0x80) : uint8_t{0}};
}

std::vector<uint8_t> UsbDescriptors(const UsbDeviceShape &shape)
{
    std::vector<uint8_t> out = {18, kDeviceDescriptorType};
    PutLe16(out, 0x0200);                  // USB 2.0
    out.insert(out.end(), {0, 0, 0, 64});  // class per interface; control packets of 64 bytes
    PutLe16(out, shape.wVendorId);
    PutLe16(out, shape.wProductId);
    PutLe16(out, 0x0100);
    // Index 0 tells the host that there is no serial string to ask for.
    uint8_t serialIndex = shape.serial.empty() ? 0 : static_cast<uint8_t>(kUsbStringSerial);
    out.insert(out.end(), {kUsbStringManufacturer, kUsbStringProduct, serialIndex, 1});

    size_t config = out.size();
    // The two zeros after the type hold the place of the total length, which is known only after
    // the loop.
    out.insert(out.end(), {kConfigHeaderSize, kConfigDescriptorType, 0, 0,
                           static_cast<uint8_t>(shape.interfaceClasses.size()), kUsbConfigurationValue, 0, 0x80, 50});
    for (size_t n = 0; n < shape.interfaceClasses.size(); ++n) {
        uint8_t endpoints = shape.interruptEndpoint ? 3 : 2;
        uint8_t bClass = shape.interfaceClasses[n];
        uint8_t subClass = bClass == kUsbClassPrinterInterface ? 1 : 0;
        uint8_t protocol = bClass == kUsbClassPrinterInterface ? 2 : 0;
        out.insert(out.end(),
                   {9, kInterfaceDescriptorType, static_cast<uint8_t>(n), 0, endpoints, bClass, subClass, protocol, 0});
        uint8_t first = FirstEndpointOf(n);
        PutEndpoint(out, static_cast<uint8_t>(first | 0x80), kBulk, kBulkPacketSize, 0);
        PutEndpoint(out, static_cast<uint8_t>(first + 1), kBulk, kBulkPacketSize, 0);
        if (shape.interruptEndpoint)
            PutEndpoint(out, static_cast<uint8_t>((first + 2) | 0x80), kInterrupt, kInterruptPacketSize, 4);
    }
    // The total counts from the configuration header and leaves out the 18-byte device descriptor.
    // One interface with three endpoints gives 9 + 9 + 3 * 7 = 39 bytes.
    size_t total = out.size() - config;
    out[config + 2] = static_cast<uint8_t>(total & 0xFF);
    out[config + 3] = static_cast<uint8_t>(total >> 8);
    return out;
}

std::vector<uint8_t> UsbStringDescriptor(const std::string &text)
{
    // The length byte counts its own header: 126 characters give 254, while 127 would give 256 and
    // wrap to 0.
    size_t chars = text.size() < kMaxStringChars ? text.size() : kMaxStringChars;
    std::vector<uint8_t> out = {static_cast<uint8_t>(2 + 2 * chars), kStringDescriptorType};
    // The cast to unsigned comes before widening, so a byte such as 0xE9 becomes E9 00 and is not
    // sign-extended to E9 FF.
    for (size_t i = 0; i < chars; ++i) PutLe16(out, static_cast<uint8_t>(text[i]));
    return out;
}

std::vector<uint8_t> UsbLanguageDescriptor()
{
    std::vector<uint8_t> out = {4, kStringDescriptorType};
    PutLe16(out, kUsbLanguageEnglishUs);
    return out;
}

}  // namespace kqsim
