/*
 * Gathers four 32-bit ability words from single bits and short bit fields of the inquiry data and
 * the extended table. The tables name the source byte and mask for a target bit; Sources reads the
 * bytes and folds a table into a word, and BuildAbilityWords joins the parts with OR. Within a
 * word, the bit rows and the copied fields use separate target bits, a rule that new rows must
 * keep or one source would blur another.
 */
#include "driver/core/device/ability_words.h"

#include <cstddef>

namespace {

// Sources above this are bytes of the extended table.
constexpr uint16_t kExt = 0x1000;

// A bit set when a source bit is set. With a second condition, the second
// bit is set in its place when that condition holds too (0: nothing then).
struct AbilityBit {
    uint32_t bit;
    uint16_t at;
    uint8_t mask;
    uint32_t altBit = 0;
    uint16_t altAt = 0;
    uint8_t altMask = 0;
};

// A field of bits copied as they are: `width` bits from bit `from` of the
// source land at bit `to` of the word.
struct AbilityField {
    uint8_t to;
    uint16_t at;
    uint8_t from;
    uint8_t width;
};

constexpr AbilityBit kWordA[] = {
    {0x1, 89, 0x01},
    {0x2, 90, 0x10},
    {0x4, 98, 0x40, 0x8, 98, 0x80},
    {0x10, 98, 0x20},
    {0x20, 98, 0x10},
    {0x40, 98, 0x08, 0x80, 98, 0x04},
    {0x100, 98, 0x02, 0x200, 98, 0x01},
    {0x400, 99, 0x80, 0x800, 99, 0x40},
    {0x1000, 99, 0x20, 0x2000, 99, 0x10},
    {0x4000, 99, 0x08, 0x8000, 99, 0x04},
    {0x10000, 99, 0x02, 0x20000, 99, 0x01},
    {0x40000, 100, 0x80, 0x80000, 100, 0x40},
    {0x100000, 100, 0x20, 0x200000, 100, 0x10},
    {0x400000, 101, 0x80, 0x800000, 101, 0x40},
    {0x1000000, 100, 0x08, 0x2000000, 100, 0x04},
    {0x4000000, 100, 0x02, 0x8000000, 100, 0x01},
    {0x40000000, 101, 0x08, 0x80000000, 101, 0x04},
};

// Bit 0x4000 stays 0.
constexpr AbilityBit kWordB[] = {
    {0x1, 88, 0x80},        {0x2, 88, 0x40},        {0x4, 88, 0x20},
    {0x8, 88, 0x04},        {0x10, 88, 0x02},       {0x20, 89, 0x80},
    {0x40, 89, 0x40},       {0x80, 89, 0x08},       {0x100, 89, 0x10},
    {0x200, 89, 0x02},      {0x400, 89, 0x04},      {0x800, 90, 0x20},
    {0x1000, 90, 0x08},     {0x2000, 96, 0x10},     {0x8000, 91, 0x20, 0, 91, 0x40},  // only without 0x40
    {0x10000, 91, 0x40},    {0x20000, 96, 0x08},    {0x40000, 96, 0x04},
    {0x80000, 91, 0x02},    {0x100000, 91, 0x01},   {0x200000, 92, 0x80},
    {0x400000, 92, 0x40},   {0x20000000, 97, 0x80}, {0x40000000, 97, 0x40},
    {0x80000000, 97, 0x20},
};
// Fills the gap that the rows leave between 0x400000 and 0x20000000: 0x3F in byte 92 becomes
// 0x1F800000.
constexpr AbilityField kFieldsB[] = {{23, 92, 0, 6}};

constexpr AbilityBit kWordC[] = {
    {0x1000, 97, 0x08},
    {0x2000, 97, 0x04},
    {0x4000, 97, 0x02},
    {0x8000, 97, 0x01},
    {0x10000, 120, 0x08},
    {0x20000, 120, 0x04},
    {0x40000, 120, 0x01},
    {0x80000, 101, 0x02, 0x100000, 100, 0x01},
    {0x200000, 120, 0x02},
    {0x400000, 102, 0x08, 0x800000, 102, 0x04},
    {0x1000000, 102, 0x02, 0x2000000, 102, 0x01},
    {0x8000000, 125, 0x20},
    {0x10000000, 125, 0x10},
    {0x20000000, 90, 0x80},
    {0x40000000, 125, 0x08},
};
// Target bits 0 to 2, 4 to 6 and 8 to 11, below the rows' lowest bit 0x1000. With 0xA5 in byte
// 102, the last field takes the upper half, 0xA, and yields 0xA00.
constexpr AbilityField kFieldsC[] = {{0, 90, 0, 3}, {4, 91, 2, 3}, {8, 102, 4, 4}};

// Rows after the first read byte 6 of the extended table, so without that table just 0x1 or 0x2
// can appear here.
constexpr AbilityBit kWordD[] = {
    {0x1, 125, 0x02, 0x2, 125, 0x01}, {0x4, kExt + 6, 0x01},  {0x8, kExt + 6, 0x40},  {0x10, kExt + 6, 0x80},
    {0x20, kExt + 6, 0x20},           {0x40, kExt + 6, 0x10}, {0x80, kExt + 6, 0x08},
};

// Holds references to both inputs, so it must not outlive them; BuildAbilityWords keeps it for the
// length of one call.
class Sources {
public:
    Sources(const InquiryRecord &inquiry, const KQ_InquiryData_VER2_EAT &ext) : inquiry_(inquiry), ext_(ext) {}

    uint8_t At(uint16_t at) const
    {
        // kExt + 6 selects table byte 6; the remainder keeps the index inside the table.
        return at >= kExt ? ext_.bytes[(at - kExt) % kInquiryExtensionSize] : inquiry_.Byte(at);
    }
    // A mask of 0 counts as not set, which is how a row without a second condition falls to its
    // first bit.
    bool Has(uint16_t at, uint8_t mask) const { return mask != 0 && (At(at) & mask) != 0; }

    template <size_t N>
    uint32_t Bits(const AbilityBit (&bits)[N]) const
    {
        uint32_t word = 0;
        // Example: the kWordA row for 0x4 and 0x8 reads byte 98. A value of 0x40 gives 0x4, 0xC0
        // gives 0x8, and 0x80 alone gives nothing, as the second condition counts just after the
        // first.
        for (const AbilityBit &b : bits)
            if (Has(b.at, b.mask)) word |= Has(b.altAt, b.altMask) ? b.altBit : b.bit;
        return word;
    }
    template <size_t N>
    uint32_t Fields(const AbilityField (&fields)[N]) const
    {
        uint32_t word = 0;
        for (const AbilityField &f : fields)
            word |= ((static_cast<uint32_t>(At(f.at)) >> f.from) & ((1u << f.width) - 1)) << f.to;
        return word;
    }

private:
    const InquiryRecord &inquiry_;
    const KQ_InquiryData_VER2_EAT &ext_;
};

}  // namespace

AbilityWords BuildAbilityWords(const InquiryRecord &inquiry, const KQ_InquiryData_VER2_EAT &ext)
{
    Sources s(inquiry, ext);
    AbilityWords words{};
    words.dwWord[0] = s.Bits(kWordA);
    words.dwWord[1] = s.Bits(kWordB) | s.Fields(kFieldsB);
    words.dwWord[2] = s.Bits(kWordC) | s.Fields(kFieldsC);
    // Three conditions together: no row of the table form.
    if (s.Has(97, 0x08) && s.Has(120, 0x04) && s.Has(125, 0x40)) words.dwWord[2] |= 0x4000000;
    words.dwWord[3] = s.Bits(kWordD);
    return words;
}
