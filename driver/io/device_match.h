// The devices the driver drives: a found device is opened only when an entry
// of this table accepts it, and the entry's factory makes its model object.
//
// This is the matching of USB and companion-service devices by vendor id,
// product id and serial number; the full device configuration table with
// every interface type replaces it.
#pragma once

#include <cstdint>

#include "driver/io/KqDrvDeviceInformation.h"

class CScanner;

struct KqDeviceMatchEntry {
    int32_t dwInterfaceType;       // KQ_INTERFACE_USB or KQ_INTERFACE_VIRTUAL; 0 ends the table
    uint16_t VID;
    uint16_t PID;
    const char *szSerialNumber;    // null or empty accepts every serial number
    CScanner *(*pfnCreate)();      // model factory
};

// A USB entry also accepts a device reached through the companion service
// with the same ids; differing non-empty serial numbers never match.
bool DeviceMatchAccepts(const KqDeviceMatchEntry &entry, const KqDrvDeviceInformation &info);

// The built-in table, ended by an entry of type 0. It has no entry until the
// model classes and their factories land.
extern const KqDeviceMatchEntry DefaultDeviceMatchTable[];

// The table the manager matches against: the built-in one, or the one a test
// handed in (kq::seams::deviceMatchTable).
const KqDeviceMatchEntry *DeviceMatchTable();
