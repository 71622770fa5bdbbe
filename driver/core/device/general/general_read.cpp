// The read tags of the general operation: answers from the inquiry data and
// the device record, and device reads turned to host order. Each tag makes
// a result of its own size, of which the caller gets at most its length.
#include <algorithm>
#include <cstring>
#include <vector>

#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/core/KQDrvByteOrder.h"
#include "driver/core/device/general/general_abilities.h"
#include "driver/core/device/general/general_operation.h"
#include "driver/core/device/general/general_records.h"
#include "driver/core/device/io_command.h"
#include "driver/core/kq_new.h"
#include "driver/core/log/dbg.h"
#include "driver/models/CScanner.h"

namespace {

// The longest nested list the driver reads (read tag 38): the device names
// the length, and nothing a device keeps comes near it.
constexpr uint32_t kMostNestedListAnswer = 16u << 20;

// A device length less the 7 bytes of its head; 0 for a length shorter
// than the head.
uint32_t LessHead(uint32_t length) { return length > 7 ? length - 7 : 0; }

// Carries one read call from tag to result. Run chooses the case, Read fetches a device record
// into answer_, the case turns its numbers to host order in place, and Give copies the caller's
// part out. A case that returns true without Give leaves the caller the zeros GeneralRead put
// there.
class Reader {
public:
    Reader(CScannerManagerScannerItem *item, uint32_t tag, uint32_t count, uint8_t *data, uint32_t length)
        : item_(item), scanner_(*item->pScanner), tag_(tag), count_(count), data_(data), length_(length)
    {
    }

    bool Run();

private:
    bool Has(GeneralAbility a) const { return HasAbility(scanner_, a); }
    // The caller's part of a result.
    bool Give(const void *result, uint64_t size)
    {
        // A short buffer gets the first bytes of the result, so Give32 into a length of 2 copies
        // two bytes of the host-order value. A length of 0 skips the copy, since data_ may then be
        // null.
        const uint64_t n = std::min<uint64_t>(size, length_);
        if (n != 0) std::memcpy(data_, result, n);
        return true;
    }
    bool Give16(uint16_t v) { return Give(&v, sizeof v); }
    bool Give32(uint32_t v) { return Give(&v, sizeof v); }
    bool Refuse()
    {
        DbgPrintf(1, "GeneralRead: Tag=%u is not supported by the device", tag_);
        item_->lLastStatus = KQ_ERR_PARAMETER;
        return false;
    }
    bool Unusable(const char *why)
    {
        DbgPrintf(1, "GeneralRead: Tag=%u %s", tag_, why);
        item_->lLastStatus = KQ_ERR_SYSTEM;
        return false;
    }
    // Reads `size` bytes of a data type into answer_.
    bool Read(uint64_t size, uint16_t dataType)
    {
        // Sizes arrive in 64 bits so that adding a head cannot wrap: a count of 0xFFFFFFFF plus 7
        // is 0x100000006 and is refused here, where 32 bits would have made it 6.
        if (size > UINT32_MAX) {
            DbgPrintf(1, "GeneralRead: Tag=%u asks for more than 32 bits of data", tag_);
            item_->lLastStatus = KQ_ERR_PARAMETER;
            return false;
        }
        if (!KqNewBuffer(answer_, size)) {
            DbgPrintf(1, "memory allocation failed : %s", "general operation answer");
            item_->lLastStatus = KQ_ERR_NO_MEMORY;
            return false;
        }
        return ReadIOCommand(item_, answer_.data(), static_cast<uint32_t>(size), dataType);
    }
    // No bounds check: the offset must lie within the size last read. Take the pointer after Read,
    // which may move the buffer.
    uint8_t *Answer(uint32_t at) { return answer_.data() + at; }

    bool HuffmanPart(const uint8_t (&table)[kHuffTableBytes], bool values);
    bool GiveInquiryList();
    bool ValueBlocks();
    bool SettingsF0();
    bool NestedList();

    CScannerManagerScannerItem *item_;
    const CScanner &scanner_;
    uint32_t tag_;
    uint32_t count_;
    uint8_t *data_;
    uint32_t length_;
    std::vector<uint8_t> answer_;
};

// The table starts with 16 counts, followed by the values they count. Odd tags ask for the counts,
// even tags for the values: counts adding up to 3 give the 3 bytes from offset 16. The sum is
// capped at the room left in the table, so bad counts cannot read past it.
bool Reader::HuffmanPart(const uint8_t (&table)[kHuffTableBytes], bool values)
{
    if (!values) return Give(table, 16);
    uint32_t n = 0;
    for (uint32_t i = 0; i < 16; ++i) n += table[i];
    return Give(table + 16, std::min<uint32_t>(n, kHuffTableBytes - 16));
}

bool Reader::GiveInquiryList()
{
    const InquiryRecord &inquiry = scanner_.Inquiry();
    InquiryList list;
    // A device without a usable list is no failure; the caller keeps the zeros.
    if (!inquiry.ListAt(inquiry.BE16(inquiry::kInquiryList), inquiry::kInquiryListEntrySize, &list)) return true;
    std::vector<uint8_t> result;
    const uint32_t size = inquiry::kInquiryListEntrySize * list.count;
    if (!KqNewBuffer(result, size)) {
        item_->lLastStatus = KQ_ERR_NO_MEMORY;
        return false;
    }
    std::memcpy(result.data(), list.items, size);
    // Each entry has one big-endian u32 at its offset 2. It is turned in the copy, so the inquiry
    // data itself stays in device order.
    for (uint32_t at = 2; at < size; at += inquiry::kInquiryListEntrySize) TurnBE32(result.data() + at);
    return Give(result.data(), size);
}

// Read 27: the value blocks the data's length holds, 260 bytes each.
bool Reader::ValueBlocks()
{
    // A length that is not a whole number of blocks also succeeds with zeros. For 520 bytes the
    // device is asked for 527, and the blocks at 7 and 267 are turned.
    if (!Has(gate::kValueBlocks) || length_ % kValueBlockSize != 0) return true;
    if (!Read(uint64_t{length_} + 7, 0xE2)) return false;
    for (uint64_t at = 7; at < uint64_t{length_} + 7; at += kValueBlockSize)
        SwapValueBlock(Answer(at), kValueBlockSize);
    return Give(Answer(7), length_);
}

// Read 30: a byte, two u32, then (u16, byte) triples; `count` bytes from
// answer byte 7. Only numbers that lie within the answer are turned.
bool Reader::SettingsF0()
{
    const uint64_t size = uint64_t{count_} + 7;
    if (!Read(size, 0xF0)) return false;
    if (size >= 12) TurnBE32(Answer(8));
    if (size >= 16) TurnBE32(Answer(12));
    // The triples start at answer byte 16, after 9 bytes of data. A count of 15 holds two of them,
    // whose u16 lie at 16 and 19.
    if (count_ >= 9)
        for (uint32_t i = 0; i < (count_ - 9) / 3; ++i) TurnBE16(Answer(16 + 3 * i));
    return Give(Answer(7), count_);
}

// Read 38: the total length first, then the whole answer.
bool Reader::NestedList()
{
    if (!Read(8, 0x8E)) return false;
    // The length in bytes 3 to 6 includes the 7-byte head, so 7 means an empty list. It is checked
    // before it sizes the second read.
    const uint32_t total = ReadBE32(Answer(3));
    if (total < 7 || total > kMostNestedListAnswer) return Unusable("answer has a length the driver cannot use");
    if (!Read(total, 0x8E)) return false;
    // The list is turned before anything is given, so a malformed one leaves the caller's data
    // zeroed.
    if (!SwapNestedList(Answer(7), total - 7)) return Unusable("answer holds a list longer than itself");
    return Give(Answer(7), total - 7);
}

bool Reader::Run()
{
    const InquiryRecord &inquiry = scanner_.Inquiry();
    const uint8_t settings = inquiry.Byte(inquiry::kSettingAbilities);
    // The first switch takes the tags that succeed even without their ability. All others fall
    // through its default to the second switch, which refuses a missing one.
    switch (tag_) {
    case 1:
    case 2:
    case 3:
    case 4: return Give16(Has(gate::kLengthsFirst) ? InquiryLength(inquiry, tag_) : 0);
    case 5:
    case 6:
    case 7:
    case 8: return Give16(Has(gate::kLengthsSecond) ? InquiryLength(inquiry, tag_) : 0);
    case 9: return Give(item_->bQuantTableY, sizeof item_->bQuantTableY);
    case 10: return Give(item_->bQuantTableC, sizeof item_->bQuantTableC);
    case 11:
    case 12: return HuffmanPart(item_->bHuffTableYAC, tag_ == 12);
    case 13:
    case 14: return HuffmanPart(item_->bHuffTableYDC, tag_ == 14);
    case 15:
    case 16: return HuffmanPart(item_->bHuffTableCAC, tag_ == 16);
    case 17:
    case 18: return HuffmanPart(item_->bHuffTableCDC, tag_ == 18);
    case 20:
    case 21:
    case 23: {
        // Tags 20, 21 and 23 give bits 7, 6 and 5: settings 0xA0 answers 1, 0 and 1. The last two
        // are the bits that gate reads 22 and 24.
        const uint8_t bit = static_cast<uint8_t>((settings >> (tag_ == 20 ? 7 : tag_ == 21 ? 6 : 5)) & 1);
        return Give(&bit, 1);
    }
    // Reads 22 and 24 give 0 without their ability, and 0 in the result
    // when the device read fails.
    case 22:
        if (!Has(gate::kSetting9C)) return true;
        // One 7-byte record serves two tags: its u16 at byte 4 answers read 22, its byte 6 answers
        // read 24.
        if (!Read(7, 0x9D)) return false;
        return Give16(ReadBE16(Answer(4)));
    case 24:
        if (!Has(gate::kSetting9D)) return true;
        if (!Read(7, 0x9D)) return false;
        return Give(Answer(6), 1);
    // Reads 25 to 27 succeed with zeros without their ability.
    case 25:
        if (!Has(gate::kValueBlocks)) return true;
        if (!Read(20, 0xE0)) return false;
        TurnBE32(Answer(4));
        TurnBE16(Answer(8));
        return Give(Answer(4), 16);
    case 26:
        if (!Has(gate::kValueBlocks)) return true;
        if (!Read(265, 0xE1)) return false;
        // The single block starts at byte 5 (5 + 260 = 265), not at byte 7 as in the answer
        // ValueBlocks reads.
        SwapValueBlock(Answer(5), kValueBlockSize);
        return Give(Answer(5), kValueBlockSize);
    case 27: return ValueBlocks();
    case 28: return GiveInquiryList();
    default: break;
    }

    // Reads 29 to 38 fail without their ability.
    switch (tag_) {
    case 29:
        if (!Has(gate::kSettingF0) || !Has(gate::kReadF0)) return Refuse();
        if (!Read(7, 0xF0)) return false;
        // The device's length counts the head: 40 gives 33, the bytes from answer byte 7 on, where
        // read 30 starts.
        return Give32(LessHead(ReadBE32(Answer(3))));
    case 30:
        if (!Has(gate::kSettingF0) || !Has(gate::kReadF0)) return Refuse();
        return SettingsF0();
    case 31:
        if (!Has(gate::kSettingD5)) return Refuse();
        if (!Read(32, 0xD5)) return false;
        // Fourteen u16 fill the 28 bytes after the 4-byte head, the last at byte 30.
        for (uint32_t i = 0; i < 14; ++i) TurnBE16(Answer(4 + 2 * i));
        return Give(Answer(4), 28);
    case 32:
        if (!Has(gate::kSetting20F)) return Refuse();
        if (!Read(9, 0x20F)) return false;
        return Give(Answer(7), 2);
    case 34:
        if (!Has(gate::kSetting20F)) return Refuse();
        if (!Read(11, 0x210)) return false;
        return Give32(ReadBE32(Answer(7)));
    case 35:
        if (!Has(gate::kSetting9E)) return Refuse();
        if (!Read(8, 0x9E)) return false;
        return Give(Answer(4), 4);
    case 36:
        if (!Has(gate::kSettings8D)) return Refuse();
        if (!Read(8, 0x8D)) return false;
        return Give(Answer(4), 4);
    case 37:
        if (!Has(gate::kSettings8D)) return Refuse();
        if (!Read(8, 0x8E)) return false;
        // The same length field NestedList reads, less the head: the size of the data read 38
        // gives.
        return Give32(LessHead(ReadBE32(Answer(3))));
    case 38:
        if (!Has(gate::kSettings8D)) return Refuse();
        return NestedList();
    default: return true;  // 0, 19, 33 and above 38: the zeroed data
    }
}

}  // namespace

bool GeneralRead(uint32_t, uint32_t *, CScannerManagerScannerItem *item, uint32_t tag, DDS_DATA_TYPE type,
                 uint32_t count, void *data)
{
    const uint64_t length = DdsDataLength(type, count);
    // The length is checked in 64 bits before it is narrowed for the Reader. Null data is accepted
    // only with a length of 0.
    if (length > UINT32_MAX || (data == nullptr && length != 0)) {
        DbgPrintf(1, "GeneralRead: Tag=%u data of %llu bytes at %p cannot be read into", tag,
                  static_cast<unsigned long long>(length), data);
        item->lLastStatus = KQ_ERR_PARAMETER;
        return false;
    }
    auto *bytes = static_cast<uint8_t *>(data);
    // Must come before Run: tags without a result and failed reads rely on these zeros.
    if (length != 0) std::memset(bytes, 0, length);
    Reader reader(item, tag, count, bytes, static_cast<uint32_t>(length));
    return reader.Run();
}
