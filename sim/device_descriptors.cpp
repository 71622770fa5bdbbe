/*
 * Builds the descriptor bytes a USB host reads when it enumerates the device. The configuration is
 * appended piece by piece in the order the host parses it, each interface directly followed by its
 * endpoints, and its total length is filled in once the size is known.
 */
#include "sim/device_descriptors.h"

namespace kqsim {

namespace {

constexpr uint8_t kDescriptorInterface = 4;
constexpr uint8_t kDescriptorEndpoint = 5;
constexpr uint8_t kClassPrinter = 7;
constexpr uint8_t kClassVendor = 0xFF;
constexpr uint8_t kBulk = 2;
constexpr uint8_t kInterrupt = 3;
constexpr uint8_t kIn = 0x80;

void AddInterface(std::vector<uint8_t> &out, uint8_t number, uint8_t endpoints, uint8_t cls)
{
    out.insert(out.end(), {9, kDescriptorInterface, number, 0, endpoints, cls, 0, 0, 0});
}

void AddEndpoint(std::vector<uint8_t> &out, uint8_t address, uint8_t attributes, uint16_t maxPacket,
                 uint8_t interval)
{
    // The packet size goes low byte first: 512 becomes 0x00, 0x02.
    out.insert(out.end(), {7, kDescriptorEndpoint, address, attributes, static_cast<uint8_t>(maxPacket & 0xFF),
                           static_cast<uint8_t>(maxPacket >> 8), interval});
}

}  // namespace

std::vector<uint8_t> BuildDeviceDescriptor(const UsbDeviceShape &shape)
{
    return {18,
            kUsbDescriptorDevice,
            0x00, 0x02,  // USB 2.0
            0, 0, 0,     // class given by the interfaces
            64,          // control endpoint packet size
            static_cast<uint8_t>(shape.wVendorId & 0xFF), static_cast<uint8_t>(shape.wVendorId >> 8),
            static_cast<uint8_t>(shape.wProductId & 0xFF), static_cast<uint8_t>(shape.wProductId >> 8),
            0x00, 0x01,  // device release 1.00
            1, 2, 3,     // manufacturer, product and serial number strings
            1};          // one configuration
}

std::vector<uint8_t> BuildConfigurationDescriptor(const UsbDeviceShape &shape)
{
    const uint8_t interfaces = shape.blPrinterInterfaceFirst ? 2 : 1;
    // Bytes 2-3 wait for the total. 0xC0 marks a self-powered device, and the last 1 asks for 2 mA
    // from the bus.
    std::vector<uint8_t> out = {9, kUsbDescriptorConfiguration, 0, 0, interfaces, 1, 0, 0xC0, 1};
    uint8_t number = 0;
    if (shape.blPrinterInterfaceFirst) {
        // The printer takes interface number 0 here, which moves the scanner to 1.
        AddInterface(out, number++, 2, kClassPrinter);
        AddEndpoint(out, kIn | shape.bPrinterBulkIn, kBulk, 512, 0);
        AddEndpoint(out, shape.bPrinterBulkOut, kBulk, 512, 0);
    }
    // The endpoint count has to agree with the AddEndpoint calls that follow.
    AddInterface(out, number, shape.blInterruptEndpoint ? 3 : 2, kClassVendor);
    AddEndpoint(out, kIn | shape.bBulkIn, kBulk, 512, 0);
    AddEndpoint(out, shape.bBulkOut, kBulk, 512, 0);
    if (shape.blInterruptEndpoint) AddEndpoint(out, kIn | shape.bInterruptIn, kInterrupt, 8, 10);
    // By default 9 + 9 + 3 * 7 = 39 bytes; the printer interface adds 9 + 2 * 7 = 23.
    out[2] = static_cast<uint8_t>(out.size() & 0xFF);
    out[3] = static_cast<uint8_t>(out.size() >> 8);
    return out;
}

}  // namespace kqsim
