/*
 * Computes element and data sizes and turns tagged records between host order and big-endian in
 * place. The nested-list functions share one walker, which hands the offset of each u32 to a
 * callback, so the check and the swap follow identical bounds. Nothing here keeps state; the
 * caller's buffer and size are the only input.
 */
#include "driver/core/device/general/general_records.h"

#include "driver/core/KQDrvByteOrder.h"

#include "driver/models/InquiryData.h"

uint32_t DdsElementSize(DDS_DATA_TYPE type)
{
    // clang-format off
    static constexpr uint8_t kSizes[] = {
        1, 2, 4, 8,  // INT8 to INT64
        1, 2, 4,     // UINT8 to UINT32
        1, 1, 2, 4, 8,  // CHAR, BYTE, WORD, DWORD, QWORD
        4, 8,        // FLOAT, DOUBLE
    };
    // clang-format on
    if (type < DDS_TYPE_INT8 || type > DDS_TYPE_DOUBLE) return 0;
    return kSizes[type - DDS_TYPE_INT8];
}

uint64_t DdsDataLength(DDS_DATA_TYPE type, uint32_t count) { return uint64_t{DdsElementSize(type)} * count; }

namespace {

// Walks a nested list within `size` bytes, calling `each` on every u32.
template <class Each>
bool WalkNestedList(const uint8_t *list, uint64_t size, Each &&each)
{
    uint64_t at = 0;
    if (at >= size) return false;
    const uint8_t groups = list[at++];
    for (uint8_t g = 0; g < groups; ++g) {
        if (at >= size) return false;
        const uint8_t lists = list[at++];
        for (uint8_t l = 0; l < lists; ++l) {
            if (at >= size) return false;
            const uint8_t pairs = list[at++];
            const uint64_t bytes = uint64_t{pairs} * 8;
            // Comparing with what remains avoids adding past the end; at never exceeds size here,
            // so the subtraction cannot wrap.
            if (bytes > size - at) return false;
            for (uint64_t v = 0; v < bytes; v += 4) each(at + v);
            at += bytes;
        }
    }
    return true;
}

}  // namespace

void SwapValueBlock(uint8_t *block, uint64_t size)
{
    if (size < 4) {
        // Format and byte count need four bytes, so a shorter block has just its identifier
        // turned.
        if (size >= 2) TurnBE16(block);
        return;
    }
    TurnBE16(block);
    if (block[2] != 1) return;
    const uint64_t values = block[3] / 2u;
    // An odd byte count rounds down: 5 gives two values, and with a size of 8 only the one at byte
    // 6 is turned.
    for (uint64_t i = 0; i < values && 6 + 2 * i + 2 <= size; ++i) TurnBE16(block + 6 + 2 * i);
}

bool NestedListFits(const uint8_t *list, uint64_t size)
{
    return WalkNestedList(list, size, [](uint64_t) {});
}

bool SwapNestedList(uint8_t *list, uint64_t size)
{
    // The first pass writes nothing, so a list that breaks off midway is refused before any u32 is
    // turned.
    if (!NestedListFits(list, size)) return false;
    return WalkNestedList(list, size, [list](uint64_t at) { TurnBE32(list + at); });
}

uint16_t InquiryLength(const InquiryRecord &inquiry, uint32_t tag)
{
    if (tag < 1 || tag > 8) return 0;
    const uint16_t v = inquiry.BE16(inquiry::kLengthValues + 2 * ((tag - 1) / 2));
    const uint32_t unit = v >> 14;
    const bool odd = (tag & 1) != 0;
    if (unit != 1 && !(unit == 0 && odd)) return 0;
    const uint32_t divisor = inquiry.BE16(inquiry::kBaseResolution);
    if (divisor == 0) return 0;
    // For example, v = 0x4064 has unit 1 and value 100; with 600 and a divisor of 300 the result
    // is 200.
    return static_cast<uint16_t>(uint64_t{v & 0x3FFFu} * inquiry.BE16(inquiry::kMaxXResolution) / divisor);
}
