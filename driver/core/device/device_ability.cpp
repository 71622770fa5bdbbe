/*
 * Turns a scanner's inquiry data into the 242-byte ability record, either in a new block or over a
 * record passed in. Inquiry2ToScannerDeviceAbility200 saves the text pointers, zeroes the record,
 * lets FillNumbers write the numeric fields and PlaceTexts the five texts, then puts the pointers
 * back. New records and texts are blocks of pMemManager, which must exist before the first call.
 * DeleteDeviceAbilityDataBuffer releases them and knows a record by its Version. Text positions
 * and lengths sent by the device are bounded by StoredLength before bytes are copied.
 */
#include "driver/core/device/device_ability.h"

#include <strings.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "driver/core/CLLDMemoryManager.h"
#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/core/device/ability_words.h"
#include "driver/core/driver_state.h"
#include "driver/core/log/dbg.h"
#include "driver/io/IoObject.h"
#include "driver/models/CScanner.h"
#include "kqdriver.h"

#define KQ_ASSERT_ABILITY(field, offset)                                                                               \
    static_assert(offsetof(SCANNERDEVICEABILITY_VER200, field) == (offset), "ability." #field " moved")
// Some fields sit at unaligned offsets, such as 46 for a 32-bit array, and three text pointers
// fill bytes 4 to 27, so the layout counts on packing and 8-byte pointers. The checks stop the
// build when a listed field moves.
static_assert(sizeof(SCANNERDEVICEABILITY_VER200) == 242);
KQ_ASSERT_ABILITY(pszInquiryText, 4);
KQ_ASSERT_ABILITY(pszInterface, 28);
KQ_ASSERT_ABILITY(pszBus, 36);
KQ_ASSERT_ABILITY(wBaseResolution, 44);
KQ_ASSERT_ABILITY(dwDimension, 46);
KQ_ASSERT_ABILITY(wDimension, 70);
KQ_ASSERT_ABILITY(bListCount, 84);
KQ_ASSERT_ABILITY(dwImageAbilities, 88);
KQ_ASSERT_ABILITY(dwScanSources, 92);
KQ_ASSERT_ABILITY(dwSpecialModes, 96);
KQ_ASSERT_ABILITY(wMaxXResolution, 100);
KQ_ASSERT_ABILITY(wMaxYResolution, 102);
KQ_ASSERT_ABILITY(wMaxYResolutionFlatbed, 104);
KQ_ASSERT_ABILITY(bHalftoneCount, 107);
KQ_ASSERT_ABILITY(bHalftones, 108);
KQ_ASSERT_ABILITY(bSecondListCount, 116);
KQ_ASSERT_ABILITY(bSecondList, 117);
KQ_ASSERT_ABILITY(bPixelBoundary, 125);
KQ_ASSERT_ABILITY(bInquiry76, 131);
KQ_ASSERT_ABILITY(bInquiry77, 132);
KQ_ASSERT_ABILITY(bPixelBoundaryExtra, 133);
KQ_ASSERT_ABILITY(bYCCAbilities, 135);
KQ_ASSERT_ABILITY(wMinResolution, 136);
KQ_ASSERT_ABILITY(bPaddingColours, 138);
KQ_ASSERT_ABILITY(bInquiry97Bit4, 147);
KQ_ASSERT_ABILITY(dwAbility, 158);
KQ_ASSERT_ABILITY(wInquiry121, 178);
KQ_ASSERT_ABILITY(wInquiry123, 180);
KQ_ASSERT_ABILITY(wMaxXResolutionFlatbed, 182);
KQ_ASSERT_ABILITY(bExtendedByte7, 185);
KQ_ASSERT_ABILITY(Reserved186, 186);
#undef KQ_ASSERT_ABILITY

namespace {

constexpr uint32_t kAbilitySize = sizeof(SCANNERDEVICEABILITY_VER200);
constexpr uint32_t kCountedTextMax = 8;

// A text to be placed: its bytes (not NUL-terminated) and their count.
struct Text {
    // Borrowed, not owned: points into the inquiry data, an IoObject field or a literal, and has
    // to stay valid until Place copies it.
    const char *bytes;
    uint32_t length;
};

// The NUL-terminated text at an inquiry position, bounded by the bytes the
// device sent: a position beyond them is the empty text.
Text InquiryTextAt(const InquiryRecord &inquiry, uint32_t position)
{
    const uint32_t stored = inquiry.StoredLength();
    if (position >= stored) return {"", 0};
    const char *at = reinterpret_cast<const char *>(inquiry.Data().bytes + position);
    return {at, static_cast<uint32_t>(strnlen(at, stored - position))};
}

template <size_t N>
Text FieldText(const char (&field)[N])
{
    return {field, static_cast<uint32_t>(strnlen(field, N))};
}

// Puts the texts into the record's slots.
class TextPlacer {
public:
    explicit TextPlacer(bool refill) : refill_(refill) {}

    // False when a block cannot be allocated.
    bool Place(char *&slot, Text text)
    {
        const uint32_t need = text.length + 1;
        // A refill writes into the block the slot already has, so its address stays the same and
        // longer text is cut: in a block of 4 bytes, "virtual" becomes "vir". A null slot gets a
        // new block even in a refill.
        if (refill_ && slot != nullptr) {
            const uint32_t room = pMemManager->HeldSize(slot);
            // Leaving on 0 also keeps room - 1 in Copy from wrapping round.
            if (room == 0) {
                DbgPrintf(1, "Ability record text block %p is not the driver's; left as it is",
                          static_cast<void *>(slot));
                return true;
            }
            Copy(slot, text, room);
            return true;
        }
        auto *block = static_cast<char *>(pMemManager->NewMem(need));
        if (block == nullptr) return false;
        Copy(block, text, need);
        slot = block;
        return true;
    }

private:
    static void Copy(char *block, Text text, uint32_t room)
    {
        const uint32_t n = std::min(text.length, room - 1);
        std::memcpy(block, text.bytes, n);
        block[n] = '\0';
    }

    bool refill_;
};

// A counted text: the length byte at the inquiry position (at most 8), then
// that many bytes, all within the bytes the device sent.
uint8_t CountedText(const InquiryRecord &inquiry, uint32_t position, uint8_t (&out)[kCountedTextMax])
{
    const uint32_t stored = inquiry.StoredLength();
    if (position >= stored) return 0;
    // Cannot wrap, as position is below stored. Example: with 104 bytes stored, position 100 and a
    // length byte of 8, 3 bytes are available and 3 are copied.
    const uint32_t available = stored - position - 1;
    const uint32_t count = std::min({kCountedTextMax, static_cast<uint32_t>(inquiry.Byte(position)), available});
    std::memcpy(out, inquiry.Data().bytes + position + 1, count);
    return static_cast<uint8_t>(count);
}

// Every field but the texts.
void FillNumbers(SCANNERDEVICEABILITY_VER200 *r, const CScanner &scanner, const KQ_InquiryData_VER2_EAT &ext,
                 bool hasExtension)
{
    // Fields skipped below, such as a list without a position, keep the 0 from the caller's
    // memset, so the record must arrive zeroed.
    const InquiryRecord &q = scanner.Inquiry();
    r->Version = KQ_RECORD_VERSION;
    r->Size = kAbilitySize;
    r->wBaseResolution = q.BE16(16);
    for (uint32_t i = 0; i < 6; ++i) {
        // The 24-bit values take inquiry bytes 18 to 35 and the 16-bit ones bytes 36 to 47.
        r->dwDimension[i] = q.BE24(18 + 3 * i);
        r->wDimension[i] = q.BE16(36 + 2 * i);
    }
    const uint32_t listAt = q.BE16(48);
    r->bListCount = listAt != 0 ? q.Byte(listAt) : 0;
    uint32_t images = q.BE24(51);
    if (scanner.GetFeature(kFeature64_ModelChoosesJpeg)) images &= ~0x11000u;
    r->dwImageAbilities = images;
    r->dwScanSources = q.BE16(54);
    r->dwSpecialModes = q.BE16(56);
    r->wMaxXResolution = q.BE16(58);
    r->wMaxYResolution = q.BE16(60);
    r->wMaxYResolutionFlatbed = q.BE16(62);

    const uint32_t halftoneAt = q.BE16(66);
    if (halftoneAt != 0 || scanner.GetFeature(kFeature30_SoftwareHalftone))
        r->bHalftoneCount = CountedText(q, halftoneAt, r->bHalftones);
    const uint32_t secondAt = q.BE16(68);
    if (secondAt != 0) r->bSecondListCount = CountedText(q, secondAt, r->bSecondList);

    const bool fixedBoundaries = scanner.GetFeature(kFeature28_DevicePixelBoundaries);
    static const uint8_t kFixedBoundaries[6] = {8, 1, 1, 8, 8, 2};
    for (uint32_t i = 0; i < 6; ++i) r->bPixelBoundary[i] = fixedBoundaries ? kFixedBoundaries[i] : q.Byte(70 + i);
    r->bInquiry76 = q.Byte(76);
    r->bInquiry77 = q.Byte(77);
    for (uint32_t i = 0; i < 2; ++i) {
        const uint8_t own = q.Byte(78 + i);
        // The order decides: the fixed case gives 1, then a nonzero byte 78 or 79 wins, and a zero
        // one falls back to byte 71 or 72. Without the feature, 0 in byte 78 and 8 in byte 71 give
        // 8.
        r->bPixelBoundaryExtra[i] = fixedBoundaries ? 1 : own != 0 ? own : q.Byte(71 + i);
    }
    r->bYCCAbilities = q.Byte(93);
    r->wMinResolution = scanner.GetFeature(kFeature66_MinResolution75) ? 75 : q.BE16(94);
    for (uint32_t i = 0; i < 9; ++i) r->bPaddingColours[i] = q.Byte(103 + i);
    r->bInquiry97Bit4 = (q.Byte(97) & 0x10) != 0;

    const AbilityWords words = BuildAbilityWords(q, ext);
    for (uint32_t i = 0; i < 4; ++i) r->dwAbility[i] = words.dwWord[i];
    r->wInquiry121 = q.BE16(121);
    r->wInquiry123 = q.BE16(123);
    // Table bytes 2 and 3 are big-endian: 0x02 and 0x58 give 600.
    r->wMaxXResolutionFlatbed = hasExtension ? static_cast<uint16_t>((ext.bytes[2] << 8) | ext.bytes[3]) : 0;
    r->bExtendedByte7 = ext.bytes[7];
}

// Ignores case and compares no more than the prefix's length, so "USB" matches "usb" and what
// follows is not looked at.
bool StartsWith(const char *text, const char *prefix) { return strncasecmp(text, prefix, std::strlen(prefix)) == 0; }

// The record's five text pointers: its fields are unaligned, so they are
// copied out and back rather than referred to.
enum : uint32_t { kTextInterface = 3, kTextBus = 4, kTextCount = 5 };

void ReadTextSlots(const SCANNERDEVICEABILITY_VER200 *r, char *(&slots)[kTextCount])
{
    for (uint32_t i = 0; i < 3; ++i) slots[i] = r->pszInquiryText[i];
    slots[kTextInterface] = r->pszInterface;
    slots[kTextBus] = r->pszBus;
}

void WriteTextSlots(SCANNERDEVICEABILITY_VER200 *r, char *const (&slots)[kTextCount])
{
    for (uint32_t i = 0; i < 3; ++i) r->pszInquiryText[i] = slots[i];
    r->pszInterface = slots[kTextInterface];
    r->pszBus = slots[kTextBus];
}

bool PlaceTexts(char *(&slots)[kTextCount], const CScanner &scanner, const IoObject &io, bool refill)
{
    TextPlacer placer(refill);
    const InquiryRecord &q = scanner.Inquiry();
    // Inquiry bytes 8, 10 and 12 start the 16-bit positions of the three texts. A failure stops
    // the work, but slots placed so far stay filled for the caller to keep or free.
    for (uint32_t i = 0; i < 3; ++i)
        if (!placer.Place(slots[i], InquiryTextAt(q, q.BE16(8 + 2 * i)))) return false;

    Text interfaceText = FieldText(io.szLinkText);
    Text busText = FieldText(io.szBusText);
    if (scanner.GetFeature(kFeature35_InterfaceStrings) && StartsWith(io.szLinkText, "usb")) {
        interfaceText = busText = {"USB", 3};
    } else if (scanner.GetFeature(kFeature35_InterfaceStrings) && StartsWith(io.szLinkText, "virtual")) {
        interfaceText = {"virtual", 7};
        busText = {"USB", 3};
    }
    return placer.Place(slots[kTextInterface], interfaceText) && placer.Place(slots[kTextBus], busText);
}

}  // namespace

long Inquiry2ToScannerDeviceAbility200(CScannerManagerScannerItem *item, void **ability)
{
    // A null *ability asks for a new record; otherwise the caller's block is reused and must have
    // room for all 242 bytes.
    const bool refill = *ability != nullptr;
    auto *record = static_cast<SCANNERDEVICEABILITY_VER200 *>(refill ? *ability : pMemManager->NewMem(kAbilitySize));
    if (record == nullptr) {
        DbgPrintf(1, "memory allocation failed : %s", "ability record");
        return KQ_ERR_NO_MEMORY;
    }
    char *slots[kTextCount] = {};
    // Read before the memset, which wipes the record's own copies of these pointers; in the other
    // order a refill would lose its text blocks.
    if (refill) ReadTextSlots(record, slots);
    std::memset(static_cast<void *>(record), 0, kAbilitySize);

    const CScanner &scanner = *item->pScanner;
    const bool hasExtension = (scanner.Inquiry().Byte(inquiry::kExtendedAbilities) & inquiry::kHasExtension) != 0;
    // Stays all zero without the flag, which BuildAbilityWords and bExtendedByte7 count on.
    KQ_InquiryData_VER2_EAT ext{};
    if (hasExtension) scanner.GetInquiryDataEAT(&ext);
    FillNumbers(record, scanner, ext, hasExtension);
    const bool placed = PlaceTexts(slots, scanner, *item->pIoObject, refill);
    // Done even after a failure: the cleanup below finds the texts through the record, and a
    // refilled record stays the caller's with its pointers in place. The cleanup also needs the
    // Version that FillNumbers has set by now.
    WriteTextSlots(record, slots);
    if (!placed) {
        DbgPrintf(1, "memory allocation failed : %s", "ability record text");
        if (!refill) DeleteDeviceAbilityDataBuffer(record);
        return KQ_ERR_NO_MEMORY;
    }
    *ability = record;
    return 0;
}

void DeleteDeviceAbilityDataBuffer(void *ability)
{
    if (ability == nullptr || pMemManager == nullptr) return;
    auto *record = static_cast<SCANNERDEVICEABILITY_VER200 *>(ability);
    // A block with another Version is left alone, texts included, since its bytes cannot be read
    // as this layout.
    if (record->Version != KQ_RECORD_VERSION) return;
    char *slots[kTextCount];
    ReadTextSlots(record, slots);
    for (char *text : slots) pMemManager->DeleteMem(text);
    pMemManager->DeleteMem(record);
}
