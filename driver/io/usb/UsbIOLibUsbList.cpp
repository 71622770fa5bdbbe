// The USB transport's device list: a record for every device on the bus,
// and the strings only of the devices the default device table accepts,
// each opened and closed once.
#include <cstring>

#include "driver/core/log/dbg.h"
#include "driver/io/DeviceConfiguration.h"
#include "driver/io/usb/UsbIOLibUsb_10.h"
#include "driver/io/usb/usb_libusb_objects.h"

namespace {

void ReadAcceptedDevice(LibUsbIoHandleStructure *s, KqDrvDeviceInformation *record)
{
    if (!CUsbIO::LibUsb_InitializeInterface(s)) {
        DbgPrintf(1, "initialize fail.");
        return;
    }
    CUsbIO::LibUsb_GetDeviceString(s, record->VendorName, record->ModelName, record->szSerialRead);
    static_assert(sizeof record->SerialNumber == sizeof record->szSerialRead);
    std::memcpy(record->SerialNumber, record->szSerialRead, sizeof record->SerialNumber);
    DbgPrintf(2, "Record device info VendorName = %s", record->VendorName);
    DbgPrintf(2, "Record device info ModelName = %s", record->ModelName);
    DbgPrintf(2, "Record device info SerialNumber = %s", record->SerialNumber);
}

// Fills records from the bus, counting them in *made; a libusb error (thrown
// as its code) ends the walk with the records made so far.
void FillRecords(const UsbDeviceList &list, KqDrvDeviceInformation *records, uint32_t *made)
{
    for (uint32_t i = 0; i < list.Count(); ++i) {
        UsbHandleStructure s(CUsbIO::LibUsb_CreateDeviceHandle(list[i]));
        if (s == nullptr) continue;
        libusb_device_descriptor d;
        int rc = libusb_get_device_descriptor(list[i], &d);
        if (rc != 0) throw rc;
        KqDrvDeviceInformation &record = records[*made];
        std::memset(&record, 0, sizeof record);
        record.dwInterfaceType = KQ_INTERFACE_USB;
        record.ids.usb.VID = d.idVendor;
        record.ids.usb.PID = d.idProduct;
        DbgPrintf(2, " device %d USB ID=%04X:%04X", static_cast<int>(i), d.idVendor, d.idProduct);
        if (MatchDefaultDeviceArray(&record))
            ReadAcceptedDevice(s.get(), &record);
        else
            DbgPrintf(2, "Not match.");
        ++*made;
    }
}

}  // namespace

void CUsbIO::GetDeviceList(KqDrvDeviceInformation **array, uint32_t *count)
{
    DbgPrintf(2, "=>CUsbIO::GetDeviceList");
    *array = nullptr;
    *count = 0;
    if (!LibUsb_InitializeLibUsb()) {
        DbgPrintf(2, "<=CUsbIO::GetDeviceList");
        return;
    }
    KqDrvDeviceInformation *records = nullptr;
    uint32_t made = 0;
    try {
        UsbDeviceList list("GetDeviceList::");
        if (list.Count() != 0) {
            records = NewDeviceInformationArray(list.Count());
            if (records == nullptr) throw LIBUSB_ERROR_NO_MEM;
            FillRecords(list, records, &made);
        }
    } catch (int rc) {
        DbgPrintf(1, "Get Error code = %d", rc);
    } catch (...) {
        DbgPrintf(1, "Error catched");
    }
    LibUsb_ExitLibUsb();
    if (made == 0) {
        FreeDeviceInformationArray(records);
        records = nullptr;
    }
    *array = records;
    *count = made;
    DbgPrintf(2, "<=CUsbIO::GetDeviceList");
}
