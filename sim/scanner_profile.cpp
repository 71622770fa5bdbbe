/*
 * Builds the inquiry record of the simulated scanner in two stages. First a profile is made as a
 * plain value: the default one sets the base bytes, the others copy a simpler profile and change
 * what differs, and helpers add or remove abilities in place. Then BuildInquiryRecord turns the
 * profile into bytes: it copies the head, appends texts and lists behind it through Layout, writes
 * the offsets it gets back into the head, and applies the patches last. The profile must be
 * complete before that step, since the record keeps no link to it.
 */
#include "sim/scanner_profile.h"

#include <cstring>

#include "driver/core/KQDrvByteOrder.h"

namespace kqsim {

namespace {

// Appends bytes to the variable area of the record.
class Layout {
public:
    explicit Layout(uint8_t *record) : record_(record) {}

    // Returns the offset of the first character, for the caller to store in the head. At most
    // capacity - 1 characters are taken, so a 32-byte field filled without a terminator still
    // gives 31 characters and a zero.
    uint16_t Text(const char *text, uint32_t capacity)
    {
        uint32_t length = static_cast<uint32_t>(strnlen(text, capacity - 1));
        uint16_t at = position_;
        Bytes(reinterpret_cast<const uint8_t *>(text), length);
        Byte(0);
        return at;
    }
    uint16_t Counted(uint8_t count, const uint8_t *bytes, uint32_t capacity)
    {
        uint16_t at = position_;
        // The count byte is the clamped one, so it agrees with the bytes that follow even when the
        // profile's count is too large.
        uint8_t n = count < capacity ? count : static_cast<uint8_t>(capacity);
        Byte(n);
        Bytes(bytes, n);
        return at;
    }
    // Each pair takes four bytes, both values big-endian: seven pairs fill 1 + 7 * 4 = 29 bytes.
    uint16_t Pairs(uint8_t count, const ResolutionPair *pairs)
    {
        uint16_t at = position_;
        uint8_t n = count < kMaxResolutionPairs ? count : kMaxResolutionPairs;
        Byte(n);
        for (uint8_t i = 0; i < n; ++i) {
            uint8_t pair[4];
            WriteBE16(pair, pairs[i].wHorizontal);
            WriteBE16(pair + 2, pairs[i].wVertical);
            Bytes(pair, sizeof pair);
        }
        return at;
    }
    uint16_t Entries(uint8_t count, const uint8_t *entries, uint32_t entrySize, uint32_t most)
    {
        uint16_t at = position_;
        uint8_t n = count < most ? count : static_cast<uint8_t>(most);
        Byte(n);
        Bytes(entries, n * entrySize);
        return at;
    }
    // Raw append without a count byte or a bounds check. Callers clamp n first, which keeps the
    // total within the sum asserted below.
    uint16_t Bytes(const uint8_t *bytes, uint32_t n)
    {
        uint16_t at = position_;
        std::memcpy(record_ + position_, bytes, n);
        position_ = static_cast<uint16_t>(position_ + n);
        return at;
    }

private:
    void Byte(uint8_t b) { record_[position_++] = b; }

    uint8_t *record_;
    // Next free byte, as an offset from the start of the record, so it can be stored in the head
    // unchanged.
    uint16_t position_ = kInquiryHeadSize;
};

// The largest variable area the profile can describe fits the record.
static_assert(kInquiryHeadSize + 3 * 32 + 2 * (1 + 4 * kMaxResolutionPairs) + 2 * 9 +
                  (1 + kMaxInquiryListEntries * kInquiryListEntrySize) + kExtendedTableSize <=
              kInquiryRecordSize);

}  // namespace

ScannerProfile DefaultScannerProfile()
{
    // Zeroing matters: the list counts start at 0, which the loop below relies on, and a count of
    // 0 makes the builder leave that list out.
    ScannerProfile p = {};
    uint8_t *h = p.head;
    h[2] = 2;
    WriteBE16(h + 3, kInquiryRecordSize);
    WriteBE16(h + 16, 300);     // base resolution of the full width
    // 2550 / 300 is 8.5 inches; the 4200 lines below are 14 inches.
    WriteBE24(h + 24, 2550);    // full scan width, pixels at 300 dpi
    WriteBE24(h + 27, 4200);    // longest page, lines at 300 dpi
    WriteBE16(h + 54, 0x0070);  // ADF front, rear and duplex; no flatbed
    WriteBE16(h + 58, 600);
    WriteBE16(h + 60, 600);
    WriteBE16(h + 62, 600);
    const uint8_t pixelBoundary[6] = {8, 8, 1, 8, 8, 2};
    std::memcpy(h + 70, pixelBoundary, sizeof pixelBoundary);
    WriteBE16(h + 94, 75);                     // lowest resolution
    for (int i = 112; i < 120; ++i) h[i] = 1;  // line boundaries
    h[125] = 0x80;                             // extended ability table present

    std::strcpy(p.szVendor, "KQSIM");
    std::strcpy(p.szModel, "Simulated Duplex ADF");
    std::strcpy(p.szRevision, "1.00");
    const uint16_t resolutions[] = {75, 100, 150, 200, 300, 400, 600};
    for (uint16_t r : resolutions) p.resolutionPairs[p.bResolutionPairCount++] = {r, r};
    // Low byte first, unlike the big-endian numbers of the head; byte 1 stays 0, so the length
    // reads 8.
    p.ext[0] = kExtendedTableSize;
    return p;
}

ScannerProfile RawOnlyScannerProfile()
{
    ScannerProfile p = DefaultScannerProfile();
    p.head[52] = 0x03;               // colour
    p.head[53] = 0x39;               // line art, gray
    WriteBE16(p.head + 54, 0x0074);  // the feeder, one side or both
    return p;
}

ScannerProfile DocumentScannerProfile()
{
    ScannerProfile p = RawOnlyScannerProfile();
    p.head[51] |= 0x01;  // gray as JPEG
    p.head[52] |= 0x10;  // colour as JPEG
    return p;
}

ScannerProfile SparseResolutionProfile()
{
    ScannerProfile p = DocumentScannerProfile();
    const uint16_t resolutions[] = {75, 100, 150, 200, 300};
    // Restarting the count is enough: the old sixth and seventh pairs stay in the array, but the
    // builder copies only the first five.
    p.bResolutionPairCount = 0;
    for (uint16_t r : resolutions) p.resolutionPairs[p.bResolutionPairCount++] = {r, r};
    return p;
}

ScannerProfile WideBoundaryProfile()
{
    ScannerProfile p = DocumentScannerProfile();
    // All six boundary bytes become 32, so a line of 100 pixels has to be scanned as 128.
    std::memset(p.head + 70, 32, 6);
    return p;
}

ScannerProfile SoftwareHalftoneProfile()
{
    ScannerProfile p = DocumentScannerProfile();
    p.head[53] |= 0x02;  // halftone
    p.bHalftoneCount = 5;
    // The patterns are numbered 0 to 4; the list goes out as 5, 0, 1, 2, 3, 4.
    for (uint8_t i = 0; i < 5; ++i) p.bHalftones[i] = i;
    return p;
}

// Clears just the two bits DocumentScannerProfile adds, so other abilities in the same bytes
// survive: 0x13 in byte 52 becomes 0x03.
void WithoutJpeg(ScannerProfile *profile)
{
    profile->head[51] &= static_cast<uint8_t>(~0x01);
    profile->head[52] &= static_cast<uint8_t>(~0x10);
}

const NamedProfile kNamedProfiles[] = {
    {"document", "duplex feeder, 75-600 dpi, line art, gray and colour, gray and colour also as device JPEG",
     DocumentScannerProfile},
    {"raw-only", "the same without device JPEG: every page comes raw", RawOnlyScannerProfile},
    {"sparse-resolution", "scans at 75, 100, 150, 200 and 300 dpi only: the driver scales other resolutions",
     SparseResolutionProfile},
    {"wide-boundary", "lines in multiples of 32 pixels in every mode: the driver cuts them to the width asked",
     WideBoundaryProfile},
    {"software-halftone", "five halftone patterns, which the driver makes in software from gray",
     SoftwareHalftoneProfile},
};
const uint32_t kNamedProfileCount = sizeof kNamedProfiles / sizeof kNamedProfiles[0];

// The match is exact, including case. The result points into the static table, so the caller must
// not free it.
const NamedProfile *FindNamedProfile(const char *name)
{
    for (const NamedProfile &p : kNamedProfiles)
        if (std::strcmp(p.szName, name) == 0) return &p;
    return nullptr;
}

const AbilityBit kGeneralOperationAbilities[] = {
    {91, 0x01},
    {91, 0x02},
    {96, 0x10},
    {96, 0x20},
    {96, 0x40},
    {96, 0x80},
    {97, 0x01},
    {97, 0x04},
    {97, 0x08},
    {97, 0x80},
    {120, 0x01},
    {120, 0x04},
    {120, 0x08},
    {kExtendedAbilityByte, 0x10},
    {kExtendedAbilityByte, 0x20},
};
const uint32_t kGeneralOperationAbilityCount = sizeof kGeneralOperationAbilities / sizeof kGeneralOperationAbilities[0];

ScannerProfile GeneralOperationProfile()
{
    ScannerProfile p = DefaultScannerProfile();
    WithGeneralOperation(&p);
    return p;
}

// Bits are added with OR, so abilities already set stay, but the lengths and the inquiry list of
// the profile are overwritten.
void WithGeneralOperation(ScannerProfile *profile)
{
    ScannerProfile &p = *profile;
    for (const AbilityBit &bit : kGeneralOperationAbilities) {
        // kExtendedAbilityByte (0x1006) lies far beyond the 128-byte head, so it can't be mistaken
        // for a head index.
        uint8_t &byte = bit.wByte == kExtendedAbilityByte ? p.ext[6] : p.head[bit.wByte];
        byte = static_cast<uint8_t>(byte | bit.bMask);
    }
    // Lengths: unit (bits 14-15) and a count; 1 and 0 for each pair of tags.
    WriteBE16(p.head + 80, 0x4000 | 100);
    WriteBE16(p.head + 82, 0x0000 | 200);
    WriteBE16(p.head + 84, 0x4000 | 1000);
    WriteBE16(p.head + 86, 0xC000 | 50);
    p.bInquiryListCount = 3;
    for (uint32_t i = 0; i < 3; ++i) {
        uint8_t *entry = p.bInquiryList + kInquiryListEntrySize * i;
        entry[0] = static_cast<uint8_t>(0x10 + i);
        entry[1] = static_cast<uint8_t>(0x20 + i);
        // For i = 1 the entry is 0x11, 0x21, then 0x02010203 as 02 01 02 03, so each byte's place
        // shows when it is read back.
        WriteBE32(entry + 2, 0x01000000u * (i + 1) + 0x10203u);
    }
}

// Not an exact undo of WithGeneralOperation: a listed bit the profile had set before is cleared
// too.
void WithoutGeneralOperation(ScannerProfile *profile)
{
    for (const AbilityBit &bit : kGeneralOperationAbilities) {
        uint8_t &byte = bit.wByte == kExtendedAbilityByte ? profile->ext[6] : profile->head[bit.wByte];
        byte = static_cast<uint8_t>(byte & ~bit.bMask);
    }
}

void PatchInquiry(ScannerProfile *profile, uint16_t offset, uint8_t value)
{
    // A patch that doesn't fit is dropped silently, so the stored ones stay within the array and
    // the record.
    if (profile->bPatchCount >= kMaxProfilePatches || offset >= kInquiryRecordSize) return;
    profile->patches[profile->bPatchCount++] = {offset, value};
}

// Uses two patch slots, high byte first.
void PatchInquiryBE16(ScannerProfile *profile, uint16_t offset, uint16_t value)
{
    PatchInquiry(profile, offset, static_cast<uint8_t>(value >> 8));
    PatchInquiry(profile, static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(value));
}

// The record must have room for kInquiryRecordSize bytes. Whatever is not laid out or patched
// stays 0.
void BuildInquiryRecord(const ScannerProfile &p, uint8_t *record)
{
    std::memset(record, 0, kInquiryRecordSize);
    std::memcpy(record, p.head, kInquiryHeadSize);
    record[0] = record[1] = 0;

    Layout layout(record);
    // The order of these calls decides the offsets. For the default profile the vendor is at 128,
    // the model at 128 + 6 = 134, the revision at 134 + 21 = 155, the resolution pairs at 160 and
    // the extended table at 189.
    WriteBE16(record + 8, layout.Text(p.szVendor, sizeof p.szVendor));
    WriteBE16(record + 10, layout.Text(p.szModel, sizeof p.szModel));
    WriteBE16(record + 12, layout.Text(p.szRevision, sizeof p.szRevision));
    // Without pairs the offset bytes keep what the profile's head holds; the same goes for the
    // lists below.
    if (p.bResolutionPairCount != 0) WriteBE16(record + 64, layout.Pairs(p.bResolutionPairCount, p.resolutionPairs));
    if (p.bHalftoneCount != 0) WriteBE16(record + 66, layout.Counted(p.bHalftoneCount, p.bHalftones, 8));
    if (p.bSecondListCount != 0) WriteBE16(record + 68, layout.Counted(p.bSecondListCount, p.bSecondList, 8));
    if (p.bInquiryListCount != 0)
        WriteBE16(record + 48,
                  layout.Entries(p.bInquiryListCount, p.bInquiryList, kInquiryListEntrySize, kMaxInquiryListEntries));
    uint8_t ext[kExtendedTableSize];
    // A copy, because the profile is const and the table needs the offset of the flatbed pairs.
    // They are laid out first, so that the offset is known when the table is written.
    std::memcpy(ext, p.ext, sizeof ext);
    if (p.bFlatbedPairCount != 0) WriteBE16(ext + 4, layout.Pairs(p.bFlatbedPairCount, p.flatbedPairs));
    // Tested before the patches apply: patching byte 125 changes the bit the host sees, not
    // whether the table is laid out.
    if ((record[125] & 0x80) != 0) WriteBE16(record + 126, layout.Bytes(ext, sizeof ext));

    // Both limits are checked again because a profile's fields can be filled without PatchInquiry.
    // When two patches name one offset, the later wins.
    for (uint8_t i = 0; i < p.bPatchCount && i < kMaxProfilePatches; ++i)
        if (p.patches[i].wOffset < kInquiryRecordSize) record[p.patches[i].wOffset] = p.patches[i].bValue;
}

}  // namespace kqsim
