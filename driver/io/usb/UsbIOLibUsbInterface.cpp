// The shared libusb context, the per-device handle structure and the choice,
// opening and claiming of the scanner's interface.
#include <cstring>

#include "driver/core/kq_new.h"
#include "driver/core/log/dbg.h"
#include "driver/io/usb/UsbIOLibUsb_10.h"
#include "driver/io/usb/usb_descriptors.h"
#include "driver/io/usb/usb_libusb_objects.h"

// Shared by all users of libusb here; set while iLibusbAttachCount is above 0 and null otherwise.
libusb_context *CUsbIO::pContext = nullptr;
int CUsbIO::iLibusbAttachCount = 0;
const char CUsbIO::szUSB[] = "USB";

namespace {

const char *TransferTypeText(uint8_t attributes)
{
    // The type is in the low two bits; the higher ones carry further isochronous details. 0x05
    // masks to 1, the one value left for the default.
    switch (attributes & LIBUSB_TRANSFER_TYPE_MASK) {
    case LIBUSB_TRANSFER_TYPE_CONTROL: return "Control";
    case LIBUSB_TRANSFER_TYPE_BULK: return "Bulk";
    case LIBUSB_TRANSFER_TYPE_INTERRUPT: return "Interrupt";
    default: return "Isochronous";
    }
}

// The interface that carries the scanner: the only one whatever its class,
// else the first that is not a printer interface. -1 when there is none.
int ChooseInterface(const libusb_config_descriptor &config)
{
    // Gives the class of the first alternate setting, or -1 for an interface without settings,
    // whose altsetting[0] must not be read.
    auto classOf = [&config](int index) -> int {
        const libusb_interface &interface = config.interface[index];
        return interface.num_altsetting > 0 ? interface.altsetting[0].bInterfaceClass : -1;
    };
    if (config.bNumInterfaces == 1) {
        DbgPrintf(2, "=>LibUsb-1.0: checking interface[0] class:0x%x", classOf(0));
        // A printer class is accepted here, but a setting must exist because the caller reads
        // altsetting[0].
        return config.interface[0].num_altsetting > 0 ? 0 : -1;
    }
    for (int i = 0; i < config.bNumInterfaces; ++i) {
        int bClass = classOf(i);
        DbgPrintf(2, "=>LibUsb-1.0: checking interface[%d] class:0x%x", i, bClass);
        if (bClass == kUsbClassPrinter) {
            DbgPrintf(2, "=>LibUsb-1.0: printer interface class founded.(MFP)");
            continue;
        }
        // Returns the position in the array, which may differ from the interface's own number.
        // With a printer at 0 and a scanner at 1 the result is 1.
        if (bClass >= 0) return i;
    }
    return -1;
}

// Stores endpoint addresses by kind and direction: 0x81 is endpoint 1 in, 0x02 endpoint 2 out. Of
// several of one kind the last is kept. A kind not found keeps the 0 from
// LibUsb_CreateDeviceHandle, which the caller takes as missing.
void TakeEndpoints(const libusb_interface_descriptor &alt, LibUsbIoHandleStructure *s)
{
    for (int i = 0; i < alt.bNumEndpoints; ++i) {
        const libusb_endpoint_descriptor &ep = alt.endpoint[i];
        bool in = (ep.bEndpointAddress & LIBUSB_ENDPOINT_IN) != 0;
        switch (ep.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) {
        case LIBUSB_TRANSFER_TYPE_BULK: (in ? s->dwBulkInPipe : s->dwBulkOutPipe) = ep.bEndpointAddress; break;
        case LIBUSB_TRANSFER_TYPE_INTERRUPT:
            if (in) s->dwInterruptInPipe = ep.bEndpointAddress;
            break;
        case LIBUSB_TRANSFER_TYPE_CONTROL: s->dwControlPipe = ep.bEndpointAddress; break;
        default: break;
        }
        DbgPrintf(2, "LibUsb_InitializeInterface - End point %d Direction: %s Type: %s ", i, in ? "In" : "Out",
                  TransferTypeText(ep.bmAttributes));
    }
}

// The active configuration's descriptor. An unconfigured device has none:
// the first configuration then describes the device as it will be once that
// configuration is set.
int GetConfigDescriptor(libusb_device *device, UsbConfigDescriptor *config)
{
    libusb_config_descriptor *raw = nullptr;
    int rc = libusb_get_active_config_descriptor(device, &raw);
    // Only this error leads to the fallback; others go back to the caller with an empty config.
    if (rc == LIBUSB_ERROR_NOT_FOUND) {
        DbgPrintf(2, "  device unconfigured, using the descriptor of configuration 0");
        rc = libusb_get_config_descriptor(device, 0, &raw);
    }
    config->reset(rc == 0 ? raw : nullptr);
    return rc;
}

// Lets every exit of LibUsb_InitializeInterface log its closing line and return in one statement.
bool EndInitializeInterface(bool ok)
{
    DbgPrintf(2, "<=LibUsb_InitializeInterface %s", ok ? "true" : "false");
    return ok;
}

// Opens the device, sets a configuration if it has none, then claims the interface; a claim needs
// a configured device. On failure an opened handle stays in s, and LibUsb_CloseDeviceHandle closes
// it.
bool ConfigureAndClaim(LibUsbIoHandleStructure *s, const libusb_config_descriptor &config)
{
    if (libusb_open(s->pUsbDevice, &s->pUsbDeviceHandle) != 0) {
        s->pUsbDeviceHandle = nullptr;
        DbgPrintf(1, "libusb_open fail!");
        return false;
    }
    int current = 0;
    if (libusb_get_configuration(s->pUsbDeviceHandle, &current) != 0) {
        DbgPrintf(1, "libusb_get_configuration fail!");
        return false;
    }
    DbgPrintf(2, "  libusb_get_configuration config = %d", current);
    DbgPrintf(2, "LibUsb_InitializeInterface - Configuration Value = %d", config.bConfigurationValue);
    DbgPrintf(2, "LibUsb_InitializeInterface - Interface value  = %d", s->dwInterfaceNumber);
    DbgPrintf(2, "LibUsb_InitializeInterface - Control Pipe Index = 0x%02X", s->dwControlPipe);
    DbgPrintf(2, "LibUsb_InitializeInterface - Bulk In Pipe Index = 0x%02X", s->dwBulkInPipe);
    DbgPrintf(2, "LibUsb_InitializeInterface - Bulk Out Pipe Index = 0x%02X", s->dwBulkOutPipe);
    DbgPrintf(2, "LibUsb_InitializeInterface - Interrupt in pipe index=0x%02X", s->dwInterruptInPipe);
    // 0 means unconfigured. A device already configured is left alone, since setting its
    // configuration again can reset it.
    if (current == 0) {
        // The configuration whose descriptor gave the endpoints (1 on every
        // scanner seen).
        int value = config.bConfigurationValue;
        DbgPrintf(2, " libusb_set_configuration config to %d", value);
        if (libusb_set_configuration(s->pUsbDeviceHandle, value) != 0) {
            DbgPrintf(1, "libusb_set_configuration failure for configuration value %d", value);
            return false;
        }
    }
    // Takes the number from the interface descriptor, not the array position found by
    // ChooseInterface.
    if (libusb_claim_interface(s->pUsbDeviceHandle, static_cast<int>(s->dwInterfaceNumber)) != 0) {
        DbgPrintf(1, "usb_claim_interface failure for interface %d", s->dwInterfaceNumber);
        return false;
    }
    // Tells LibUsb_CloseDeviceHandle that there is a claim to release.
    s->blClaimed = 1;
    return true;
}

}  // namespace

// The first call creates the context and later ones only count. A failed call is not counted, so
// just the successful ones need a matching LibUsb_ExitLibUsb.
bool CUsbIO::LibUsb_InitializeLibUsb()
{
    if (iLibusbAttachCount == 0) {
        int rc = libusb_init(&pContext);
        if (rc != 0) {
            DbgPrintf(1, "Get Error code = %d", rc);
            pContext = nullptr;
            return false;
        }
    }
    ++iLibusbAttachCount;
    return true;
}

void CUsbIO::LibUsb_ExitLibUsb()
{
    // A surplus call does nothing, which keeps the count from going negative.
    if (iLibusbAttachCount <= 0) return;
    if (--iLibusbAttachCount == 0) {
        libusb_exit(pContext);
        pContext = nullptr;
    }
}

LibUsbIoHandleStructure *CUsbIO::LibUsb_CreateDeviceHandle(libusb_device *device)
{
    if (device == nullptr) return nullptr;
    LibUsbIoHandleStructure *s = KqNew<LibUsbIoHandleStructure>();
    if (s == nullptr) return nullptr;
    // Later steps rely on these zeros: no open handle, no claim and no endpoint found yet.
    std::memset(s, 0, sizeof *s);
    // Takes a reference of its own, so the device outlives the list it came from.
    // LibUsb_CloseDeviceHandle gives it back.
    s->pUsbDevice = libusb_ref_device(device);
    return s;
}

// Undoes the setup in reverse: claim, handle, device reference, structure. It also suits a
// structure whose setup stopped halfway, because the handle and claim are tested first.
void CUsbIO::LibUsb_CloseDeviceHandle(LibUsbIoHandleStructure *s)
{
    if (s == nullptr) return;
    if (s->pUsbDeviceHandle != nullptr) {
        if (s->blClaimed) libusb_release_interface(s->pUsbDeviceHandle, static_cast<int>(s->dwInterfaceNumber));
        DbgPrintf(2, "  close device handle 0x%x",
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(s->pUsbDeviceHandle)));
        libusb_close(s->pUsbDeviceHandle);
    }
    libusb_unref_device(s->pUsbDevice);
    delete s;
}

// Expects a structure fresh from LibUsb_CreateDeviceHandle. On false it still belongs to the
// caller, who must close it.
bool CUsbIO::LibUsb_InitializeInterface(LibUsbIoHandleStructure *s)
{
    DbgPrintf(2, "=>LibUsb_InitializeInterface");
    UsbConfigDescriptor config;
    int rc = GetConfigDescriptor(s->pUsbDevice, &config);
    if (rc != 0) {
        DbgPrintf(1, "Get Error code = %d", rc);
        return EndInitializeInterface(false);
    }
    DbgPrintf(2, "=>LibUsb-1.0: num of interfaces: %d", config->bNumInterfaces);
    int chosen = ChooseInterface(*config);
    if (chosen < 0) return EndInitializeInterface(false);
    // alt refers into config's memory, so config has to stay alive while alt is used.
    const libusb_interface_descriptor &alt = config->interface[chosen].altsetting[0];
    s->dwInterfaceNumber = alt.bInterfaceNumber;
    TakeEndpoints(alt, s);
    // Both bulk directions are required before the device is opened; a missing interrupt endpoint
    // only brings a warning.
    if (s->dwBulkInPipe == 0 || s->dwBulkOutPipe == 0) {
        DbgPrintf(1, "Not all pipe found");
        return EndInitializeInterface(false);
    }
    if (s->dwInterruptInPipe == 0) DbgPrintf(1, "Warning: Interrupt End Point is missing...");
    return EndInitializeInterface(ConfigureAndClaim(s, *config));
}

UsbDeviceList::UsbDeviceList(const char *caller)
{
    DbgPrintf(2, "%sbefore libusb_get_device_list", caller);
    ssize_t n = libusb_get_device_list(CUsbIO::pContext, &devices_);
    DbgPrintf(2, "%safter libusb_get_device_list", caller);
    if (n < 0) {
        devices_ = nullptr;
        // The libusb error code is thrown as an int, so callers must catch that type. The
        // destructor does not run for a constructor that throws.
        throw static_cast<int>(n);
    }
    count_ = static_cast<uint32_t>(n);
    DbgPrintf(2, " list device count=%d", static_cast<int>(count_));
}

UsbDeviceList::~UsbDeviceList()
{
    // The 1 also drops the list's reference to each device, so a device needed longer must have
    // its own, as LibUsb_CreateDeviceHandle takes.
    if (devices_ != nullptr) libusb_free_device_list(devices_, 1);
}
