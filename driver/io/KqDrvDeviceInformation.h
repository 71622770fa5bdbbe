// The description of one found device, filled by a transport's device-list
// function and copied into the device's record and IO object.
#pragma once

#include <cstddef>
#include <cstdint>

// Interface types of a device description.
enum : int32_t {
    KQ_INTERFACE_USB = 0x1,
    KQ_INTERFACE_SCSI = 0x2,
    KQ_INTERFACE_FIREWIRE = 0x3,
    KQ_INTERFACE_DUAL_USB = 0x101,
    KQ_INTERFACE_TCPIP = 0x201,
    KQ_INTERFACE_VIRTUAL = 0xF01,
};

// The 128 bytes of device ids, read by interface type.
union KqDrvDeviceIds {
    struct {
        uint16_t VID;
        uint16_t PID;
        uint16_t VID2;  // dual USB only
        uint16_t PID2;
    } usb;
    struct {
        uint32_t dwAddress;  // IPv4, first octet in the low byte
        uint16_t wPort;
    } tcpip;
    struct {
        char szFirst[8];     // at most 7 characters
        char szSecond[120];  // at most 119 characters
    } text;
    uint8_t raw[128];
};

struct KqDrvDeviceInformation {
    char DeviceName[256];  // target string; transports leave it empty
    char VendorName[64];
    char ModelName[64];
    char SerialNumber[128];  // empty when the device has none
    char szSerialRead[128];  // serial as read from the USB string descriptor
    KqDrvDeviceIds ids;
    int32_t dwInterfaceType;
    uint16_t wReserved;
    char szServiceAddress[16];  // companion service: dotted IPv4 text
    uint16_t wServicePort;
    uint8_t bBulkInEndpoint;
    uint8_t bBulkOutEndpoint;
    uint8_t bInterruptInEndpoint;
    uint32_t dwBulkMaxTransfer;  // companion service: bulk-in chunk size
    char LockName[1252];         // System V transport only; nothing reads it
};

static_assert(sizeof(KqDrvDeviceIds) == 128);
static_assert(offsetof(KqDrvDeviceInformation, ids) == 640);
static_assert(offsetof(KqDrvDeviceInformation, dwInterfaceType) == 768);
static_assert(sizeof(KqDrvDeviceInformation) == 2052);

// Arrays handed from a device-list function to its caller. A null result
// is an allocation failure (the allocation seam can force one).
KqDrvDeviceInformation *NewDeviceInformationArray(uint32_t count);
void FreeDeviceInformationArray(KqDrvDeviceInformation *array);
