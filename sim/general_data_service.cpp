/*
 * Answers reads of tagged data types from one map of blocks and records accepted sends in a second
 * map, both guarded by one mutex. The constructor fills the answer map from the sample builder; a
 * read then copies the block for its type into a zeroed buffer. A send is checked before it
 * touches either map, then kept as the last one of its type, and for five types it also becomes
 * the next read's answer.
 */
#include "sim/general_data_service.h"

#include <algorithm>
#include <cstring>

#include "driver/core/KQDrvByteOrder.h"

namespace kqsim {

namespace {

// A block of `size` bytes with the head 0, 0, 1.
std::vector<uint8_t> Block(uint32_t size)
{
    std::vector<uint8_t> b(size, 0);
    b[2] = 1;
    return b;
}

// A value block of 260 bytes at `at`: identifier, format 1, byte count,
// two bytes, then 16-bit values (big-endian).
void PutValueBlock(uint8_t *at, uint16_t identifier, uint8_t count)
{
    WriteBE16(at, identifier);
    at[2] = 1;
    at[3] = count;
    at[4] = 0xA1;
    at[5] = 0xA2;
    // The count is in bytes, so half as many values are written: a count of 8 gives 0x0100,
    // 0x0201, 0x0302 and 0x0403. The rest of the 260 bytes is not touched, so callers pass zeroed
    // memory.
    for (uint32_t i = 0; i < count / 2u; ++i) WriteBE16(at + 6 + 2 * i, static_cast<uint16_t>(0x100 * (i + 1) + i));
}

// A nested list: 2 groups; the first with lists of 1 and 2 pairs, the
// second with one list of 3 pairs; every u32 big-endian.
std::vector<uint8_t> NestedList()
{
    std::vector<uint8_t> list = {2};
    uint32_t value = 0x01020304;
    // The running value is captured by reference, so it carries on from one list to the next. Each
    // pair is two u32, so the whole nested list takes 54 bytes.
    auto pairs = [&](uint8_t n) {
        list.push_back(n);
        for (uint8_t i = 0; i < 2 * n; ++i) {
            uint8_t be[4];
            WriteBE32(be, value);
            value += 0x01010101;
            list.insert(list.end(), be, be + 4);
        }
    };
    list.push_back(2);
    pairs(1);
    pairs(2);
    list.push_back(1);
    pairs(3);
    return list;
}

// A record with its total length in bytes 3-6 and `content` from byte 7.
std::vector<uint8_t> Counted(const std::vector<uint8_t> &content)
{
    // The total counts the seven bytes before the content: 30 bytes of content give a length field
    // of 37.
    std::vector<uint8_t> b = Block(static_cast<uint32_t>(7 + content.size()));
    WriteBE32(b.data() + 3, static_cast<uint32_t>(b.size()));
    std::copy(content.begin(), content.end(), b.begin() + 7);
    return b;
}

// Whether a send has the head and length fields of its type's record.
bool SendIsSound(uint16_t type, const uint8_t *d, uint32_t n)
{
    // At least four bytes are needed before d[2] and d[3] may be read; cases that read further
    // test n first.
    if (n < 4 || d[0] != 0 || d[1] != 0) return false;
    const bool plain = d[2] == 1;
    switch (type) {
    case 0xE0: return plain && n == 20 && d[3] == 20;
    case 0xE1: return plain && n == 6 && d[3] == 6;
    case 0xE2:
        return n >= 5 &&
               ((plain && n == 265 && ReadBE16(d + 3) == 265) || (d[2] == 2 && n == 512 && ReadBE16(d + 3) == 512));
    // d[8] counts the 8-byte entries after the 9-byte head, so two entries need n to be 25, in
    // bytes 5-6 as well.
    case 0x8C: return plain && n >= 9 && d[3] == 0 && d[4] == 0 && ReadBE16(d + 5) == n && n == 8u * d[8] + 9;
    case 0x9C: return plain && n == 12;
    case 0x9D: return plain && n == 4;
    case 0xD5: return plain && n == 6 && d[3] == 6;
    case 0x20F: return plain && n == 9 && d[3] == 0 && d[4] == 0 && d[5] == 0 && d[6] == 9;
    case 0x8E: return plain && d[3] == static_cast<uint8_t>(n);
    case 0x8D:
    case 0x8F:
    case 0x9E: return plain && n == 8 && d[3] == 8;
    case 0xF0:
    case 0x90: return plain && n >= 7 && ReadBE32(d + 3) == n;
    default: return false;
    }
}

// After such a send a read gets the sent bytes at their sent length: a 12-byte 0xF0 record takes
// the place of the 37-byte sample.
bool SendReplacesAnswer(uint16_t type)
{
    return type == 0xE0 || type == 0xF0 || type == 0x20F || type == 0x9E || type == 0x8D;
}

}  // namespace

std::vector<uint8_t> SampleGeneralAnswer(uint16_t type)
{
    std::vector<uint8_t> b;
    switch (type) {
    case 0x9D:
        b = Block(7);
        b[3] = 7;
        WriteBE16(&b[4], 0x0123);
        b[6] = 0x45;
        break;
    case 0xE0:
        b = Block(20);
        b[3] = 20;
        WriteBE32(&b[4], 0x01020304);
        WriteBE16(&b[8], 0x0506);
        for (uint8_t i = 10; i < 20; ++i) b[i] = i;
        break;
    case 0xE1:
        b = Block(265);
        WriteBE16(&b[3], 265);
        PutValueBlock(&b[5], 0x1234, 8);
        break;
    case 0xE2: {
        std::vector<uint8_t> blocks(3 * 260, 0);
        for (uint32_t i = 0; i < 3; ++i)
            PutValueBlock(&blocks[260 * i], static_cast<uint16_t>(4001 + i), static_cast<uint8_t>(4 + 2 * i));
        b = Counted(blocks);
        break;
    }
    case 0xF0: {
        // A byte, two u32, then seven (u16, byte) triples.
        std::vector<uint8_t> c(30, 0);
        c[0] = 0x77;
        WriteBE32(&c[1], 0x0A0B0C0D);
        WriteBE32(&c[5], 0x11121314);
        // The triples start at c[9] and take three bytes each, so the seventh ends at c[29], the
        // last byte.
        for (uint32_t i = 0; i < 7; ++i) {
            WriteBE16(&c[9 + 3 * i], static_cast<uint16_t>(0x2000 + i));
            c[11 + 3 * i] = static_cast<uint8_t>(0x30 + i);
        }
        b = Counted(c);
        break;
    }
    case 0xD5:
        b = Block(32);
        b[3] = 32;
        for (uint32_t i = 0; i < 14; ++i) WriteBE16(&b[4 + 2 * i], static_cast<uint16_t>(0x0100 + i));
        break;
    case 0x20F:
        b = Block(9);
        b[6] = 9;
        b[7] = 0x5A;
        b[8] = 0xA5;
        break;
    case 0x210:
        b = Block(11);
        WriteBE32(&b[3], 11);
        WriteBE32(&b[7], 0xCAFE0042);
        break;
    case 0x9E:
    case 0x8D:
        b = Block(8);
        b[3] = 8;
        for (uint8_t i = 4; i < 8; ++i) b[i] = static_cast<uint8_t>((type & 0xF0) | i);
        break;
    case 0x8E: b = Counted(NestedList()); break;
    // 0x8C, 0x8F, 0x90 and 0x9C have no sample and give an empty block, from which Read copies
    // nothing over its zeros.
    default: break;
    }
    return b;
}

GeneralDataService::GeneralDataService()
{
    for (uint16_t type : kGeneralDataTypes) answers_[type] = SampleGeneralAnswer(type);
}

void GeneralDataService::SetAnswer(uint16_t type, std::vector<uint8_t> bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    answers_[type] = std::move(bytes);
}

std::vector<uint8_t> GeneralDataService::Answer(uint16_t type) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = answers_.find(type);
    return it != answers_.end() ? it->second : std::vector<uint8_t>{};
}

std::optional<std::vector<uint8_t>> GeneralDataService::Last(uint16_t type) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = last_.find(type);
    if (it == last_.end()) return std::nullopt;
    return it->second;
}

bool GeneralDataService::Serves(const CommandView &command) const
{
    if (command.DataType() == 0x9C) return command.Opcode() == kOpSend;
    return command.IsReadOrSend();
}

std::optional<SenseCondition> GeneralDataService::Read(const CommandView &command, uint8_t *data, uint32_t length)
{
    // Zeroing first covers a missing, empty or short answer: asking for 32 bytes of the 20-byte
    // 0xE0 block leaves zeros in the last 12.
    std::memset(data, 0, length);
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = answers_.find(command.DataType());
    if (it != answers_.end()) std::memcpy(data, it->second.data(), std::min<size_t>(length, it->second.size()));
    return std::nullopt;
}

std::optional<SenseCondition> GeneralDataService::Send(const CommandView &command, const uint8_t *data, uint32_t length)
{
    const uint16_t type = command.DataType();
    // The check reads only the arguments, so it runs before the lock, and a refused send leaves
    // both maps unchanged.
    if (!SendIsSound(type, data, length)) return InvalidField();
    std::lock_guard<std::mutex> lock(mutex_);
    last_[type].assign(data, data + length);
    if (SendReplacesAnswer(type)) answers_[type].assign(data, data + length);
    return std::nullopt;
}

}  // namespace kqsim
