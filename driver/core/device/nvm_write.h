// Writing the device's whole NVM record (data type 0x85). The callers hold
// the device's IO lock.
#pragma once

#include <cstdint>

struct CScannerManagerScannerItem;

// The qualifier every whole write of the driver passes.
inline constexpr uint16_t kNvmWriteQualifier = 20;

// Tells whether an application record's Version byte is the device's kind
// x 100, logging every field of a record that is (" Version not match!"
// for the other known version, "Not support user version = %d" for any
// other; neither reads past the Version byte).
bool CheckSendUserNVMData(const uint8_t *record, uint8_t kind);

// Sends a host-order record of the kind (1: 132 bytes, 2: 261) whole: the
// record's CtrlID, the kind, the payload's length (134 or 263), the
// qualifier, then the record from its first field on, every multi-byte
// field big-endian. 0; -2005, sending nothing, for another kind; or the
// IO object's code, which is also the record's last status.
long InternalWriteNVMData_Full_WithDTQ(CScannerManagerScannerItem *item, const uint8_t *record, uint8_t kind,
                                       uint16_t qualifier);
