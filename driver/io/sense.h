// The 44-byte sense record a device returns after a check condition, and the
// tables that turn it into one driver error code.
#pragma once

#include <cstdint>

#include "driver/core/KQDrvByteOrder.h"
#include "driver/io/command_set.h"

// Positions in the record; multi-byte numbers are big-endian.
enum : uint32_t {
    kSenseResponseCode = 4,  // valid when the low seven bits are 0x70 or 0x7F
    kSenseKey = 5,           // low four bits
    kSenseAsc = 7,
    kSenseAscq = 8,
    kSenseInfo = 9,          // u32: bytes of the last transfer
    kSenseImageWidth = 19,   // u32
    kSenseImageHeight = 23,  // u32
    kSenseImageSize = 27,    // u32
    kSenseJpegDri = 31,      // u16: JPEG restart interval
    kSenseExtra = 33,        // u32
    kSenseScanMode = 37,     // u32
};

inline bool SenseRecordIsValid(const uint8_t *record)
{
    uint8_t code = record[kSenseResponseCode] & 0x7F;
    return code == 0x70 || code == 0x7F;
}
inline uint8_t SenseKeyOf(const uint8_t *record) { return record[kSenseKey] & 0x0F; }
// ASC in the high byte, ASCQ in the low byte.
inline uint16_t SenseAscAscqOf(const uint8_t *record)
{
    return static_cast<uint16_t>((record[kSenseAsc] << 8) | record[kSenseAscq]);
}

struct SenseKeyRow {
    uint8_t bKey;
    int32_t lCode;
};
struct SenseAscRow {
    uint16_t wAscAscq;
    int32_t lCode;
};

extern const SenseKeyRow kSenseKeyTable[];
extern const unsigned kSenseKeyTableRows;
extern const SenseAscRow kSenseAscTable[];
extern const unsigned kSenseAscTableRows;

// The code of a sense key; 0 for a key in no row.
int32_t SenseKeyCode(uint8_t key);
// The code of a valid record: its ASC/ASCQ row when there is one, the key's
// code for 0x0000 and 0x0006, -2999 for any other value.
int32_t SenseCode(uint8_t key, uint16_t ascAscq);
