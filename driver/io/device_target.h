// The target string of a found device: the name by which the application
// opens it ("usb:0x04F9:0x1234:SN01" and the like).
#pragma once

#include <cstddef>

#include "driver/io/KqDrvDeviceInformation.h"

constexpr size_t kTargetStringSize = 256;

// Writes the target string of the record, NUL-terminated and cut to size.
// Hex digits are upper case; ":" and the serial number follow when the
// record has one.
void FormatDeviceTarget(const KqDrvDeviceInformation &info, char *target, size_t size);
