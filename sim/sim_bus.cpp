/*
 * Keeps a process-wide list of attached device models and serves it through the two calls of a
 * transport row, listing and opening. GetDeviceList copies the stored records out; Create takes
 * such a record back, finds the entry it names and puts a new SimIoObject in front of that entry's
 * model. The list holds plain model pointers, so a model must outlive its attachment.
 */
#include "sim/sim_bus.h"

#include <cstring>
#include <vector>

#include "driver/core/kq_new.h"
#include "sim/sim_io_object.h"

namespace kqsim {

namespace {

struct Attached {
    ScannerModel *model;
    KqDrvDeviceInformation info;
    bool refuseCreate;
};

std::vector<Attached> &Devices()
{
    static std::vector<Attached> devices;
    return devices;
}

uint32_t createdCount = 0;

bool SameDevice(const KqDrvDeviceInformation &a, const KqDrvDeviceInformation &b)
{
    // The serial comparison stops at the field's size, so a serial that fills the field without a
    // NUL is not read past its end.
    return a.dwInterfaceType == b.dwInterfaceType && a.ids.usb.VID == b.ids.usb.VID && a.ids.usb.PID == b.ids.usb.PID &&
           std::strncmp(a.SerialNumber, b.SerialNumber, sizeof a.SerialNumber) == 0;
}

template <size_t N>
void CopyText(char (&to)[N], const char *from)
{
    std::strncpy(to, from, N - 1);
    to[N - 1] = '\0';
}

}  // namespace

const KqTransportRow kSimTransportTable[] = {
    {SimBus::GetDeviceList, SimBus::Create},
    {nullptr, nullptr},
};

void SimBus::Attach(ScannerModel *model, const KqDrvDeviceInformation &info, bool refuseCreate)
{
    Devices().push_back({model, info, refuseCreate});
}

void SimBus::DetachAll()
{
    Devices().clear();
    createdCount = 0;
}

uint32_t SimBus::CreatedCount() { return createdCount; }

void SimBus::GetDeviceList(KqDrvDeviceInformation **array, uint32_t *count)
{
    *count = 0;
    const std::vector<Attached> &devices = Devices();
    // With nothing attached, *array is left untouched and the zero count alone tells the caller.
    if (devices.empty()) return;
    *array = NewDeviceInformationArray(static_cast<uint32_t>(devices.size()));
    if (*array == nullptr) return;
    for (size_t i = 0; i < devices.size(); ++i) (*array)[i] = devices[i].info;
    *count = static_cast<uint32_t>(devices.size());
}

IoObject *SimBus::Create(KqDrvDeviceInformation *info)
{
    for (const Attached &device : Devices()) {
        if (!SameDevice(device.info, *info)) continue;
        // The first matching entry decides: a refusal ends the search even if a later entry
        // carries the same ids and serial.
        if (device.refuseCreate) return nullptr;
        SimIoObject *io = KqNew<SimIoObject>(*device.model);
        if (io == nullptr) return nullptr;
        if (!io->InitializeDevice(info)) {
            delete io;
            return nullptr;
        }
        // Counted after InitializeDevice has succeeded, so refused and failed opens do not show in
        // CreatedCount.
        ++createdCount;
        return io;
    }
    return nullptr;
}

KqDrvDeviceInformation SimUsbDevice(uint16_t vid, uint16_t pid, const char *serial, const char *model)
{
    KqDrvDeviceInformation info = {};
    info.dwInterfaceType = KQ_INTERFACE_USB;
    info.ids.usb.VID = vid;
    info.ids.usb.PID = pid;
    CopyText(info.VendorName, "KQSIM");
    CopyText(info.ModelName, model);
    CopyText(info.SerialNumber, serial);
    CopyText(info.szSerialRead, serial);
    return info;
}

}  // namespace kqsim
