/*
 * Keeps one inquiry record and reads big-endian fields and counted lists from it. Store fills the
 * buffer and sets the stored length, against which ListAt checks every list; fixed fields are
 * checked against the full buffer instead.
 */
#include "driver/models/InquiryData.h"

#include <algorithm>
#include <cstring>

#include "driver/core/KQDrvByteOrder.h"

void InquiryRecord::Clear()
{
    std::memset(data_.bytes, 0, sizeof data_.bytes);
    storedLength_ = 0;
}

bool InquiryRecord::Store(const uint8_t *data)
{
    if (data[inquiry::kVersion] != kInquiryVersion) return false;
    // The device's own length field is capped, so a claim of 2000 bytes copies 1157.
    uint32_t length = std::min<uint32_t>(ReadBE16(data + inquiry::kLength), kInquirySize);
    // The tail is cleared so that a shorter record never shows fields of an
    // earlier, longer one.
    Clear();
    std::memcpy(data_.bytes, data, length);
    storedLength_ = length;
    return true;
}

uint16_t InquiryRecord::BE16(uint32_t offset) const
{
    return offset + 2 <= kInquirySize ? ReadBE16(data_.bytes + offset) : 0;
}

uint32_t InquiryRecord::BE24(uint32_t offset) const
{
    return offset + 3 <= kInquirySize ? ReadBE24(data_.bytes + offset) : 0;
}

bool InquiryRecord::ListAt(uint32_t offset, uint32_t itemSize, InquiryList *list) const
{
    *list = InquiryList{};
    if (offset == 0 || offset >= storedLength_) return false;
    uint32_t count = data_.bytes[offset];
    // For offset 200 with 3 items of 4 bytes the list ends at 213, so at least 213 bytes must be
    // stored.
    uint64_t end = uint64_t{offset} + 1 + uint64_t{count} * itemSize;
    if (end > storedLength_) return false;
    list->items = data_.bytes + offset + 1;
    list->count = count;
    return true;
}
