/*
 * Decides whether a found device is one the driver drives, testing its record against a single
 * table entry, and picks the table.
 */
#include "driver/io/device_match.h"

#include <cstring>

#include "driver/core/test_seams.h"

namespace {

bool IsUsbLike(int32_t type) { return type == KQ_INTERFACE_USB || type == KQ_INTERFACE_VIRTUAL; }

}  // namespace

const KqDeviceMatchEntry DefaultDeviceMatchTable[] = {
    {0, 0, 0, nullptr, nullptr},
};

bool DeviceMatchAccepts(const KqDeviceMatchEntry &entry, const KqDrvDeviceInformation &info)
{
    const char *serial = entry.szSerialNumber;
    // Serial numbers count only when both sides have one.
    if (serial != nullptr && serial[0] != '\0' && info.SerialNumber[0] != '\0' &&
        std::strncmp(serial, info.SerialNumber, sizeof info.SerialNumber) != 0)
        return false;
    // The types are tested first because ids is a union: an address or text record holds other
    // data there.
    return IsUsbLike(info.dwInterfaceType) && IsUsbLike(entry.dwInterfaceType) && entry.VID == info.ids.usb.VID &&
           entry.PID == info.ids.usb.PID;
}

const KqDeviceMatchEntry *DeviceMatchTable()
{
    const KqDeviceMatchEntry *table = kq::seams::deviceMatchTable.load();
    return table != nullptr ? table : DefaultDeviceMatchTable;
}
