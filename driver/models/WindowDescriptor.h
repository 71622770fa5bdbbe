// The 96-byte window descriptor sent with the set-window command: what the
// device is to scan, built from a scan parameter record. Multi-byte fields
// are big-endian; every byte not named here is 0.
#pragma once

#include <cstdint>

#include "kqdriver.h"

inline constexpr uint32_t kWindowDescriptorSize = 96;

struct KQ_WindowDataSet_VER2 {
    uint8_t bytes[kWindowDescriptorSize];
};
static_assert(sizeof(KQ_WindowDataSet_VER2) == 96);

namespace window {
inline constexpr uint32_t kControlId = 0;      // BE16
inline constexpr uint32_t kVersion = 2;        // u8, 2
inline constexpr uint32_t kRecordLength = 3;   // BE16, 96
inline constexpr uint32_t kAreaUnit = 5;       // BE16, 300: area fields in 1/300 inch
inline constexpr uint32_t kLeft = 7;           // BE32
inline constexpr uint32_t kTop = 11;           // BE32
inline constexpr uint32_t kWidth = 15;         // BE32
inline constexpr uint32_t kScanLength = 19;    // BE32
inline constexpr uint32_t kXRes = 23;          // BE16
inline constexpr uint32_t kYRes = 25;          // BE16
inline constexpr uint32_t kPixelNum = 27;      // BE32
inline constexpr uint32_t kLineNum = 31;       // BE32
inline constexpr uint32_t kBytesPerLine = 35;  // BE32, BitsPerPixel x PixelNum / 8
inline constexpr uint32_t kModeFlag = 39;      // BE32
inline constexpr uint32_t kScanMethod = 43;    // BE16
inline constexpr uint32_t kTransferKind = 45;
inline constexpr uint32_t kTransferSubKind = 46;
inline constexpr uint32_t kCompression = 47;
inline constexpr uint32_t kContrast = 50;
inline constexpr uint32_t kBrightness = 51;
inline constexpr uint32_t kDitherIndex = 52;
inline constexpr uint32_t kHighlight = 53;
inline constexpr uint32_t kShadow = 54;
inline constexpr uint32_t kSpeedFilterInvert = 55;
inline constexpr uint32_t kThreshold = 56;
inline constexpr uint32_t kPages = 57;  // BE16
inline constexpr uint32_t kBackgroundLines = 59;
inline constexpr uint32_t kFeedLengthMargin = 60;  // BE16
inline constexpr uint32_t kOptions62 = 62;
inline constexpr uint32_t kOptions63 = 63;
inline constexpr uint32_t kOptions64 = 64;
inline constexpr uint32_t kOptions65 = 65;
inline constexpr uint32_t kDeviceOptionWord = 66;  // BE16
inline constexpr uint32_t kDeviceOptionByte = 68;
inline constexpr uint32_t kDynamicThreshold = 70;
}  // namespace window

// The device's mode flag for a record's base mode and depth (0 for a
// combination the device has no flag for).
uint32_t WindowModeFlag(const SCANPARAMETER_UNION &p);

// Fills all 96 bytes of `out` from `p`.
void BuildWindowDescriptor(uint16_t controlId, const SCANPARAMETER_UNION &p, KQ_WindowDataSet_VER2 *out);
