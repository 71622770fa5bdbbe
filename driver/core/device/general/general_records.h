// The records of the general tagged operation that have a structure of
// their own, and the sizes of its element types. Pure functions over byte
// buffers; every walk stays inside the size it is given.
#pragma once

#include <cstdint>

#include "kqdriver.h"

class InquiryRecord;

// The size of one element of the type: 1, 2, 4 or 8 bytes for types 2 to
// 15; 0 for any other value.
uint32_t DdsElementSize(DDS_DATA_TYPE type);
// The data length, element size x count, in 64 bits.
uint64_t DdsDataLength(DDS_DATA_TYPE type, uint32_t count);

// The 16-bit value block: identifier u16, format u8, byte count u8, then
// the value bytes; with format 1 the byte count / 2 values that start 6
// bytes after the identifier are 16-bit numbers. The application holds
// them in host order, the device big-endian.
inline constexpr uint32_t kValueBlockSize = 260;
// Turns the identifier and, for format 1, the 16-bit values of the block at
// `block` around (host to device or back: a byte swap is its own inverse),
// leaving anything beyond `size` bytes untouched.
void SwapValueBlock(uint8_t *block, uint64_t size);

// A nested list: a byte with the number of groups; each group a byte with
// the number of lists; each list a byte n and n pairs of u32. True when
// the whole list lies within `size` bytes.
bool NestedListFits(const uint8_t *list, uint64_t size);
// Turns every u32 of a list that fits around; false, changing nothing,
// when it does not fit.
bool SwapNestedList(uint8_t *list, uint64_t size);

// Read tags 1 to 8: the BE16 v at byte 80 + 2 x ((tag - 1) / 2); unit =
// v >> 14; (v & 0x3FFF) x (BE16 at 58) / (BE16 at 16) for unit 1, and for
// unit 0 on the odd tags; otherwise 0. 0 when the divisor is 0.
uint16_t InquiryLength(const InquiryRecord &inquiry, uint32_t tag);
