/*
 * Builds the name of a found device from its interface type and ids, then appends the serial
 * number if there is one.
 */
#include "driver/io/device_target.h"

#include <cstdio>
#include <cstring>

namespace {

// Every text field is bounded by its own size, whether or not the device
// ended it.
template <size_t N>
int Len(const char (&text)[N])
{
    // The result is an int because the "%.*s" precision must be one.
    return static_cast<int>(strnlen(text, N));
}

}  // namespace

void FormatDeviceTarget(const KqDrvDeviceInformation &info, char *target, size_t size)
{
    if (size == 0) return;
    const KqDrvDeviceIds &ids = info.ids;
    int n;
    switch (info.dwInterfaceType) {
    case KQ_INTERFACE_USB: n = std::snprintf(target, size, "usb:0x%04X:0x%04X", ids.usb.VID, ids.usb.PID); break;
    case KQ_INTERFACE_SCSI:
    case KQ_INTERFACE_FIREWIRE:
        n = std::snprintf(target, size, "scsi:%.*s:%.*s", Len(ids.text.szFirst), ids.text.szFirst,
                          Len(ids.text.szSecond), ids.text.szSecond);
        break;
    case KQ_INTERFACE_DUAL_USB:
        n = std::snprintf(target, size, "dualusb:0x%04X:0x%04X:0x%04X:0x%04X", ids.usb.VID, ids.usb.PID, ids.usb.VID2,
                          ids.usb.PID2);
        break;
    case KQ_INTERFACE_TCPIP: {
        // The first octet is the low byte: 0x0A01A8C0 prints as 192.168.1.10.
        uint32_t a = ids.tcpip.dwAddress;
        n = std::snprintf(target, size, "tcpip:%u.%u.%u.%u:%u:%.*s:%.*s", a & 0xFF, (a >> 8) & 0xFF, (a >> 16) & 0xFF,
                          a >> 24, ids.tcpip.wPort, Len(info.VendorName), info.VendorName, Len(info.ModelName),
                          info.ModelName);
        break;
    }
    case KQ_INTERFACE_VIRTUAL:
        n = std::snprintf(target, size, "virtual:0x%04X:0x%04X", ids.usb.VID, ids.usb.PID);
        break;
    // An unknown type returns here, so no serial number is appended.
    default: std::snprintf(target, size, "???"); return;
    }
    // snprintf returns the length it wanted, which may exceed size. "usb:0x04F9:0x1234" needs 17
    // characters: with size 18 the test below fails and the serial is left out, which keeps target
    // + used inside the buffer.
    size_t used = n < 0 ? 0 : static_cast<size_t>(n);
    if (info.SerialNumber[0] != '\0' && used + 1 < size)
        std::snprintf(target + used, size - used, ":%.*s", Len(info.SerialNumber), info.SerialNumber);
}
