/*
 * Turns the raw bytes of a window descriptor into a checked ScanWindow, or into none when a check
 * fails. The parser first copies the big-endian fields, then bounds resolution and size, and only
 * then derives the pixel format from the mode flag. The JPEG and line length checks compare
 * against that format, so they have to come after it. No state is kept between calls.
 */
#include "sim/pages/scan_window.h"

#include "driver/core/KQDrvByteOrder.h"
#include "driver/models/WindowDescriptor.h"

namespace kqsim {

namespace {

// The last byte of the descriptor the device reads.
constexpr uint32_t kBytesRead = window::kDynamicThreshold + 1;
constexpr uint16_t kMaxResolution = 9600;
// The frame header of a JPEG holds 16-bit sizes; raw lines are held to it too.
constexpr uint32_t kMaxPixels = 65535;
constexpr uint32_t kMaxJpegLines = 65535;

// Window byte 45: 0 raw, 3 to 6 JPEG (3 + fixed size for the kinds 3 to 6).
bool IsJpegKind(uint8_t kind) { return kind == 3 || kind == 4; }

std::optional<JpegForm> JpegFormOf(uint8_t subKind)
{
    switch (subKind) {
    case 1: return JpegForm::Colour420;
    case 2: return JpegForm::Colour422;
    case 3: return JpegForm::Colour444;
    case 4: return JpegForm::Gray;
    default: return std::nullopt;
    }
}

// The pixel format of a mode flag; infrared and ultraviolet are gray of the
// depth the line length gives.
bool SetFormat(ScanWindow *w)
{
    // Reads dwPixels and dwBytesPerLine as well as the flag, so the caller must have filled those
    // in before.
    switch (w->dwModeFlag) {
    case 1:
        w->format = PixelFormat::Bilevel;
        w->binarisation = Binarisation::Threshold;
        return true;
    case 2:
        w->format = PixelFormat::Bilevel;
        w->binarisation = Binarisation::Halftone;
        return true;
    case 4:
        w->format = PixelFormat::Bilevel;
        w->binarisation = Binarisation::Diffusion;
        return true;
    case 16: w->format = PixelFormat::Gray8; return true;
    case 32: w->format = PixelFormat::Gray16; return true;
    case 128: w->format = PixelFormat::Rgb24; return true;
    case 512: w->format = PixelFormat::Rgb48; return true;
    case 1024:
    case 2048:
        // These flags carry no depth, so the line length decides: 1000 pixels in 2000 bytes are
        // Gray16, any other length is taken as Gray8 and left to the parser's line length check.
        w->format = uint64_t{w->dwBytesPerLine} == 2ull * w->dwPixels ? PixelFormat::Gray16 : PixelFormat::Gray8;
        return true;
    default: return false;
    }
}

}  // namespace

uint32_t BitsPerPixel(PixelFormat format)
{
    switch (format) {
    case PixelFormat::Bilevel: return 1;
    case PixelFormat::Gray8: return 8;
    case PixelFormat::Gray16: return 16;
    case PixelFormat::Rgb24: return 24;
    case PixelFormat::Rgb48: return 48;
    }
    // Reached only by a value outside the enumerators.
    return 8;
}

std::optional<ScanWindow> ParseScanWindow(const uint8_t *d, uint32_t length)
{
    if (d == nullptr || length < kBytesRead) return std::nullopt;
    ScanWindow w;
    w.dwLeft = ReadBE32(d + window::kLeft);
    w.dwTop = ReadBE32(d + window::kTop);
    w.dwWidth = ReadBE32(d + window::kWidth);
    w.dwLength = ReadBE32(d + window::kScanLength);
    w.wXRes = ReadBE16(d + window::kXRes);
    w.wYRes = ReadBE16(d + window::kYRes);
    w.dwPixels = ReadBE32(d + window::kPixelNum);
    w.dwLines = ReadBE32(d + window::kLineNum);
    w.dwBytesPerLine = ReadBE32(d + window::kBytesPerLine);
    w.dwModeFlag = ReadBE32(d + window::kModeFlag);
    w.wScanMethod = ReadBE16(d + window::kScanMethod);
    // A zero byte selects the middle level, 128.
    w.bThreshold = d[window::kThreshold] != 0 ? d[window::kThreshold] : 128;
    w.blInvert = (d[window::kSpeedFilterInvert] & 1) != 0;
    w.bBackgroundLines = d[window::kBackgroundLines];
    w.blDeferMultifeed = (d[window::kOptions62] & 0x08) == 0;
    // The continuous bit wins when both bits are set; with neither, the feed stays at Page.
    if (d[window::kOptions62] & 1)
        w.feed = FeedMode::Continuous;
    else if (d[window::kOptions63] & 1)
        w.feed = FeedMode::Batch;

    if (w.wXRes == 0 || w.wYRes == 0 || w.wXRes > kMaxResolution || w.wYRes > kMaxResolution) return std::nullopt;
    // An unknown line count passes here, since only zero lines are refused; the later line limits
    // skip it through LengthKnown.
    if (w.dwPixels == 0 || w.dwPixels > kMaxPixels || w.dwLines == 0) return std::nullopt;
    if (w.wScanMethod > 5) return std::nullopt;
    if (!SetFormat(&w)) return std::nullopt;

    uint8_t kind = d[window::kTransferKind];
    if (IsJpegKind(kind)) {
        std::optional<JpegForm> form = JpegFormOf(d[window::kTransferSubKind]);
        if (!form) return std::nullopt;
        bool gray = *form == JpegForm::Gray;
        // The sub-kind must agree with the mode flag: flag 128 gives Rgb24, so a gray JPEG is
        // refused with it.
        if (w.format != (gray ? PixelFormat::Gray8 : PixelFormat::Rgb24)) return std::nullopt;
        if (w.LengthKnown() && w.dwLines > kMaxJpegLines) return std::nullopt;
        w.jpeg = *form;
    } else if (kind != 0) {
        return std::nullopt;
    }

    // The driver writes bits x pixels / 8; a device line of whole bytes may
    // round it up.
    uint64_t bits = uint64_t{BitsPerPixel(w.format)} * w.dwPixels;
    // For 1001 bilevel pixels both 125 and 126 bytes are accepted.
    if (w.dwBytesPerLine != bits / 8 && w.dwBytesPerLine != (bits + 7) / 8) return std::nullopt;
    // Up to 7 bilevel pixels round down to 0 bytes, which the check above lets through.
    if (w.dwBytesPerLine == 0) return std::nullopt;
    // The product is taken in 64 bits because 65536 bytes by 65536 lines would wrap to 0 in 32 and
    // pass.
    if (w.LengthKnown() && uint64_t{w.dwBytesPerLine} * w.dwLines > kMaxSideBytes) return std::nullopt;
    return w;
}

}  // namespace kqsim
