// The transport table: for each transport, the function that lists the
// devices it reaches and the function that makes an IO object for one of
// them. The scanner manager walks it in order at every enumeration.
#pragma once

#include <cstdint>

#include "driver/io/KqDrvDeviceInformation.h"

class IoObject;

struct KqTransportRow {
    // Allocates an array of records (NewDeviceInformationArray), fills it
    // and sets the count; on failure the count is 0. The caller frees the
    // array whenever it is not null, whatever the count, so a function that
    // fails leaves it null or allocated, never freed.
    void (*pfnGetDeviceList)(KqDrvDeviceInformation **array, uint32_t *count);
    // A new IO object whose device is open and claimed, or null.
    IoObject *(*pfnCreate)(KqDrvDeviceInformation *info);
};

// The built-in rows, ended by a row whose functions are both null. Every
// transport adds its row here when it lands.
extern const KqTransportRow IoObjects[];

// The table the manager walks: the built-in one, or the one a test handed in
// (kq::seams::transportTable).
const KqTransportRow *TransportTable();
