/*
 * Finds, opens and closes one scanner over libusb and runs commands on it. Opening takes a
 * reference on the shared context, walks the bus for matching ids and keeps the claimed handle;
 * closing gives up the handle, then the reference. DoIo hands a small wire object to the base
 * class's phase runner, while DoSimpleIo runs the phases itself on a given handle. A transfer that
 * fails in DoIo sets a flag that CheckDevice reports and the next successful open clears.
 */
#include "driver/io/usb/UsbIOLibUsb_10.h"

#include <unistd.h>

#include <cstring>

#include "driver/core/KQDrvByteOrder.h"
#include "driver/core/kq_new.h"
#include "driver/core/log/dbg.h"
#include "driver/io/usb/usb_libusb_objects.h"

namespace {

void SetText(char (&field)[16], const char *text)
{
    // Longer text is cut to 15 characters; strncpy then writes no NUL, so the last byte is set by
    // hand.
    std::strncpy(field, text, sizeof field - 1);
    field[sizeof field - 1] = '\0';
}

// For log lines only: with 64-bit pointers the upper half is dropped.
unsigned LogHandle(const void *pointer) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(pointer)); }

// The phases of one command over an open device, for IoObject::RunPhases.
// The first read of a command with a data phase in is that phase, the other
// read is the status.
class UsbWire {
public:
    // *failed is set when one of the transfers fails.
    UsbWire(LibUsbIoHandleStructure *s, uint32_t readLength, bool *failed)
        : s_(s), dataPending_(readLength != 0), failed_(failed)
    {
    }

    bool SendCommand(uint8_t *command)
    {
        DbgPrintf(3, "IO Send command 12 bytes");
        return Note(CUsbIO::LibUsb_ControlOut(s_, command, kCommandBlockSize));
    }
    bool Receive(uint8_t *data, uint32_t length)
    {
        // The flag changes only the log wording: with readLength 0 the first read is already
        // logged as the status.
        if (dataPending_) {
            dataPending_ = false;
            DbgPrintf(3, "IO total need to receive data %d bytes", static_cast<int>(length));
        } else {
            DbgPrintf(3, "IO receieve status 3 bytes");
        }
        return Note(CUsbIO::LibUsb_ReadFile(s_, data, length));
    }
    bool SendData(uint8_t *data, uint32_t length)
    {
        DbgPrintf(3, "IO send data %d bytes", static_cast<int>(length));
        return Note(CUsbIO::LibUsb_WriteFile(s_, data, length));
    }

private:
    bool Note(bool ok)
    {
        if (!ok) *failed_ = true;
        return ok;
    }

    LibUsbIoHandleStructure *s_;
    bool dataPending_;
    bool *failed_;
};

}  // namespace

CUsbIO::CUsbIO()
{
    DbgPrintf(2, "=>CUsbIO::CUsbIO");
    SetText(szLinkText, "USB Unlink");
    SetText(szBusText, szUSB);
    DbgPrintf(2, "<=CUsbIO::CUsbIO");
}

CUsbIO::~CUsbIO()
{
    DbgPrintf(2, "=>CUsbIO::~CUsbIO");
    CUsbIO::TerminateDevice();
    DbgPrintf(2, "<=CUsbIO::~CUsbIO");
}

IoObject *CUsbIO::Create(KqDrvDeviceInformation *info)
{
    CUsbIO *io = KqNew<CUsbIO>();
    if (io == nullptr) return nullptr;
    if (!io->InitializeDevice(info)) {
        // The destructor closes what InitializeDevice left open, such as a device whose final
        // base-class step failed.
        delete io;
        return nullptr;
    }
    return io;
}

bool CUsbIO::InitializeDevice(KqDrvDeviceInformation *info)
{
    DbgPrintf(2, "=>CUsbIO::InitializeDevice");
    // An object opened before is closed first, so it never holds two
    // references on the context.
    if (pUsbHandle != nullptr || blHoldsContext) TerminateDevice();
    SetText(szLinkText, szUSB);
    // Runs before the search, which matches against DeviceInfo, not info. Its result is dropped;
    // the second base call, made with the device open, decides the outcome.
    IoObject::InitializeDevice(info);
    DbgPrintf(2, "CUsbIO::InitializeDevice: find target USB device %04X:%04X serial number %s", DeviceInfo.ids.usb.VID,
              DeviceInfo.ids.usb.PID, DeviceInfo.SerialNumber);
    bool ok = false;
    if (LibUsb_InitializeLibUsb()) {
        // Set before the search, so a failed or throwing search still gives the reference back
        // through TerminateDevice.
        blHoldsContext = true;
        try {
            ok = OpenMatchingDevice();
        } catch (int rc) {
            DbgPrintf(1, "Get Error code = %d", rc);
        }
    }
    if (ok) {
        blTransferFailed.store(false, std::memory_order_relaxed);
        DbgPrintf(2, "  Initialize device use handle 0x%x", LogHandle(pUsbHandle->pUsbDeviceHandle));
        SetText(szLinkText, szUSB);
        ok = IoObject::InitializeDevice(&DeviceInfo);
    } else {
        lErrorCode = KQ_ERR_NO_SCANNER;
        TerminateDevice();
    }
    DbgPrintf(2, "<=CUsbIO::InitializeDevice ret=%d", ok);
    return ok;
}

bool CUsbIO::OpenMatchingDevice()
{
    UsbDeviceList list("InitializeDevice::");
    for (uint32_t i = 0; i < list.Count(); ++i) {
        libusb_device_descriptor d;
        int rc = libusb_get_device_descriptor(list[i], &d);
        // A descriptor error ends the whole search, while a device that cannot be opened or
        // claimed is passed over.
        if (rc != 0) throw rc;
        DbgPrintf(2, "CUsbIO::InitializeDevice  check device %d USB ID %04X:%04X", static_cast<int>(i), d.idVendor,
                  d.idProduct);
        if (d.idVendor != DeviceInfo.ids.usb.VID || d.idProduct != DeviceInfo.ids.usb.PID) continue;
        UsbHandleStructure s(LibUsb_CreateDeviceHandle(list[i]));
        if (s == nullptr || !LibUsb_InitializeInterface(s.get())) continue;
        // Without a serial number the first claimable device with these ids wins. Otherwise the
        // device must be open before its string can be read: with scanners A1 and B2 on the bus, a
        // search for B2 may open A1, reject it and go on.
        if (DeviceInfo.SerialNumber[0] != '\0') {
            char serial[kSerialTextSize];
            if (!LibUsb_GetDeviceString(s.get(), nullptr, nullptr, serial)) continue;
            if (std::strncmp(serial, DeviceInfo.SerialNumber, sizeof DeviceInfo.SerialNumber) != 0) continue;
        }
        pUsbHandle = s.release();
        return true;
    }
    return false;
}

bool CUsbIO::TerminateDevice()
{
    DbgPrintf(2, "=>CUsbIO::TerminateDevice");
    // The handle must go before its context. Clearing the pointer and the flag keeps a second
    // call, as from the destructor, from closing twice or dropping another object's reference.
    LibUsb_CloseDeviceHandle(pUsbHandle);
    pUsbHandle = nullptr;
    if (blHoldsContext) {
        blHoldsContext = false;
        LibUsb_ExitLibUsb();
    }
    IoObject::TerminateDevice();
    DbgPrintf(2, "<=CUsbIO::TerminateDevice");
    return true;
}

bool CUsbIO::CheckDevice()
{
    DbgPrintf(2, "=>CUsbIO::CheckDevice");
    DbgPrintf(2, "  CheckDevice for device handle 0x%x",
              LogHandle(pUsbHandle != nullptr ? pUsbHandle->pUsbDeviceHandle : nullptr));
    const bool usable = pUsbHandle != nullptr && !blTransferFailed.load(std::memory_order_relaxed);
    DbgPrintf(2, "<=CUsbIO::CheckDevice ret=%d", usable);
    return usable;
}

bool CUsbIO::DoIo(uint8_t *command, uint8_t *data, uint32_t readLength, uint32_t writeLength)
{
    LogCommandBlock("=>CUsbIO::DoIo ", command);
    bool ok;
    if (pUsbHandle == nullptr || pUsbHandle->pUsbDeviceHandle == nullptr) {
        ok = FailTransport("NULL handle.");
    } else {
        bool failed = false;
        UsbWire wire(pUsbHandle, readLength, &failed);
        ok = RunPhases(wire, command, data, readLength, writeLength);
        // A command that fails without a failed transfer leaves the device unmarked, and a later
        // good command does not clear the mark.
        if (failed) blTransferFailed.store(true, std::memory_order_relaxed);
    }
    DbgPrintf(3, "<=CUsbIO::DoIo ret=%d", ok);
    return ok;
}

bool CUsbIO::DoSimpleIo(LibUsbIoHandleStructure *s, uint8_t *command, uint8_t *data, uint32_t readLength,
                        uint32_t writeLength)
{
    LogCommandBlock("=>CUsbIO::DoSimpleIo ", command);
    bool ok = LibUsb_ControlOut(s, command, kCommandBlockSize);
    if (ok && readLength != 0) {
        ok = LibUsb_ReadFile(s, data, readLength);
    } else if (ok && writeLength != 0) {
        if (bDelaySendData) usleep(1000);
        ok = LibUsb_WriteFile(s, data, writeLength);
    }
    // The status is read after a data phase that came, whatever its id, so
    // the pipe stays in step.
    uint8_t status[kStatusSize];
    // After a failed phase the status stays unset; the checks below test ok first and so never
    // read it.
    ok = ok && LibUsb_ReadFile(s, status, kStatusSize);
    // The id is the first two bytes, high byte first: 0x12 0x34 reads as 0x1234. A one-byte read
    // cannot hold it and goes unchecked.
    if (ok && readLength >= 2 && ReadBE16(data) != wCtrlID) ok = false;
    if (ok && ReadBE16(status) != wCtrlID) ok = false;
    if (ok && status[2] != kStatusGood && status[2] != kStatusCheckCondition) ok = false;
    DbgPrintf(3, "<=CUsbIO::DoSimpleIo ret=%d", ok);
    return ok;
}

bool CUsbIO::GetButtonStatus(uint8_t *status)
{
    DbgPrintf(2, "=>CUsbIO::GetButtonStatus");
    // Zeroed because LibUsb_Interrupt_Read counts a time-out as success and may leave the packet
    // unfilled.
    uint8_t packet[8] = {};
    bool ok = LibUsb_Interrupt_Read(pUsbHandle, packet, sizeof packet);
    // Copied even after a failure, so status must always have room for 7 bytes.
    std::memcpy(status, packet, 7);
    DbgPrintf(2, "<=CUsbIO::GetButtonStatus");
    return ok;
}
