/*
 * Translates a scan parameter record into the byte layout the device expects.
 * BuildWindowDescriptor clears the buffer, copies plain fields to their offsets in big-endian
 * order, and asks the helpers for the codes that combine several fields, such as the mode flag,
 * the transfer kind and the option bytes. Option bytes 62 and 63 are assigned whole before the bit
 * table is ORed onto them, so that order must stay. Values are taken as given, without range
 * checks, and the record itself is not changed.
 */
#include "driver/models/WindowDescriptor.h"

#include <cstring>

#include "driver/core/KQDrvByteOrder.h"
#include "driver/models/ScanMethod.h"
#include "driver/models/ScanMode.h"

namespace {

constexpr uint16_t kCtrlPageMode = 0x1;
constexpr uint16_t kCtrlFixedSize = 0x2;
constexpr uint16_t kCtrlContinuous = 0x4;

// Single option bits of ExtParam0 and the window bit each one sets.
struct OptionBit {
    uint8_t sourceBit;
    uint8_t windowByte;
    uint8_t windowBit;
};
// The first entry reads: bit 3 of ExtParam0 sets bit 4, 0x10, of byte 62. The target bits are ones
// that Options62 and Options63 leave alone, so the two sources cannot overwrite each other.
constexpr OptionBit kOptionBits[] = {
    {3, window::kOptions62, 4},  {16, window::kOptions62, 1}, {10, window::kOptions63, 4},
    {9, window::kOptions63, 3},  {11, window::kOptions64, 7}, {12, window::kOptions64, 6},
    {13, window::kOptions64, 5}, {15, window::kOptions64, 4}, {17, window::kOptions64, 3},
};

// Each transfer form owns two neighbouring codes, the second for a fixed-size page. Transfer byte
// 3 gives 3, or 4 when CtrlMode has bit 1 set. Transfer bytes without a case give 0, whatever
// CtrlMode says.
uint8_t TransferKind(const SCANPARAMETER_UNION &p)
{
    uint8_t fixed = (p.CtrlMode & kCtrlFixedSize) ? 1 : 0;
    switch (scanmode::TransferByte(p.ScanMode)) {
    case 1:
    case 2: return 1 + fixed;
    case 3:
    case 4:
    case 5:
    case 6: return 3 + fixed;
    case 7: return 5 + fixed;
    case 11:
    case 12: return 7 + fixed;
    case 13: return 9 + fixed;
    default: return 0;
    }
}

uint8_t TransferSubKind(uint32_t mode)
{
    // The whole mode is compared, not just the transfer byte: 0x3000004 is sub-kind 1, while
    // 0x3000002 matches no case and ends as 0.
    switch (mode) {
    case scanmode::kColorYCC422: return 1;
    case scanmode::kColorYCC420: return 2;
    case scanmode::kColorJpeg1: return 1;
    case scanmode::kColorJpeg2: return 2;
    case scanmode::kColorJpeg3: return 3;
    case scanmode::kGrayJpeg: return 4;
    default: break;
    }
    uint32_t t = scanmode::TransferByte(mode);
    if (t == 11 || t == 12) {
        // The first CCITT Group 3 code of each binary mode is sub-kind 1.
        switch (mode) {
        case 0xB000000:
        case 0xB000001:
        case 0xB000003:
        case 0xB000005: return 1;
        default: return 2;
        }
    }
    return 0;
}

uint8_t Options62(const SCANPARAMETER_UNION &p)
{
    uint8_t b = 0;
    // Bits 6 to 8 of ExtParam0 select the top three bits of the result: 1 gives 0xA0, 2 gives
    // 0xE0, 3 gives 0xC0, and 4 to 7 give 0x80 alone.
    uint32_t v = (p.ExtParam0 >> 6) & 7;
    if (v != 0) b |= 0x80;
    if (v == 1) b |= 0x20;
    if (v == 2) b |= 0x60;
    if (v == 3) b |= 0x40;
    // Bits 4 and 5 form a second selector; its values 0 and 3 set nothing.
    uint32_t w = (p.ExtParam0 >> 4) & 3;
    if (w == 1) b |= 0x0C;
    if (w == 2) b |= 0x08;
    if ((p.CtrlMode & kCtrlContinuous) && !(p.CtrlMode & kCtrlPageMode)) b |= 0x01;
    return b;
}

uint8_t Options63(const SCANPARAMETER_UNION &p)
{
    // ExtParam0 = 5 with CtrlMode 0 gives 0xA0 | 0x04 | 0x01 = 0xA5. Bit 0 here needs continuous
    // mode off and bit 0 of Options62 needs it on, so the two are not set together; page mode
    // clears both.
    uint8_t b = static_cast<uint8_t>((p.ExtParam0 & 7) << 5) | 0x04;
    if ((p.CtrlMode & (kCtrlPageMode | kCtrlContinuous)) == 0) b |= 0x01;
    return b;
}

}  // namespace

uint32_t WindowModeFlag(const SCANPARAMETER_UNION &p)
{
    // The transfer byte is masked off first, so 24-bit colour gives 128 whether it is sent raw or
    // as JPEG. Depth matters only for gray and colour.
    switch (scanmode::BaseMode(p.ScanMode)) {
    case scanmode::kLineart:
    case scanmode::kDynamicLineart: return 1;
    case scanmode::kHalftone: return 2;
    case scanmode::kErrorDiffusion: return 4;
    case scanmode::kGray:
        switch (p.BitsPerPixel) {
        case 4: return 8;
        case 8: return 16;
        case 16: return 32;
        default: return 0;
        }
    case scanmode::kColor:
        switch (p.BitsPerPixel) {
        case 8: return 64;
        case 24: return 128;
        case 32: return 256;
        case 48: return 512;
        default: return 0;
        }
    case scanmode::kInfrared: return 1024;
    case scanmode::kUltraviolet: return 2048;
    default: return 0;
    }
}

void BuildWindowDescriptor(uint16_t controlId, const SCANPARAMETER_UNION &p, KQ_WindowDataSet_VER2 *out)
{
    uint8_t *w = out->bytes;
    // Fields written under a condition below, and the gaps between fields, rely on this to read 0.
    std::memset(w, 0, kWindowDescriptorSize);
    WriteBE16(w + window::kControlId, controlId);
    w[window::kVersion] = 2;
    WriteBE16(w + window::kRecordLength, kWindowDescriptorSize);
    WriteBE16(w + window::kAreaUnit, 300);
    WriteBE32(w + window::kLeft, p.Left);
    WriteBE32(w + window::kTop, p.Top);
    WriteBE32(w + window::kWidth, p.Width);
    WriteBE32(w + window::kScanLength, p.Length);
    WriteBE16(w + window::kXRes, p.XRes);
    WriteBE16(w + window::kYRes, p.YRes);
    WriteBE32(w + window::kPixelNum, p.PixelNum);
    WriteBE32(w + window::kLineNum, p.LineNum);
    // The device is told the packed line size, never the application's padded one.
    WriteBE32(w + window::kBytesPerLine, static_cast<uint32_t>(uint64_t{p.BitsPerPixel} * p.PixelNum / 8));
    WriteBE32(w + window::kModeFlag, WindowModeFlag(p));
    WriteBE16(w + window::kScanMethod, p.ScanMethod);
    w[window::kTransferKind] = TransferKind(p);
    w[window::kTransferSubKind] = TransferSubKind(p.ScanMode);
    uint32_t t = scanmode::TransferByte(p.ScanMode);
    if (t >= 3 && t <= 6) w[window::kCompression] = static_cast<uint8_t>(p.Compression);
    // Shifts a signed setting into an unsigned byte: -128 becomes 0, 0 becomes 128 and 127 becomes
    // 255.
    w[window::kContrast] = static_cast<uint8_t>(p.Contrast + 128);
    w[window::kBrightness] = static_cast<uint8_t>(p.Brightness + 128);
    w[window::kDitherIndex] = p.DitherIndex;
    w[window::kHighlight] = p.Highlight;
    w[window::kShadow] = p.Shadow;
    // Packs three values into one byte: speed in bits 5 to 7, filter in bits 1 to 4, invert in bit
    // 0. Speed 1, filter 2 and invert on give 0x25.
    w[window::kSpeedFilterInvert] = static_cast<uint8_t>((p.SpeedMode << 5) | ((p.ColorFilter & 15) << 1) |
                                                         (p.Invert != 0 ? 1 : 0));
    w[window::kThreshold] = p.Threshold;
    // A duplex job counts sheets, two pages each.
    uint64_t pages = p.JobPages;
    // Rounds up because an odd last page still takes a sheet: 5 pages become 3. The 64-bit type
    // keeps the addition from wrapping.
    if (p.ScanMethod == scanmethod::kFeederDuplex && pages != 0) pages = (pages + 1) / 2;
    WriteBE16(w + window::kPages, static_cast<uint16_t>(pages));
    w[window::kBackgroundLines] = p.byBackgroundLines;
    // Sends the difference, not the length: 3600 against a Length of 3300 gives 300. Zero leaves
    // the field at 0.
    if (p.DetectFeedLength != 0)
        WriteBE16(w + window::kFeedLengthMargin, static_cast<uint16_t>(p.DetectFeedLength - p.Length));
    w[window::kOptions62] = Options62(p);
    w[window::kOptions63] = Options63(p);
    for (const OptionBit &bit : kOptionBits) {
        if (p.ExtParam0 & (1u << bit.sourceBit)) w[bit.windowByte] |= static_cast<uint8_t>(1u << bit.windowBit);
    }
    w[window::kOptions65] = static_cast<uint8_t>((p.DeviceOptionBits & 7) << 5);
    WriteBE16(w + window::kDeviceOptionWord, p.DeviceOptionWord);
    w[window::kDeviceOptionByte] = p.DeviceOptionByte;
    // Plain and dynamic line art share mode flag 1, so this byte is what tells them apart.
    if (scanmode::BaseMode(p.ScanMode) == scanmode::kDynamicLineart) w[window::kDynamicThreshold] = 1;
}
