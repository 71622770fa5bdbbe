// The device's version-2 inquiry record and its 8-byte extension, as the
// model object keeps them: big-endian as read, parsed by byte offset. Lists
// inside the record are found through offsets the device gives; they are
// read only when they lie wholly inside the part of the record the device
// actually sent.
#pragma once

#include <cstdint>

inline constexpr uint32_t kInquirySize = 1157;
inline constexpr uint32_t kInquiryExtensionSize = 8;
inline constexpr uint8_t kInquiryVersion = 2;

struct KQ_InquiryData_UNION {
    uint8_t bytes[kInquirySize];
};
struct KQ_InquiryData_VER2_EAT {
    uint8_t bytes[kInquiryExtensionSize];
};
static_assert(sizeof(KQ_InquiryData_UNION) == 1157);
static_assert(sizeof(KQ_InquiryData_VER2_EAT) == 8);

// Byte offsets in the inquiry record read by the model code.
namespace inquiry {
inline constexpr uint32_t kVersion = 2;                 // u8, only 2 is accepted
inline constexpr uint32_t kLength = 3;                  // BE16, bytes in the record
inline constexpr uint32_t kBaseResolution = 16;         // 16 bits
inline constexpr uint32_t kFullScanWidth = 24;          // BE24, pixels at 300 dpi
inline constexpr uint32_t kCompressionAbilities = 51;   // bit 0: gray as JPEG
inline constexpr uint32_t kColorAbilities = 52;         // bit 4: colour as JPEG
inline constexpr uint32_t kInquiryList = 48;            // BE16 offset of a counted list of 6-byte entries
inline constexpr uint32_t kInquiryListEntrySize = 6;    // each ends in a BE32
inline constexpr uint32_t kScanSources = 54;            // BE16; 0x80 flatbed, 0x40 0x20 0x10 others
inline constexpr uint32_t kMaxXResolution = 58;         // BE16
inline constexpr uint32_t kMaxYResolutionSheet = 60;    // BE16, scans that are not flatbed
inline constexpr uint32_t kMaxYResolutionFlatbed = 62;  // BE16
inline constexpr uint32_t kSheetResolutionList = 64;    // BE16 offset of the pair list, 0 none
inline constexpr uint32_t kHalftoneList = 66;           // BE16 offset of the halftone list
// Pixel boundaries by mode.
inline constexpr uint32_t kPixelBoundaryLineart = 70;  // lineart and dynamic lineart
inline constexpr uint32_t kPixelBoundaryGray8 = 71;
inline constexpr uint32_t kPixelBoundaryColor = 72;
inline constexpr uint32_t kPixelBoundaryHalftone = 73;
inline constexpr uint32_t kPixelBoundaryErrorDiffusion = 74;
inline constexpr uint32_t kPixelBoundaryGray4 = 75;
inline constexpr uint32_t kResolutionAbilities = 88;  // bit 2: X and Y resolutions may differ
inline constexpr uint32_t kNvmAbilities = 89;         // the NVM services below
inline constexpr uint8_t kNvmWholeRead = 0x10;
inline constexpr uint8_t kNvmItemRead = 0x08;
inline constexpr uint8_t kNvmWholeWrite = 0x04;
inline constexpr uint8_t kNvmItemWrite = 0x02;
// Four BE16 lengths at 80, 82, 84 and 86: bits 14-15 a unit, bits 0-13 a
// count; 0x01 of kLengthAbilities covers the first two, 0x02 the others.
inline constexpr uint32_t kLengthValues = 80;
inline constexpr uint32_t kLengthAbilities = 91;
inline constexpr uint32_t kPaperHandling = 92;  // bit 4: can catch the paper after ejecting
inline constexpr uint32_t kYccAbilities = 93;   // 0x40 YCC 4:2:2, 0x80 YCC 4:2:0
inline constexpr uint32_t kMinResolution = 94;  // BE16
// Line boundaries by mode.
inline constexpr uint32_t kLineBoundaryLineart = 112;  // lineart and dynamic lineart
inline constexpr uint32_t kLineBoundaryGray8 = 113;
inline constexpr uint32_t kLineBoundaryColor = 114;
inline constexpr uint32_t kLineBoundaryHalftone = 115;
inline constexpr uint32_t kLineBoundaryErrorDiffusion = 116;
inline constexpr uint32_t kLineBoundaryGray4 = 117;
inline constexpr uint32_t kLineBoundaryJpegGray = 118;
inline constexpr uint32_t kLineBoundaryJpegColor = 119;
// Bits 0-1: the form of the device's JPEG strips; 1 when the strips need no
// JFIF header of the driver's before they are decoded or handed over.
inline constexpr uint32_t kJpegStripForm = 96;
// Bits 4-7: tagged settings of the general operation (bits 0-1 are the
// JPEG strip form above); bit 6 also gives a new NVM record its power-off time.
inline constexpr uint32_t kSettingAbilities = 96;
inline constexpr uint32_t kServiceAbilities = 97;  // kImprinterFitted and other services
inline constexpr uint8_t kImprinterFitted = 0x04;
// Bits 0-3: further device services (bits 4-7 are the gamma entry width).
inline constexpr uint32_t kDeviceServices = 120;
inline constexpr uint32_t kGammaEntryWidth = 120;    // bits 4-7: 1 when entries are 16 bits
inline constexpr uint32_t kExtendedAbilities = 125;  // kHasExtension, kTakesHostClock
inline constexpr uint8_t kHasExtension = 0x80;       // the 8-byte extension is read
inline constexpr uint8_t kTakesHostClock = 0x04;     // the host's date and time are sent at open
inline constexpr uint8_t kBulkButtonStatus = 0x20;   // buttons are read as data type 0xA1, not interrupts

// In the extension: BE16 offset, in the inquiry record, of the pair list for
// flatbed scans (0 none).
inline constexpr uint32_t kExtFlatbedResolutionList = 4;
// In the extension: bits of further services (general operation tags).
inline constexpr uint32_t kExtServiceAbilities = 6;
// In the extension: the internal storage (kStorage) and which of its six
// functions the device serves (reads and sends of data types 0xD6 to 0xD8).
inline constexpr uint32_t kExtInternalStorage = 7;
inline constexpr uint8_t kStorage = 0x01;
inline constexpr uint8_t kStorageFunction1 = 0x02;       // read 0xD6: the listing
inline constexpr uint8_t kStorageFunction2 = 0x04;       // read 0xD7: a size
inline constexpr uint8_t kStorageFunctions3And6 = 0x08;  // read and send 0xD8: data
inline constexpr uint8_t kStorageFunction4 = 0x10;       // send 0xD6
inline constexpr uint8_t kStorageFunction5 = 0x20;       // send 0xD7

// A resolution-pair list is a count byte and that many (BE16 x, BE16 y)
// pairs; a halftone list is a count byte and that many pattern numbers.
inline constexpr uint32_t kResolutionPairSize = 4;
inline constexpr uint32_t kHalftoneEntrySize = 1;
}  // namespace inquiry

// A counted list inside the inquiry record.
struct InquiryList {
    const uint8_t *items = nullptr;  // first item, after the count byte
    uint32_t count = 0;
};

// The stored inquiry record: the bytes the device sent (at most 1157), zero
// beyond them.
class InquiryRecord {
public:
    InquiryRecord() { Clear(); }

    void Clear();
    // Stores min(length field, 1157) bytes of `data`, which holds 1157 bytes;
    // false, storing nothing, when the record version is not 2.
    bool Store(const uint8_t *data);

    const KQ_InquiryData_UNION &Data() const { return data_; }
    uint32_t StoredLength() const { return storedLength_; }

    // Fixed fields. Offsets are those of `inquiry`; beyond the stored part
    // the record reads as zero.
    uint8_t Byte(uint32_t offset) const { return offset < kInquirySize ? data_.bytes[offset] : 0; }
    uint16_t BE16(uint32_t offset) const;
    uint32_t BE24(uint32_t offset) const;

    // The list whose record offset is `offset` (0 means none), with items of
    // `itemSize` bytes. False when there is none or when the count byte or
    // any item lies beyond the stored part of the record.
    bool ListAt(uint32_t offset, uint32_t itemSize, InquiryList *list) const;

private:
    KQ_InquiryData_UNION data_;
    uint32_t storedLength_ = 0;
};
