// The device gamma buffer of a per-device record: two sections (one per
// head) of wGammaSectionSize bytes, each four channel tables of a quarter
// section (channel 0, then the three colour channels).
#pragma once

#include <cstdint>

struct CScannerManagerScannerItem;

// The section size of a device: 2048 bytes when the high four bits of
// inquiry byte 120 are 1 (16-bit entries), else 1024.
uint16_t GammaSectionSizeOf(uint8_t inquiryByte120);

// Replaces the record's buffer with an identity one for the device: every
// table holds 256 entries, entry i holding i (one byte, or a big-endian
// 16-bit entry on a device with 16-bit entries). False (no buffer left) when
// it cannot be allocated.
bool PrepareGammaBuffer(CScannerManagerScannerItem *item, uint8_t inquiryByte120);

// Stores one channel table of `len` bytes: head 1 or 2, or 0 for both;
// filter 0 to 3 is the channel, and filter 0 with head 0 stands for the
// three colour channels. While a job runs nothing is stored and a
// difference is only logged; otherwise a change marks the cached
// backing-plate image stale. 0, or -2005 for another head or filter, or a
// table that is not a quarter section.
int IntenalSetGamma(CScannerManagerScannerItem *item, const void *table, int len, int bits, int filter, int head);
