// The NVM record of the device's non-volatile memory (counters, factory data,
// dates, serial number, power settings) in its two layouts: kind 1 (132
// bytes, host Version 100) and kind 2 (261 bytes, host Version 200). On the
// device every multi-byte field is big-endian; the driver keeps it in host
// order. Fields are unaligned and read by offset.
#pragma once

#include <cstdint>

inline constexpr uint32_t kNvmKind1Size = 132;
inline constexpr uint32_t kNvmKind2Size = 261;
// The buffer a whole record is read into.
inline constexpr uint32_t kNvmReadBufferSize = 512;
// The head of a whole read: bytes 0-1 control id, byte 2 the device's
// layout (1 or 2), then the length (byte 3 for layout 1, BE16 3-4 for 2).
inline constexpr uint32_t kNvmHeadSize = 5;
inline constexpr uint32_t kNvmVersionOffset = 2;

// The size of a whole record of a kind (1 or 2); 0 for any other.
constexpr uint32_t NvmRecordSize(uint8_t kind) { return kind == 1 ? kNvmKind1Size : kind == 2 ? kNvmKind2Size : 0; }

// Fields the driver writes itself, at their kind-1 offsets. Kind 2 widens
// Size to two bytes, which moves every field after it one byte on.
namespace nvm {
inline constexpr uint32_t kEdgeAdjustments = 20;  // six u16, leading edge flatbed on
inline constexpr uint32_t kEdgeAdjustmentsSize = 12;
inline constexpr uint32_t kDates = 32;  // six u16: born month, day, year, first scan month, day, year
inline constexpr uint32_t kDatesSize = 12;
inline constexpr uint32_t kCCDType = 48;
inline constexpr uint32_t kSN = 50;
inline constexpr uint32_t kSNSize = 24;
inline constexpr uint32_t kPowerSavingTime = 74;
inline constexpr uint32_t kFunctionIndex = 125;
inline constexpr uint32_t kPowerOffTime = 126;

constexpr uint32_t At(uint32_t kind1Offset, uint8_t kind)
{
    return kind == 2 && kind1Offset > 3 ? kind1Offset + 1 : kind1Offset;
}
}  // namespace nvm

enum class NvmFieldType : uint8_t { None, U8, U16, U32, Text };

// One field of the record. A field missing from a layout has type None
// there; a null name is an unnamed byte, logged as "byte<offset>".
struct NvmField {
    const char *name;
    uint16_t offset1;
    NvmFieldType type1;
    uint16_t offset2;
    NvmFieldType type2;
    uint8_t textLength;  // Text only
};

extern const NvmField kNvmFields[];
extern const unsigned kNvmFieldCount;

// Turns the multi-byte fields of the kind's layout that lie wholly within
// the first `size` bytes to host order and writes the host Version (kind x
// 100). Nothing is touched beyond `size`.
void NvmRecordToHost(uint8_t *record, uint32_t size, uint8_t kind);

// Turns the multi-byte fields of a host-order record of the kind's layout
// that lie within `size` bytes back to the device's big-endian form; the
// Version byte stays as it is.
void NvmRecordToDevice(uint8_t *record, uint32_t size, uint8_t kind);

// Logs every field within `size` bytes of a host-order record, in the form
// "NVMData.CtrlID = %i" (texts with "%s", bounded by their field).
void LogNvmRecord(const uint8_t *record, uint32_t size, uint8_t kind);
