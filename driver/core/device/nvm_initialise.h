// The records KQInitializeNVM writes for a new machine: a new NVM record,
// and the update of a fitted imprinter's own NVM block (data type 0x20B).
#pragma once

#include <cstdint>
#include <ctime>

#include "kqdriver.h"

struct CScannerManagerScannerItem;

// The imprinter's NVM block: the information's u16 at byte 23 plus 7
// bytes, at most this many.
inline constexpr uint32_t kImprinterNvmBlockMost = 521;

// What the application gives a new machine: its input record's serial
// number, sensor type and function index when the record's Version is 200,
// else an empty serial number and zeros.
struct NvmInitialValues {
    char szSerial[24] = {};
    uint8_t bCCDType = 0;
    uint8_t bFunctionIndex = 0;
};
NvmInitialValues NvmInitialValuesOf(const INITIALIZENVM_UNION &input);

// The new host-order record of the kind, from the device's: all zero but
// its six edge adjustments, born today (month, day, year), power saving
// time 15, the application's serial number, sensor type and function
// index, and a power-off time of 240 when `powerOff`, else 0.
void BuildInitialNvmRecord(const uint8_t *device, uint8_t kind, const NvmInitialValues &values, bool powerOff,
                           const std::tm &today, uint8_t *record);

// The imprinter block as it goes back (`block` holds
// kImprinterNvmBlockMost bytes): bytes 17-24 zero, 25-28 112500000, the
// u16 at 55, 57 and 59 zero, 89-112 the serial number, 113-118 month, day
// and year, every number big-endian.
void PrepareImprinterNvmBlock(uint8_t *block, const char (&serial)[24], const std::tm &today);

// With a fitted imprinter: reads its information and its NVM block, and
// sends the block back prepared. 0 (also without an imprinter), or the IO
// object's code, which is also the record's last status. The caller holds
// the IO lock.
long UpdateImprinterNvmBlock(CScannerManagerScannerItem *item, const char (&serial)[24], const std::tm &today);
