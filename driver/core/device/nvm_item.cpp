/*
 * Reads and writes single NVM values by tag. The tag selects a form, and that form decides the
 * answer size, the result length and how the bytes are turned, so these must stay in agreement. A
 * write takes its length from the caller's type instead, which is why it has to be checked against
 * the form before anything is sent.
 */
#include "driver/core/device/nvm_item.h"

#include <cstring>

#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/core/KQDrvByteOrder.h"
#include "driver/core/log/dbg.h"
#include "driver/io/IoObject.h"
#include "kqdriver.h"

namespace {

enum class ItemForm : uint8_t { Bytes16, ThreeU16, U32, U16, Byte };

ItemForm FormOf(uint32_t tag)
{
    switch (tag) {
    case 1:
    case 2: return ItemForm::Bytes16;
    case 3: return ItemForm::ThreeU16;
    case 6:
    case 7:
    case 16: return ItemForm::U16;
    case 8:
    case 9:
    case 20:
    case 22: return ItemForm::Byte;
    // Out-of-range tags would also land here, so callers check the range first.
    default: return ItemForm::U32;
    }
}

// Tag 1 gives 0x100 and tag 22 gives 0x115.
uint16_t DataTypeOf(uint32_t tag) { return static_cast<uint16_t>(0xFF + tag); }

// Turns the value's numbers around (host to device or back); false when
// they do not lie within `size` bytes.
bool SwapValue(uint8_t *value, uint32_t size, ItemForm form)
{
    switch (form) {
    case ItemForm::ThreeU16:
        if (size < 6) return false;
        for (uint32_t i = 0; i < 6; i += 2) TurnBE16(value + i);
        return true;
    case ItemForm::U16:
        if (size < 2) return false;
        TurnBE16(value);
        return true;
    case ItemForm::U32:
        if (size < 4) return false;
        TurnBE32(value);
        return true;
    // Byte forms have no order to turn and so accept any size.
    default: return true;
    }
}

}  // namespace

uint32_t NvmItemAnswerSize(uint32_t tag)
{
    if (tag < 1 || tag > kNvmItemLast) return 0;
    switch (FormOf(tag)) {
    case ItemForm::Bytes16: return 20;
    case ItemForm::ThreeU16: return 10;
    case ItemForm::U32: return 8;
    case ItemForm::U16: return 6;
    default: return 5;
    }
}

uint32_t NvmItemResultLength(uint32_t tag)
{
    if (tag < 1 || tag > kNvmItemLast) return 0;
    switch (FormOf(tag)) {
    case ItemForm::Bytes16: return 16;
    // This exceeds the 6 value bytes in the 10-byte answer; the rest are zeros from the clearing
    // in InternalReadNVMData_Tag.
    case ItemForm::ThreeU16: return 12;
    case ItemForm::U32: return 4;
    case ItemForm::U16: return 2;
    default: return 1;
    }
}

uint32_t NvmItemTypeSize(uint32_t type)
{
    static constexpr uint8_t kSizes[kNvmItemTypeLast] = {1, 2, 4, 16, 24, 6};
    return type >= 1 && type <= kNvmItemTypeLast ? kSizes[type - 1] : 0;
}

long InternalReadNVMData_Tag(CScannerManagerScannerItem *item, uint32_t tag, uint8_t *buffer, uint32_t *resultLength)
{
    // Clearing comes before the tag check, so even a refused tag leaves the buffer zeroed.
    std::memset(buffer, 0, kNvmItemBufferSize);
    const uint32_t size = NvmItemAnswerSize(tag);
    if (size == 0) return KQ_ERR_PARAMETER;
    IoObject *io = item->pIoObject;
    if (!io->Read(buffer, size, DataTypeOf(tag))) {
        item->lLastStatus = io->lErrorCode;
        return io->lErrorCode;
    }
    const ItemForm form = FormOf(tag);
    // The result can be ignored because size comes from the same tag: for tag 3, 10 - 4 leaves
    // exactly the 6 bytes needed.
    SwapValue(buffer + kNvmItemHeadSize, size - kNvmItemHeadSize, form);
    *resultLength = NvmItemResultLength(tag);
    return 0;
}

long InternalWriteNVMData_Tag(CScannerManagerScannerItem *item, uint32_t tag, uint32_t type, const void *value)
{
    const uint32_t size = NvmItemTypeSize(type);
    // Parameter errors are only returned; lLastStatus changes when the transfer itself fails.
    if (tag < 1 || tag > kNvmItemLast || size == 0 || value == nullptr) return KQ_ERR_PARAMETER;
    // The 24 value bytes match the largest entry of NvmItemTypeSize, so a new type with a longer
    // value needs a larger record.
    uint8_t record[kNvmItemHeadSize + 24] = {0, 0, 1, static_cast<uint8_t>(size)};
    // The value is turned in this copy, leaving the caller's data untouched. Type 1 with tag 6 is
    // refused, as one byte cannot hold a u16; type 5 with tag 4 passes, and only the first four of
    // its 24 bytes are turned.
    std::memcpy(record + kNvmItemHeadSize, value, size);
    // The number the tag turns must lie within the value the type gives.
    if (!SwapValue(record + kNvmItemHeadSize, size, FormOf(tag))) {
        DbgPrintf(1, " Tag=%u takes a longer value than type %u gives", tag, type);
        return KQ_ERR_PARAMETER;
    }
    IoObject *io = item->pIoObject;
    if (!io->Send(record, kNvmItemHeadSize + size, DataTypeOf(tag))) {
        item->lLastStatus = io->lErrorCode;
        return io->lErrorCode;
    }
    return 0;
}
