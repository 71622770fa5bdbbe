// One data phase to the device inside its own IO lock bracket, for the
// device services that send a single record.
#pragma once

#include <cstdint>

struct CScannerManagerScannerItem;

// Sends `length` bytes with the data-type code. False when the bracket or the
// send fails; the IO object's code is then the record's last status.
bool SendIOCommand(CScannerManagerScannerItem *item, uint8_t *data, uint32_t length, uint16_t dataType);
