// The 68-byte block (data type 0x98) that tells the device how to process
// one side's image itself.
#pragma once

#include <cstdint>

#include "kqdriver.h"

inline constexpr uint32_t kDeviceImageProcessBlockSize = 68;

// The block of one side (0 front, 1 rear) from its record. A null record
// gives the block that switches the device's processing off: all zero but
// the head.
void BuildDeviceImageProcessBlock(const HWIMAGEPROCPARAMETER_UNION *record, uint16_t side,
                                  uint8_t (&block)[kDeviceImageProcessBlockSize]);
