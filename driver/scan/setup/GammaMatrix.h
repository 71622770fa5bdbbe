// The colour matrix and the gamma tables a job sends to the device before
// its pages. Both run on the job's IO thread, inside its IO lock bracket; a
// failed send leaves the IO object's code in place.
#pragma once

#include <cstdint>

struct CScannerManagerScannerItem;

// A matrix coefficient as the device reads it, already in device byte
// order: the sign in bit 12, the integer part of the magnitude (modulo 4)
// in bits 10-11, its fraction in thousandths (truncated) in bits 0-9.
uint16_t ConvertDoubleToColorMatrixWord(double value);

// Sends the 3 x 3 matrix of the job's mode (YCC, identity or gray weights).
// 1 when the send succeeded, else 0.
uint32_t DoSendYCCMatrix(CScannerManagerScannerItem *item);

// Sends one or three gamma tables out of the record's gamma buffer, each
// reshaped by the model (and inverted with feature 33) in a copy: the
// buffer itself never changes. The result of the last send made; 0 when
// the buffer or a packet cannot be had.
uint32_t DoSendGammaTable(CScannerManagerScannerItem *item);

// Whether the job scans inverted: no model does, so always false (logged).
// Nothing in the driver asks.
bool IsInvertScan(CScannerManagerScannerItem *item);

// Inverts the first section of the record's gamma buffer in place. A device
// with one-byte entries has every byte inverted; on a device with 16-bit
// entries (inquiry byte 120) only the low byte of each big-endian entry is,
// the byte that holds the value of the 8-bit tables the application sets
// (its high byte stays 0), so the result is still a table of that form.
// Nothing in the driver calls it: the gamma send inverts its own copy.
void DoInvertGammaTable(CScannerManagerScannerItem *item);
