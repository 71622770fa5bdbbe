// What the simulated scanner takes from the 96-byte window descriptor that
// the driver sets: the area, resolution and size of the image, its pixel
// format, whether it goes out as device JPEG, which sides are scanned and
// how the feeder runs.
#pragma once

#include <cstdint>
#include <optional>

namespace kqsim {

enum class PixelFormat : uint8_t { Bilevel, Gray8, Gray16, Rgb24, Rgb48 };
// How gray becomes one bit: a fixed threshold (line art), an ordered
// halftone, or a finer ordered pattern standing in for error diffusion.
enum class Binarisation : uint8_t { Threshold, Halftone, Diffusion };
// Device JPEG and its chroma sampling (window byte 46: sub-kinds 1 to 4).
enum class JpegForm : uint8_t { None, Colour420, Colour422, Colour444, Gray };
// Page: the feeder takes the next sheet only after the driver starts the
// next page (reserves the unit); batch and continuous: as soon as one is read.
enum class FeedMode : uint8_t { Page, Batch, Continuous };

inline constexpr uint32_t kUnknownLines = 0xFFFFFFFF;
// The largest side the device renders: more is refused as a window it
// cannot scan.
inline constexpr uint64_t kMaxSideBytes = 1ull << 30;

struct ScanWindow {
    uint32_t dwLeft = 0;  // area in 1/300 inch
    uint32_t dwTop = 0;
    uint32_t dwWidth = 0;
    uint32_t dwLength = 0;
    uint16_t wXRes = 0;
    uint16_t wYRes = 0;
    uint32_t dwPixels = 0;
    uint32_t dwLines = 0;  // kUnknownLines: to the end of the paper
    uint32_t dwBytesPerLine = 0;
    uint32_t dwModeFlag = 0;   // as the sense record reports it
    uint16_t wScanMethod = 0;  // 0 flatbed, 1 front, 4 both sides, 5 rear
    PixelFormat format = PixelFormat::Gray8;
    Binarisation binarisation = Binarisation::Threshold;
    uint8_t bThreshold = 128;
    bool blInvert = false;
    JpegForm jpeg = JpegForm::None;
    FeedMode feed = FeedMode::Page;
    uint8_t bBackgroundLines = 0;
    // A multi-feed ends an image read as a reported condition, not a failure
    // (the driver defers it unless byte 62 has bit 3).
    bool blDeferMultifeed = true;

    bool LengthKnown() const { return dwLines != kUnknownLines; }
    bool IsJpeg() const { return jpeg != JpegForm::None; }
    bool ScansFront() const { return wScanMethod != 5; }
    bool ScansRear() const { return wScanMethod == 4 || wScanMethod == 5; }
    bool FromFeeder() const { return wScanMethod != 0; }
    bool operator==(const ScanWindow &) const = default;
};

// Bits one pixel takes in the window's raw format.
uint32_t BitsPerPixel(PixelFormat format);

// The window a descriptor sets up, or none when the device cannot scan it:
// too short, a mode or transfer form it does not offer (YCC, JBIG, CCITT,
// 8-bit or 32-bit colour, 4-bit gray), a zero or outsized resolution or
// width, a bytes-per-line field that does not fit the pixels, or a side
// larger than kMaxSideBytes.
std::optional<ScanWindow> ParseScanWindow(const uint8_t *descriptor, uint32_t length);

}  // namespace kqsim
