// The general tagged operation: a write tag maps to one device send with
// its own data-type code and payload layout; a read tag answers from the
// inquiry data and the device record, or reads from the device. Every
// device-touching tag is gated by an ability bit (general_abilities.h).
#pragma once

#include <cstdint>

#include "kqdriver.h"

struct CScannerManagerScannerItem;

inline constexpr uint32_t kGeneralWriteFirst = 0x400B;
inline constexpr uint32_t kGeneralWriteLast = 0x401A;
inline constexpr uint32_t kGeneralDeviceReset = 0x4014;
inline constexpr uint32_t kGeneralReadLast = 38;

// The data of a call is `count` elements of `type` at `data`; its length
// (element size x count) must fit 32 bits.
//
// Write tags 0x400B to 0x401A (others succeed untouched). Everything the
// payload takes from the data lies within its length; a missing ability, a
// length the tag does not take or a null data pointer store -2005 in the
// record's last status, a failed allocation -2006, a failed send the IO
// object's code; each then gives false and sends nothing more. Tag 0x4014
// passes the reserved value and the handle on to the job stop.
bool GeneralSend(uint32_t reserved, uint32_t *phDevice, CScannerManagerScannerItem *item, uint32_t tag,
                 DDS_DATA_TYPE type, uint32_t count, void *data);

// Read tags 1 to 38 (others succeed with the zeroed data). The data is
// zeroed over its length first; of each tag's result at most the length
// is copied. Failures as for GeneralSend; a device answer the driver
// cannot use stores -2023.
bool GeneralRead(uint32_t reserved, uint32_t *phDevice, CScannerManagerScannerItem *item, uint32_t tag,
                 DDS_DATA_TYPE type, uint32_t count, void *data);
