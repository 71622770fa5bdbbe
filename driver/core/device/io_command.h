// One data phase to or from the device inside its own IO lock bracket, for
// the device services that exchange a single record.
#pragma once

#include <cstdint>

struct CScannerManagerScannerItem;

// Sends `length` bytes with the data-type code. False when the bracket or the
// send fails; the IO object's code is then the record's last status.
bool SendIOCommand(CScannerManagerScannerItem *item, uint8_t *data, uint32_t length, uint16_t dataType);
// Reads `length` bytes with the data-type code, the same way.
bool ReadIOCommand(CScannerManagerScannerItem *item, uint8_t *data, uint32_t length, uint16_t dataType);
