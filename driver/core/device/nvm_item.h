// The NVM's tagged items: one value of the record read or written by its
// tag (1 to 22; data type 0xFF + tag; tags above 10 on kind-2 devices only).
// The callers hold the device's IO lock.
#pragma once

#include <cstdint>

struct CScannerManagerScannerItem;

inline constexpr uint32_t kNvmItemLast = 22;
inline constexpr uint32_t kNvmItemLastOfKind1 = 10;
// An answer and a write: bytes 0-1, 1, the value's length, then the value.
inline constexpr uint32_t kNvmItemHeadSize = 4;
// Room for the longest answer (20 bytes) and the longest result from the
// value on (12 bytes for tag 3).
inline constexpr uint32_t kNvmItemBufferSize = 24;
// The value types of a tagged write.
inline constexpr uint32_t kNvmItemTypeLast = 6;

// The bytes a tag's read answers (20, 10, 8, 6 or 5); 0 for no tag.
uint32_t NvmItemAnswerSize(uint32_t tag);
// The length of a tag's result (16, 12, 4, 2 or 1); 0 for no tag.
uint32_t NvmItemResultLength(uint32_t tag);
// The bytes of a value of the write type (1, 2, 4, 16, 24, 6); 0 for no type.
uint32_t NvmItemTypeSize(uint32_t type);

// Reads tag 1 to 22 into `buffer` (kNvmItemBufferSize bytes, zeroed first):
// the answer with its value turned to host order at kNvmItemHeadSize, and
// the result's length from there (16, 12, 4, 2 or 1; the 12 bytes of tag
// 3 are its three u16 and six zero bytes). 0, or the IO object's code,
// which is also the record's last status.
long InternalReadNVMData_Tag(CScannerManagerScannerItem *item, uint32_t tag, uint8_t *buffer, uint32_t *resultLength);

// Writes a value of the type to tag 1 to 22, turned to big-endian as the
// tag's value is. -2005, sending nothing, for a type outside 1 to 6 or a
// value shorter than the number the tag turns; else 0 or the IO object's
// code, which is also the record's last status.
long InternalWriteNVMData_Tag(CScannerManagerScannerItem *item, uint32_t tag, uint32_t type, const void *value);
