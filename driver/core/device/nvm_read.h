// Reading the device's whole NVM record.
#pragma once

#include <cstdint>

#include "driver/core/device/nvm_record.h"

struct CScannerManagerScannerItem;

// Reads the 5-byte head, then the whole record into `buffer`
// (kNvmReadBufferSize bytes), in host order with the host Version. Gives
// 0 with *type = kind x 100 and *size the record's length, or the failure
// code, which is also the record's last status: the IO object's code for a
// failed read, -2023 for a head naming a layout other than 1 or 2 or a
// length that is shorter than the head or longer than the buffer.
long InternalReadNVMData_Full(CScannerManagerScannerItem *item, uint8_t *buffer, uint8_t *type, uint16_t *size);
