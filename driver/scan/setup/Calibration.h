// Shading calibration: the device's calibration information and white
// reference lines give one gain per pixel and channel, which go back to the
// device. Runs on the job's IO thread, inside its IO lock bracket.
#pragma once

#include <cstdint>

#include "kqdriver.h"

struct CScannerManagerScannerItem;

// The widest white line a gain packet can carry: its length field is 16
// bits, and the packet is 2 x w + 7 bytes.
inline constexpr uint32_t kMaxCalibrationWidth = (0xFFFF - 7) / 2;

// Nonzero on success: 1 when the device needs no calibration or the gains
// were sent. 0 on failure: a failed exchange leaves the IO object's code;
// calibration information the device cannot mean (no width, a sample size
// other than 1 or 2 bytes, a line wider than a gain packet carries, or no
// channel-0 white target in a three-channel calibration) stores -2020,
// memory -2006, as the record's last status. The scan parameter argument is not read: the device scan
// parameter comes from the model.
uint32_t DoCalibration(CScannerManagerScannerItem *item, SCANPARAMETER_UNION *unused);

// One gain from a white target and a column's mean: target x 2^22 over the
// mean in 64 bits, held between 0x4000 (1.0) and 0xFFFF. A mean of 0 counts
// as 1.
uint16_t CalibrationGain(uint16_t target, uint16_t mean);
