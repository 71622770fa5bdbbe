// The string descriptors of an open device: manufacturer, product and serial
// number, with the wait for a device that still wakes from suspend.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "driver/core/log/dbg.h"
#include "driver/io/usb/UsbIOLibUsb_10.h"
#include "driver/io/usb/usb_libusb_objects.h"

namespace {

// A device waking from suspend names itself so until it is ready.
constexpr char kAsleepPrefix[] = "S3 sleep";
constexpr int kWakeUpTries = 5;
constexpr unsigned kWakeUpWaitUs = 1000 * 1000;

// One ASCII string into a buffer of size bytes, always NUL-terminated; a
// device without the string (index 0) gives an empty text. Throws the libusb
// error code.
int ReadText(libusb_device_handle *handle, uint8_t index, char *text, uint32_t size)
{
    text[0] = '\0';
    if (index == 0) return 0;
    int rc = libusb_get_string_descriptor_ascii(handle, index, reinterpret_cast<unsigned char *>(text),
                                                static_cast<int>(size));
    if (rc < 0) throw rc;
    int length = rc < static_cast<int>(size) ? rc : static_cast<int>(size) - 1;
    text[length] = '\0';
    return length;
}

bool Asleep(const char *vendor) { return std::strncmp(vendor, kAsleepPrefix, sizeof kAsleepPrefix - 1) == 0; }

// Waits for the device to give its real manufacturer string, reading the
// product string once first. False when it is still asleep after the last try.
bool WaitForWakeUp(libusb_device_handle *handle, const libusb_device_descriptor &d, char *vendor, char *model)
{
    DbgPrintf(1, "Halvi S3 wakeup...");
    usleep(kWakeUpWaitUs);
    char scratch[CUsbIO::kModelTextSize];
    ReadText(handle, d.iProduct, model != nullptr ? model : scratch, CUsbIO::kModelTextSize);
    for (int attempt = 0; attempt < kWakeUpTries; ++attempt) {
        usleep(kWakeUpWaitUs);
        int length = ReadText(handle, d.iManufacturer, vendor, CUsbIO::kVendorTextSize);
        DbgPrintf(2, "szVendorName(%d): %s", length, vendor);
        if (!Asleep(vendor)) return true;
    }
    DbgPrintf(1, "Linux return errno: %d(%s)", ETIMEDOUT, std::strerror(ETIMEDOUT));
    return false;
}

bool ReadStrings(libusb_device_handle *handle, const libusb_device_descriptor &d, char *vendor, char *model,
                 char *serial)
{
    if (vendor != nullptr) {
        int length = ReadText(handle, d.iManufacturer, vendor, CUsbIO::kVendorTextSize);
        DbgPrintf(2, "szVendorName(%d): %s", length, vendor);
        if (Asleep(vendor) && !WaitForWakeUp(handle, d, vendor, model)) return false;
    }
    if (model != nullptr) {
        int length = ReadText(handle, d.iProduct, model, CUsbIO::kModelTextSize);
        DbgPrintf(2, "szModelName(%d): %s", length, model);
    }
    if (serial != nullptr) {
        int length = ReadText(handle, d.iSerialNumber, serial, CUsbIO::kSerialTextSize);
        DbgPrintf(2, "szSerialNumber(%d): %s", length, serial);
    }
    return true;
}

}  // namespace

bool CUsbIO::LibUsb_GetDeviceString(LibUsbIoHandleStructure *s, char *vendor, char *model, char *serial)
{
    DbgPrintf(2, "=>CUsbIO::LibUsb_GetDeviceString");
    bool ok = false;
    libusb_device_descriptor d;
    int rc = s != nullptr && s->pUsbDeviceHandle != nullptr ? libusb_get_device_descriptor(s->pUsbDevice, &d)
                                                            : LIBUSB_ERROR_INVALID_PARAM;
    try {
        if (rc != 0) throw rc;
        ok = ReadStrings(s->pUsbDeviceHandle, d, vendor, model, serial);
    } catch (int error) {
        DbgPrintf(1, "Libusb return error code: %d", error);
    }
    DbgPrintf(2, "<=CUsbIO::LibUsb_GetDeviceString %s", ok ? "true" : "false");
    return ok;
}
