/*
 * Converts NVM records between the device's byte order and the host's and logs them, all driven by
 * one table that gives each field's place in both layouts. The conversion and the log walk that
 * table, and Place decides for each row whether the field exists in the given kind and fits in the
 * bytes at hand. A short read is therefore handled field by field, with no partial values. Place
 * takes any kind but 1 as kind 2, so callers must pass 1 or 2.
 */
#include "driver/core/device/nvm_record.h"

#include <cstddef>
#include <cstring>

#include "driver/core/KQDrvByteOrder.h"
#include "driver/core/log/dbg.h"
#include "kqdriver.h"

namespace {

using T = NvmFieldType;

}  // namespace

// The application's records and the driver's layout table name the same
// places.
static_assert(sizeof(NVMDATA_VER100) == kNvmKind1Size);
static_assert(sizeof(NVMDATA_VER200) == kNvmKind2Size);
// The union has the size of the kind 2 record, the larger of the two, so it has room for the bytes
// of either kind.
static_assert(sizeof(NVMDATA_UNION) == kNvmKind2Size);
static_assert(offsetof(NVMDATA_VER100, LeadingEdgeFletbed) == nvm::At(nvm::kEdgeAdjustments, 1));
static_assert(offsetof(NVMDATA_VER200, LeadingEdgeFletbed) == nvm::At(nvm::kEdgeAdjustments, 2));
static_assert(offsetof(NVMDATA_VER100, BornMonth) == nvm::At(nvm::kDates, 1));
// The year is the last of six u16 values, ten bytes into the dates: At(32, 2) is 33, and 33 + 10
// gives 43, the offset in the table below.
static_assert(offsetof(NVMDATA_VER200, FirstScanYear) == nvm::At(nvm::kDates, 2) + 10);
static_assert(offsetof(NVMDATA_VER200, CCDType) == nvm::At(nvm::kCCDType, 2));
static_assert(offsetof(NVMDATA_VER200, SN) == nvm::At(nvm::kSN, 2));
static_assert(offsetof(NVMDATA_VER200, PowerSavingTime) == nvm::At(nvm::kPowerSavingTime, 2));
static_assert(offsetof(NVMDATA_VER100, FunctionIndex) == nvm::At(nvm::kFunctionIndex, 1));
static_assert(offsetof(NVMDATA_VER200, PowerOffTime) == nvm::At(nvm::kPowerOffTime, 2));
// The nvm namespace has no constant for these two fields, so they are checked against the table's
// offsets as plain numbers.
static_assert(offsetof(NVMDATA_VER100, PowerOnTime) == 128);
static_assert(offsetof(NVMDATA_VER200, CleanCounter) == 168);

// Each row gives offset and type for kind 1, then for kind 2, then the text length. Size grows
// from one byte to two, so PadScanCount moves from 4 to 5 and later fields follow. The kind 1 rows
// cover all 132 bytes, while those of kind 2 end at byte 172, and what lies beyond is neither
// swapped nor logged. Row order is also log order.
const NvmField kNvmFields[] = {
    {"CtrlID", 0, T::U16, 0, T::U16, 0},
    {"Version", 2, T::U8, 2, T::U8, 0},
    {"Size", 3, T::U8, 3, T::U16, 0},
    {"PadScanCount", 4, T::U32, 5, T::U32, 0},
    {"ADFSingleModeScanCount", 8, T::U32, 9, T::U32, 0},
    {"ADFDuplexModeScanCount", 12, T::U32, 13, T::U32, 0},
    {"FlatbedScanCount", 16, T::U32, 17, T::U32, 0},
    {"LeadingEdgeFletbed", 20, T::U16, 21, T::U16, 0},
    {"SideEdgeFletbed", 22, T::U16, 23, T::U16, 0},
    {"LeadingEgdeADFFrontPage", 24, T::U16, 25, T::U16, 0},
    {"SideEdgeADFFrontPage", 26, T::U16, 27, T::U16, 0},
    {"LeadingEdgeADFRearPage", 28, T::U16, 29, T::U16, 0},
    {"SideEdgeADFRearPage", 30, T::U16, 31, T::U16, 0},
    {"BornMonth", 32, T::U16, 33, T::U16, 0},
    {"BornDay", 34, T::U16, 35, T::U16, 0},
    {"BornYear", 36, T::U16, 37, T::U16, 0},
    {"FirstScanMonth", 38, T::U16, 39, T::U16, 0},
    {"FirstScanDay", 40, T::U16, 41, T::U16, 0},
    {"FirstScanYear", 42, T::U16, 43, T::U16, 0},
    {"VerticalMagnification", 44, T::U16, 45, T::U16, 0},
    {"HorizontalMagnification", 46, T::U16, 47, T::U16, 0},
    {"CCDType", 48, T::U8, 49, T::U8, 0},
    {"ScanSpeed", 49, T::U8, 50, T::U8, 0},
    {"SN", 50, T::Text, 51, T::Text, 24},
    {"PowerSavingTime", 74, T::U16, 75, T::U16, 0},
    {nullptr, 76, T::U8, 77, T::U8, 0},
    {"RollerCount", 77, T::U32, 78, T::U32, 0},
    {"MultifeedCount", 81, T::U32, 82, T::U32, 0},
    {"JamCount", 85, T::U32, 86, T::U32, 0},
    {nullptr, 89, T::U8, 90, T::U8, 0},
    {"IdentifyInfo", 90, T::Text, 91, T::Text, 16},
    {"FormalName", 106, T::Text, 107, T::Text, 16},
    {nullptr, 122, T::U8, 123, T::U8, 0},
    {"PreFeed", 123, T::U8, 124, T::U8, 0},
    {"PreFeedTime", 124, T::U8, 125, T::U8, 0},
    {"FunctionIndex", 125, T::U8, 126, T::U8, 0},
    {"PowerOffTime", 126, T::U16, 127, T::U16, 0},
    {"PowerOnTime", 128, T::U32, 129, T::U32, 0},
    {"ReverseRollerCount", 0, T::None, 133, T::U32, 0},
    {"PickupRollerCount", 0, T::None, 137, T::U32, 0},
    {"PadLife", 0, T::None, 141, T::U32, 0},
    {"ReverseRollerLife", 0, T::None, 145, T::U32, 0},
    {"PickupRollerLife", 0, T::None, 149, T::U32, 0},
    {"ERPSettingTime", 0, T::None, 153, T::U16, 0},
    {"ADFRollerLife", 0, T::None, 155, T::U32, 0},
    {"FrictionRollerCount", 0, T::None, 159, T::U32, 0},
    {"FrictionRollerLife", 0, T::None, 163, T::U32, 0},
    {"LowInkCartridgeWarning", 0, T::None, 167, T::U8, 0},
    {"CleanCounter", 0, T::None, 168, T::U32, 0},
};
// The header declares the array without a bound, so code that includes only the header needs this
// count to walk it.
const unsigned kNvmFieldCount = sizeof kNvmFields / sizeof kNvmFields[0];

namespace {

uint32_t WidthOf(NvmFieldType type, uint8_t textLength)
{
    switch (type) {
    case T::U8: return 1;
    case T::U16: return 2;
    case T::U32: return 4;
    case T::Text: return textLength;
    // Width 0 for None is what makes Place refuse a field that the layout lacks, whatever offset
    // its row holds.
    default: return 0;
    }
}

// The field's place in the kind's layout; false when it has none there or
// does not lie wholly within `size` bytes.
bool Place(const NvmField &field, uint8_t kind, uint32_t size, uint32_t *offset, NvmFieldType *type)
{
    *offset = kind == 1 ? field.offset1 : field.offset2;
    *type = kind == 1 ? field.type1 : field.type2;
    // The field must fit whole: PowerOnTime of kind 1 ends at 128 + 4 = 132 and passes with size
    // 132, but with size 130 it is left out.
    uint32_t width = WidthOf(*type, field.textLength);
    return width != 0 && *offset + width <= size;
}

uint32_t HostValue(const uint8_t *at, NvmFieldType type)
{
    // Fields may start at odd offsets, so wider values are copied out with memcpy instead of being
    // read through a cast pointer.
    if (type == T::U8) return at[0];
    if (type == T::U16) {
        uint16_t v;
        std::memcpy(&v, at, sizeof v);
        return v;
    }
    // Whatever is not U8 or U16 is read as four bytes, so Text must not come here; LogNvmRecord
    // branches off texts first.
    uint32_t v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

// Turns every multi-byte field of the layout within `size` bytes around
// (a byte swap is its own inverse).
void SwapFields(uint8_t *record, uint32_t size, uint8_t kind)
{
    for (const NvmField &field : kNvmFields) {
        uint32_t offset;
        NvmFieldType type;
        if (!Place(field, kind, size, &offset, &type)) continue;
        uint8_t *at = record + offset;
        if (type == T::U16) {
            // On a little-endian host the bytes 01 2C read as 300 and are stored as 2C 01; a
            // second pass restores 01 2C. One routine thus serves both directions, but converting
            // a record twice by mistake undoes the work.
            uint16_t v = ReadBE16(at);
            std::memcpy(at, &v, sizeof v);
        } else if (type == T::U32) {
            uint32_t v = ReadBE32(at);
            std::memcpy(at, &v, sizeof v);
        }
    }
}

}  // namespace

void NvmRecordToHost(uint8_t *record, uint32_t size, uint8_t kind)
{
    SwapFields(record, size, kind);
    // Version is a single byte that the swap leaves alone, so it is set here: kind 2 gives 200,
    // which still fits. A read of fewer than three bytes does not contain it.
    if (kNvmVersionOffset < size) record[kNvmVersionOffset] = static_cast<uint8_t>(kind * 100);
}

void NvmRecordToDevice(uint8_t *record, uint32_t size, uint8_t kind) { SwapFields(record, size, kind); }

void LogNvmRecord(const uint8_t *record, uint32_t size, uint8_t kind)
{
    if (!DbgLevelOn(1)) return;
    for (const NvmField &field : kNvmFields) {
        uint32_t offset;
        NvmFieldType type;
        if (!Place(field, kind, size, &offset, &type)) continue;
        const uint8_t *at = record + offset;
        if (type == T::Text) {
            const char *text = reinterpret_cast<const char *>(at);
            // A text may fill its field with no terminator, so its length is bounded by the field
            // and passed as the precision.
            DbgPrintf(1, "NVMData.%s = %.*s", field.name, static_cast<int>(strnlen(text, field.textLength)), text);
        } else if (field.name == nullptr) {
            DbgPrintf(1, "NVMData.byte%u = %i", offset, static_cast<int>(HostValue(at, type)));
        } else {
            DbgPrintf(1, "NVMData.%s = %i", field.name, static_cast<int>(HostValue(at, type)));
        }
    }
}
