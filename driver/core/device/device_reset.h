// The device reset of the general tagged operation (write tag 0x4014): a
// second open of a device runs it.
#pragma once

#include <cstdint>

struct CScannerManagerScannerItem;

inline constexpr uint32_t kDeviceResetDataSize = 8;
inline constexpr uint32_t kDeviceResetRecordSize = 12;

// By data byte 0: 0 stops the device's job (KQStopJob with the caller's
// reserved value and handle; a running job's stop gives the cancel code,
// which counts as stopped), closes and reopens the device's use and sends
// the reset record; 1 only sends the record, on a device whose inquiry byte
// 120 has bit 0 (else -2005); any other value does nothing. The record is
// bytes 0, 0, 1, 12 and the eight data bytes (data type 0xFF). True on
// success; false with the reason in the record's last status.
bool GeneralSendDeviceReset(uint32_t reserved, uint32_t *phDevice, CScannerManagerScannerItem *item,
                            const uint8_t (&data)[kDeviceResetDataSize]);
