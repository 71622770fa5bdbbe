// The IO object of a scanner on USB, over libusb-1.0.
//
// The device command set travels as: the 12-byte command block in a vendor
// control request (type 0x40, request 4), the data phase on the bulk
// endpoints, the 3-byte status from the bulk-in endpoint. Push-button packets
// come from the interrupt-in endpoint.
//
// One libusb context serves every USB object of the process: the first user
// creates it, the last one destroys it. Listing and opening run during driver
// start and stop, one at a time, so the count has no lock.
//
// Log levels: 1 for failures, 2 for the operations, 3 for every transfer.
#pragma once

#include <atomic>
#include <cstdint>

#include "driver/io/IoObject.h"

struct libusb_context;
struct libusb_device;
struct libusb_device_handle;

// One device as the transport drives it. The structure holds a reference on
// the device while it lives.
struct LibUsbIoHandleStructure {
    libusb_device *pUsbDevice;
    libusb_device_handle *pUsbDeviceHandle;  // null until opened
    uint8_t blClaimed;
    uint32_t dwInterfaceNumber;
    uint32_t dwControlPipe;  // a control endpoint the interface lists, if any
    uint32_t dwBulkInPipe;
    uint32_t dwBulkOutPipe;
    uint32_t dwInterruptInPipe;  // 0 when the interface has none
};

class CUsbIO : public IoObject {
public:
    // Sizes of the texts read from the string descriptors, NUL included.
    static constexpr uint32_t kVendorTextSize = 64;
    static constexpr uint32_t kModelTextSize = 64;
    static constexpr uint32_t kSerialTextSize = 128;
    // The button read's wait for each interrupt packet.
    static constexpr unsigned kInterruptTimeoutMs = 70;

    CUsbIO();
    ~CUsbIO() override;

    // The transport table's two functions. Every device on the bus gets a
    // record with its ids; only those the default device table accepts are
    // opened, and only their strings are read.
    static void GetDeviceList(KqDrvDeviceInformation **array, uint32_t *count);
    // A new object with the record's device open and claimed, or null.
    static IoObject *Create(KqDrvDeviceInformation *info);

    // Finds the device with the record's ids (and serial number, when the
    // record has one), opens and claims it. -2019 when none can be taken.
    bool InitializeDevice(KqDrvDeviceInformation *info) override;
    // Closes the device and releases the object's reference on the context.
    bool TerminateDevice() override;
    // False while no device is open, or once a transfer on it failed (the
    // device left the bus, or its pipes are out of step): the next IO lock
    // bracket closes it and finds and opens it again. A failed transfer
    // itself is not retried.
    bool CheckDevice() override;
    bool DoIo(uint8_t *command, uint8_t *data, uint32_t readLength, uint32_t writeLength) override;
    // Any control transfer, bulk reads and writes on the interface's bulk
    // pipes, interrupt reads on its interrupt-in pipe (when it has one).
    bool DoIoPass(KQUSBIOTYPE kind, uint8_t *data, uint32_t length, uint32_t extra) override;
    bool PassSupported(KQUSBIOTYPE kind, const uint8_t *data, uint32_t length) const override;
    // The first 7 bytes of one 8-byte interrupt packet; zeros when no packet
    // comes within the time-out. Sets no error code.
    bool GetButtonStatus(uint8_t *status) override;

    // The command over a given device, without the sense follow-up: the
    // control id is checked on every data read, status 0 and 2 are both
    // accepted, and no error code is set.
    bool DoSimpleIo(LibUsbIoHandleStructure *s, uint8_t *command, uint8_t *data, uint32_t readLength,
                    uint32_t writeLength);

    // The shared context: a take creates it when it is the first; false when
    // libusb cannot make one.
    static bool LibUsb_InitializeLibUsb();
    static void LibUsb_ExitLibUsb();
    static LibUsbIoHandleStructure *LibUsb_CreateDeviceHandle(libusb_device *device);
    // Releases the interface when claimed, closes the handle when open and
    // frees the structure; null does nothing.
    static void LibUsb_CloseDeviceHandle(LibUsbIoHandleStructure *s);
    // Chooses the interface and its endpoints, opens, configures and claims.
    // A failure leaves the handle open for the caller to close.
    static bool LibUsb_InitializeInterface(LibUsbIoHandleStructure *s);
    // Reads the manufacturer, product and serial-number strings of an open
    // device into buffers of kVendorTextSize, kModelTextSize and
    // kSerialTextSize bytes; any pointer may be null.
    static bool LibUsb_GetDeviceString(LibUsbIoHandleStructure *s, char *vendor, char *model, char *serial);

    static bool LibUsb_ControlOut(LibUsbIoHandleStructure *s, uint8_t *data, uint32_t length);
    static bool LibUsb_WriteFile(LibUsbIoHandleStructure *s, uint8_t *data, uint32_t length);
    // Bulk reads until length bytes have arrived, however the device splits
    // them.
    static bool LibUsb_ReadFile(LibUsbIoHandleStructure *s, uint8_t *data, uint32_t length);
    // Interrupt reads until length bytes have arrived; a time-out ends the
    // read as a success with what arrived.
    static bool LibUsb_Interrupt_Read(LibUsbIoHandleStructure *s, uint8_t *data, uint32_t length);
    // One interrupt transfer on the interrupt-in pipe with a 1 ms time-out;
    // true when it completed. Nothing in the driver calls it.
    static bool LibUsb_Interrupt_Write(LibUsbIoHandleStructure *s, uint8_t *data, uint32_t length);
    static const char *LibUsb_GetUSBSpeed() { return szUSB; }
    static bool LibUsb_CheckDevice() { return true; }

    static libusb_context *pContext;
    static int iLibusbAttachCount;
    static const char szUSB[];

    LibUsbIoHandleStructure *pUsbHandle = nullptr;

private:
    bool OpenMatchingDevice();

    bool blHoldsContext = false;  // this object holds one reference on pContext
    // A transfer of a command failed since the device was opened; written by
    // the thread that drives the device, read by the IO lock bracket.
    std::atomic<bool> blTransferFailed{false};
};
