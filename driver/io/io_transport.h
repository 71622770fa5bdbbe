// The transport table: for each transport, the function that lists the
// devices it reaches and the function that makes an IO object for one of
// them. The scanner manager walks it in order at every enumeration.
#pragma once

#include <cstdint>

#include "driver/io/KqDrvDeviceInformation.h"

class IoObject;

struct KqTransportRow {
    // Allocates an array of records (NewDeviceInformationArray; the caller
    // frees it when the count is nonzero), fills it and sets the count; on
    // failure the count is 0.
    void (*pfnGetDeviceList)(KqDrvDeviceInformation **array, uint32_t *count);
    // A new IO object whose device is open and claimed, or null.
    IoObject *(*pfnCreate)(KqDrvDeviceInformation *info);
};

// The built-in rows, ended by a row whose functions are both null. Every
// transport adds its row here when it lands.
extern const KqTransportRow IoObjects[];

// The table the manager walks: the built-in one, or the one a test handed in
// (kq::seams::SetTransportTable).
const KqTransportRow *TransportTable();
