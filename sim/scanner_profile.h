// What a simulated scanner tells about itself: the version-2 inquiry record
// and its extended ability table, built from a plain profile that tests fill.
//
// The head of the record (bytes 0-127) is held as raw bytes, so every
// ability byte can be set directly (profile.head[98] = 0x40). Texts and
// lists are laid out after the head, and their offsets written into it.
// Patches are applied last, over everything, for records no sound device
// would send (offsets and lengths pointing anywhere).
#pragma once

#include <cstdint>

namespace kqsim {

constexpr uint32_t kInquiryRecordSize = 1157;
constexpr uint32_t kInquiryHeadSize = 128;
constexpr uint32_t kExtendedTableSize = 8;
constexpr uint32_t kMaxResolutionPairs = 16;
constexpr uint32_t kMaxProfilePatches = 32;
constexpr uint32_t kMaxInquiryListEntries = 4;
constexpr uint32_t kInquiryListEntrySize = 6;

struct ResolutionPair {
    uint16_t wHorizontal;
    uint16_t wVertical;
};

struct InquiryPatch {
    uint16_t wOffset;  // below kInquiryRecordSize
    uint8_t bValue;
};

struct ScannerProfile {
    // Bytes 0-127 as sent. Bytes 0-1 become the control id of each inquiry;
    // the builder writes 8-13 (text offsets), 64-69 (list offsets) and
    // 126-127 (extended table offset) for what it lays out.
    uint8_t head[kInquiryHeadSize];

    char szVendor[32];    // offset in bytes 8-9
    char szModel[32];     // offset in bytes 10-11
    char szRevision[32];  // offset in bytes 12-13

    // Resolution pairs for scans that are not flatbed (offset in bytes
    // 64-65) and for flatbed scans (offset in extended table bytes 4-5).
    uint8_t bResolutionPairCount;
    ResolutionPair resolutionPairs[kMaxResolutionPairs];
    uint8_t bFlatbedPairCount;
    ResolutionPair flatbedPairs[kMaxResolutionPairs];

    // Counted lists: a count byte, then up to 8 bytes (offsets in 66-67, 68-69).
    uint8_t bHalftoneCount;
    uint8_t bHalftones[8];
    uint8_t bSecondListCount;
    uint8_t bSecondList[8];

    // A list of 6-byte entries, each ending in a big-endian u32 (offset in
    // bytes 48-49).
    uint8_t bInquiryListCount;
    uint8_t bInquiryList[kMaxInquiryListEntries * kInquiryListEntrySize];

    // Laid out when head[125] has bit 0x80. Bytes 0-1 hold the table's
    // length, low byte first.
    uint8_t ext[kExtendedTableSize];

    uint8_t bPatchCount;
    InquiryPatch patches[kMaxProfilePatches];
};

// A duplex ADF scanner of 75 to 600 dots per inch with an extended table.
ScannerProfile DefaultScannerProfile();
// The default scanner that scans: line art, gray and colour, and gray and
// colour as device JPEG (what the companion program offers and the
// end-to-end tests scan from).
ScannerProfile DocumentScannerProfile();
// The same without the JPEG abilities: every page comes raw.
ScannerProfile RawOnlyScannerProfile();

// Devices that scan something else than an application may ask, so that
// the driver brings the pages back in software:
// - resolutions 75 to 300 only (still up to 600 in the limits): a request
//   between two listed ones scans at the next one up, above 300 at 300;
ScannerProfile SparseResolutionProfile();
// - pixel boundaries of 32 in every mode: a line is scanned wider than asked;
ScannerProfile WideBoundaryProfile();
// - halftone with five patterns, which a model that makes halftone itself
//   scans as gray.
ScannerProfile SoftwareHalftoneProfile();
// Takes the JPEG abilities away: every page comes raw.
void WithoutJpeg(ScannerProfile *profile);

// The scanners above by name, for the companion program (--profile NAME).
struct NamedProfile {
    const char *szName;
    const char *szDescription;
    ScannerProfile (*make)();
};
extern const NamedProfile kNamedProfiles[];
extern const uint32_t kNamedProfileCount;
// Null when none has the name.
const NamedProfile *FindNamedProfile(const char *name);

// The tagged settings of the general operation: the default scanner with
// every one of them (inquiry bytes 91, 96, 97 and 120, extended table byte
// 6), lengths at bytes 80 to 87 and a list at bytes 48-49; the same added
// to any profile (which needs its extended table for byte 6); and the bits
// taken away from any profile (the lengths and the list stay).
ScannerProfile GeneralOperationProfile();
void WithGeneralOperation(ScannerProfile *profile);
void WithoutGeneralOperation(ScannerProfile *profile);
// The ability bits, each as (inquiry byte, bit); byte 6 of the extended
// table is given as byte kExtendedAbilityByte.
struct AbilityBit {
    uint16_t wByte;
    uint8_t bMask;
};
constexpr uint16_t kExtendedAbilityByte = 0x1006;
extern const AbilityBit kGeneralOperationAbilities[];
extern const uint32_t kGeneralOperationAbilityCount;

// Adds a patch (ignored past kMaxProfilePatches or outside the record).
void PatchInquiry(ScannerProfile *profile, uint16_t offset, uint8_t value);
void PatchInquiryBE16(ScannerProfile *profile, uint16_t offset, uint16_t value);

// The whole record; bytes 0-1 are left 0 for the control id.
void BuildInquiryRecord(const ScannerProfile &profile, uint8_t *record);

}  // namespace kqsim
