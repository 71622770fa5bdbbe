// Taking the application's imprinter settings and building the data blocks
// they send.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "driver/core/log/dbg.h"
#include "driver/core/test_seams.h"
#include "driver/io/CImprinter.h"
#include "driver/io/ImprinterRecords.h"

#define KQ_ASSERT_IMPRINTER(record, field, offset)                                                                     \
    static_assert(offsetof(record, field) == (offset), #record "." #field " moved")
// The application fills this structure, so its size and offsets are a binary contract: a moved
// member stops the build instead of making the driver read the wrong bytes. The ten glyph codes
// from 8 and ten sizes from 18 lead to 28, and the multi-page size at 63 fills the bytes up to 67
// without padding.
static_assert(sizeof(ImprinterParameter) == 96);
KQ_ASSERT_IMPRINTER(ImprinterParameter, EnableCounter, 4);
KQ_ASSERT_IMPRINTER(ImprinterParameter, CounterGlyphCode, 8);
KQ_ASSERT_IMPRINTER(ImprinterParameter, CounterGlyphSize, 18);
KQ_ASSERT_IMPRINTER(ImprinterParameter, dwCounterStartValue, 28);
KQ_ASSERT_IMPRINTER(ImprinterParameter, dwPrintImageSize, 40);
KQ_ASSERT_IMPRINTER(ImprinterParameter, DateTimeType, 44);
KQ_ASSERT_IMPRINTER(ImprinterParameter, DateTimeGlyphCode, 46);
KQ_ASSERT_IMPRINTER(ImprinterParameter, DateTimeGlyphSize, 52);
KQ_ASSERT_IMPRINTER(ImprinterParameter, dwDateTimeYPosition, 58);
KQ_ASSERT_IMPRINTER(ImprinterParameter, EnableMultiPagesSetting, 62);
KQ_ASSERT_IMPRINTER(ImprinterParameter, dwMultiPagesSettingSize, 63);
KQ_ASSERT_IMPRINTER(ImprinterParameter, CounterControl, 67);
static_assert(sizeof(IMPRINTERABILITY_UNION) == 121);
KQ_ASSERT_IMPRINTER(IMPRINTERABILITY_UNION, bStatusA, 5);
KQ_ASSERT_IMPRINTER(IMPRINTERABILITY_UNION, bStatusB, 13);
KQ_ASSERT_IMPRINTER(IMPRINTERABILITY_UNION, bStatusC, 37);
KQ_ASSERT_IMPRINTER(IMPRINTERABILITY_UNION, dwInformation, 45);
#undef KQ_ASSERT_IMPRINTER

namespace {

// Also bounds the masks below, where type 6 is in every one. A mask of 8 bits has room for types
// up to 7.
constexpr uint8_t kMaxDateTimeType = 6;

// The date-time types that contain each date-time element a multi-page
// setting may name (bit t for type t); elements above 5 go with any type.
constexpr uint8_t kTypesOfElement[] = {
    (1 << 1) | (1 << 3) | (1 << 4) | (1 << 6),
    (1 << 2) | (1 << 3) | (1 << 5) | (1 << 6),
    (1 << 3) | (1 << 6),
    (1 << 4) | (1 << 6),
    (1 << 5) | (1 << 6),
    (1 << 6),
};

// Adds in 32 bits, as ten sizes of 255 give 2550, far beyond a byte.
template <size_t N>
uint32_t SumOf(const uint8_t (&sizes)[N])
{
    uint32_t sum = 0;
    for (uint8_t s : sizes) sum += s;
    return sum;
}

void LogParameter(const ImprinterParameter &p)
{
    // Skips the whole listing, loops included, when level 1 is off.
    if (!DbgLevelOn(1)) return;
    DbgPrintf(1, " ImprinterParameter.EnableCounter = %d", p.EnableCounter);
    DbgPrintf(1, " ImprinterParameter.EnablePrintImage = %d", p.EnablePrintImage);
    DbgPrintf(1, " ImprinterParameter.CounterLength = %d", p.CounterLength);
    DbgPrintf(1, " ImprinterParameter.DigitNumberDirection = %d", p.DigitNumberDirection);
    for (int i = 0; i < 10; ++i)
        DbgPrintf(1, " ImprinterParameter.CounterGlyph[%d] = %d , %d", i, p.CounterGlyphCode[i], p.CounterGlyphSize[i]);
    DbgPrintf(1, " ImprinterParameter.dwCounterStartValue = %d", static_cast<int>(p.dwCounterStartValue));
    DbgPrintf(1, " ImprinterParameter.dwCounterYPosition = %d", static_cast<int>(p.dwCounterYPosition));
    DbgPrintf(1, " ImprinterParameter.dwPrintImageYPosition = %d", static_cast<int>(p.dwPrintImageYPosition));
    DbgPrintf(1, " ImprinterParameter.dwPrintImageSize = %d", static_cast<int>(p.dwPrintImageSize));
    DbgPrintf(1, " ImprinterParameter.DateTimeType = %d", p.DateTimeType);
    DbgPrintf(1, " ImprinterParameter.DateTimeSeparateSymbolDirection = %d", p.DateTimeSeparateSymbolDirection);
    for (int i = 0; i < 6; ++i)
        DbgPrintf(1, " ImprinterParameter.DateTimeGlyph[%d] = %d , %d", i, p.DateTimeGlyphCode[i],
                  p.DateTimeGlyphSize[i]);
    DbgPrintf(1, " ImprinterParameter.dwDateTimeYPosition = %d", static_cast<int>(p.dwDateTimeYPosition));
    DbgPrintf(1, " ImprinterParameter.EnableMultiPagesSetting = %d", p.EnableMultiPagesSetting);
    DbgPrintf(1, " ImprinterParameter.dwMultiPagesSettingSize = %d", static_cast<int>(p.dwMultiPagesSettingSize));
    DbgPrintf(1, " ImprinterParameter.CounterControl = 0x%02x", p.CounterControl);
}

// Types 1 to 6 print the date and time; any other type prints none.
bool PrintsDateTime(const ImprinterParameter &p) { return p.DateTimeType >= 1 && p.DateTimeType <= kMaxDateTimeType; }

// Whether one multi-page setting byte uses only enabled parts. Its date-time
// element (bits 4-7) counts only when the byte prints the date and time.
bool SettingFits(uint8_t setting, const ImprinterParameter &p)
{
    // Tested against the application's structure, not the object's flags. A byte of 0 uses no part
    // and fits any settings.
    if ((setting & 0x01) && !p.EnablePrintImage) return false;
    if ((setting & 0x02) && !p.EnableCounter) return false;
    if (!(setting & 0x08)) return true;
    // Must come before the shift below: it limits the type to 1 to 6, while a large type would
    // shift by more than the width of the number.
    if (!PrintsDateTime(p)) return false;
    const uint32_t element = setting >> 4;
    // Setting 0x28 names element 2, whose mask 0x48 holds types 3 and 6: type 3 gives 0x48 & 0x08,
    // which is not 0, and fits, while type 4 gives 0x48 & 0x10 = 0 and is refused. Setting 0x68
    // names element 6, past the table, and fits.
    return element >= sizeof kTypesOfElement || (kTypesOfElement[element] & (1u << p.DateTimeType)) != 0;
}

// Makes a block of `head` + `payload` bytes whose payload is `data`.
// -2005 when the total does not fit the u32 length field or the data is
// missing, -2006 when it cannot be allocated.
long MakeBlock(CImprinter::DataBlock *block, uint32_t head, uint64_t payload, const uint8_t *data)
{
    // Added in 64 bits so that the limit test works: a head of 7 and a payload of 0xFFFFFFFF give
    // 0x100000006, which 32 bits would wrap to 6.
    const uint64_t total = uint64_t{head} + payload;
    if (total > UINT32_MAX || (payload != 0 && data == nullptr)) return KQ_ERR_PARAMETER;
    // Lets a test provoke the out-of-memory path, with the same result as a real failure.
    if (kq::seams::NextAllocationFails()) return KQ_ERR_NO_MEMORY;
    // The trailing () zeroes the block, and MakeFontBlock relies on that for the byte it does not
    // write. The nothrow form gives null instead of an exception, so the failure can be returned
    // as a code.
    block->pData.reset(new (std::nothrow) uint8_t[total]());
    if (block->pData == nullptr) return KQ_ERR_NO_MEMORY;
    block->dwSize = static_cast<uint32_t>(total);
    WriteImprinterBlockHead(block->pData.get(), block->dwSize);
    // With no payload `data` may be null, and the block is then just its head.
    if (payload != 0) std::memcpy(block->pData.get() + head, data, payload);
    return 0;
}

// A font block: the head, the direction byte, a 0, the (glyph code, glyph
// size) pairs, then the font data of 2 x (sum of the sizes) bytes.
template <size_t N>
long MakeFontBlock(CImprinter::DataBlock *block, uint8_t direction, const uint8_t (&codes)[N],
                   const uint8_t (&sizes)[N], const uint8_t *font)
{
    // Gives 29 bytes for the ten counter glyphs and 21 for the six date-time glyphs. Ten glyphs of
    // size 16 add 2 x 160 = 320 font bytes, 349 in all. The font comes without a length, so the
    // caller must supply at least 2 x the sum of the sizes.
    const uint32_t head = kImprinterBlockHead + 2 + 2 * N;
    if (long code = MakeBlock(block, head, 2ull * SumOf(sizes), font)) return code;
    uint8_t *b = block->pData.get();
    // Byte 8 keeps the 0 from the allocation.
    b[7] = direction;
    for (size_t i = 0; i < N; ++i) {
        // For ten glyphs the last pair lands in bytes 27 and 28, directly before the font data at
        // 29.
        b[9 + 2 * i] = codes[i];
        b[10 + 2 * i] = sizes[i];
    }
    return 0;
}

}  // namespace

long CImprinter::TakeParameter(const ImprinterParameter &p, const uint8_t *counterFont, const uint8_t *printImage,
                               const uint8_t *dateTimeFont, const uint8_t *multiPages)
{
    // Clearing first means that a part left off in the new settings has no block or flag from the
    // old ones.
    ClearSettings();
    LogParameter(p);
    long code = 0;
    // The counter has no block of its own. Its glyphs go into the shared block built further down,
    // once it is known whether the date-time needs them too.
    if (p.EnableCounter) {
        blEnablePrinting = blEnableCounter = 1;
        dwCounterStartValue = p.dwCounterStartValue;
        dwCounterLength = p.CounterLength;
        dwCounterYPosition = p.dwCounterYPosition;
        bCounterControl = p.CounterControl;
    }
    if (code == 0 && p.EnablePrintImage) {
        blEnablePrinting = blEnablePrintImage = 1;
        dwPrintImageYPosition = p.dwPrintImageYPosition;
        // An image size of 0 is accepted and gives a block of 7 bytes that is still sent.
        code = MakeBlock(&PrintImageBlock, kImprinterBlockHead, p.dwPrintImageSize, printImage);
    }
    if (code == 0 && PrintsDateTime(p)) {
        blEnablePrinting = blEnableDateTime = 1;
        // Stored from 0 because the mode byte carries it that way in bits 4-7: type 3 becomes 2.
        bDateTimeType = static_cast<uint8_t>(p.DateTimeType - 1);
        dwDateTimeYPosition = p.dwDateTimeYPosition;
        // A missing date-time font is no error, unlike a missing counter font whose glyph sizes
        // are not all 0.
        if (dateTimeFont != nullptr)
            code = MakeFontBlock(&DateTimeBlock, p.DateTimeSeparateSymbolDirection, p.DateTimeGlyphCode,
                                 p.DateTimeGlyphSize, dateTimeFont);
    }
    // Date and time alone also need this block, so the counter font and its glyphs matter even
    // with the counter off.
    if (code == 0 && (blEnableCounter || blEnableDateTime))
        code = MakeFontBlock(&GlyphBlock, p.DigitNumberDirection, p.CounterGlyphCode, p.CounterGlyphSize, counterFont);
    // Multi-page settings do not switch printing on by themselves. With every part off,
    // InternalSetImprinterParameter still sends mode 0.
    if (code == 0 && p.EnableMultiPagesSetting) {
        blMultiPage = 1;
        code = MakeBlock(&MultiPageBlock, kImprinterBlockHead, p.dwMultiPagesSettingSize, multiPages);
        // Runs only after MakeBlock succeeded, which proves that `multiPages` is not null when
        // there are bytes to check. The first byte that does not fit ends the loop through `code`.
        for (uint32_t i = 0; code == 0 && i < p.dwMultiPagesSettingSize; ++i) {
            if (SettingFits(multiPages[i], p)) continue;
            DbgPrintf(1, "The datetime setting is out of the scope of the SetImprinterParameter defined.");
            code = KQ_ERR_PARAMETER;
        }
    }
    // The steps above set flags before their blocks exist, so any failure has to wipe everything,
    // or a later send would use half-taken settings.
    if (code != 0) {
        ClearSettings();
        return code;
    }
    // Reached only on success, and stays 0 when no part prints.
    blArmed = blEnablePrinting;
    return 0;
}
