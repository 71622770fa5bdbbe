/*
 * Draws a test page one raster line at a time; nothing changes after construction, so the lines of
 * a side can be asked for in any order. The constructor works out what depends on the column
 * alone. RenderLine turns y into a sheet height v, joins the row's part to the stored columns and
 * paints patches, label and text over that background. Each of the three checks for itself whether
 * v falls in its band, and paints through Fill, which has PixelsIn turn sheet units into pixels.
 */
#include "sim/pages/page_art.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "sim/pages/glyph_font.h"

namespace kqsim {

namespace {

// Layout on the sheet, 1/300 inch.
constexpr int64_t kUnitsPerInch = 300;
constexpr int64_t kMargin = 150;
constexpr int64_t kLabelLeft = kMargin;
constexpr int64_t kLabelTop = 90;
constexpr int64_t kDot = 24;
constexpr int64_t kPatchTop = 300;
constexpr int64_t kPatchHeight = 150;
constexpr int64_t kPatchPitch = 200;
constexpr int64_t kPatchWidth = 180;
constexpr int64_t kTextTop = 510;
constexpr int64_t kTextPitch = 60;
constexpr int64_t kTextHeight = 36;
constexpr int64_t kTextBottom = 3000;
constexpr int64_t kTextRight = 2400;
constexpr int64_t kWordGap = 36;

constexpr uint8_t kPatches[][3] = {
    {220, 30, 30},  {30, 200, 40},  {30, 50, 210}, {40, 200, 210},
    {210, 40, 200}, {230, 220, 40}, {15, 15, 15},  {250, 250, 250},
};
constexpr uint8_t kInk[3] = {40, 40, 44};
constexpr uint8_t kLabelInk[3] = {20, 20, 90};
constexpr uint8_t kBlankPaper = 248;

// The result depends on the four numbers alone, in wrapping 32-bit arithmetic, so a page comes out
// the same in each run and its blocks keep their places at any resolution.
uint32_t Mix(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    uint32_t h = a * 0x9E3779B1u ^ b * 0x85EBCA77u ^ c * 0xC2B2AE3Du ^ d * 0x27D4EB2Fu;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

}  // namespace

PageArt::PageArt(const ScanWindow &window, uint32_t page, SheetSide side, bool blank)
    : window_(window), page_(page), side_(side), blank_(blank)
{
    std::snprintf(label_, sizeof label_, "P%u%c", page, side == SheetSide::Front ? 'F' : 'R');
    red_.resize(window.dwPixels);
    diagonal_.resize(window.dwPixels);
    for (uint32_t x = 0; x < window.dwPixels; ++x) {
        // The pixel's centre in sheet units, rounded down: at 600 dpi and Left 0, pixel 3 lies at
        // 7 * 150 / 600 = 1. wXRes is a divisor and must not be 0.
        int64_t u = window.dwLeft + (2 * int64_t{x} + 1) * (kUnitsPerInch / 2) / window.wXRes;
        red_[x] = static_cast<uint8_t>(150 + (u * 7 / 100 + page * 13) % 100);
        diagonal_[x] = static_cast<uint16_t>((u / 40) % 80);
    }
}

PageArt::Span PageArt::PixelsIn(int64_t from, int64_t to) const
{
    // Pixel x has its centre at Left + (2x + 1) * 150 / XRes.
    auto first = [&](int64_t u) {
        // Finds the smallest x whose centre is at or past u, hence the division rounded up: at 200
        // dpi and Left 0, u = 150 gives v = 29850 and x = 100 (centre 150.75; pixel 99 has
        // 149.25).
        int64_t v = (u - window_.dwLeft) * window_.wXRes - kUnitsPerInch / 2;
        int64_t x = v <= 0 ? 0 : (v + kUnitsPerInch - 1) / kUnitsPerInch;
        return static_cast<uint32_t>(std::min<int64_t>(x, window_.dwPixels));
    };
    return {first(from), first(to)};
}

void PageArt::Fill(uint8_t *rgb, int64_t from, int64_t to, const uint8_t colour[3]) const
{
    Span s = PixelsIn(from, to);
    for (uint32_t x = s.first; x < s.end; ++x) std::memcpy(rgb + 3 * size_t{x}, colour, 3);
}

void PageArt::DrawPatches(uint8_t *rgb, int64_t v) const
{
    if (v < kPatchTop || v >= kPatchTop + kPatchHeight) return;
    for (size_t k = 0; k < std::size(kPatches); ++k) {
        int64_t left = kMargin + static_cast<int64_t>(k) * kPatchPitch;
        Fill(rgb, left, left + kPatchWidth, kPatches[k]);
    }
}

void PageArt::DrawLabel(uint8_t *rgb, int64_t v) const
{
    if (v < kLabelTop || v >= kLabelTop + kGlyphRows * kDot) return;
    int row = static_cast<int>((v - kLabelTop) / kDot);
    int64_t left = kLabelLeft;
    // A character without a glyph still takes up its place, since the step to the right is in the
    // loop header.
    for (const char *c = label_; *c != '\0'; ++c, left += (kGlyphColumns + 1) * kDot) {
        const uint8_t *rows = GlyphRows(*c);
        if (rows == nullptr) continue;
        for (int col = 0; col < kGlyphColumns; ++col)
            if (rows[row] & (0x10 >> col)) Fill(rgb, left + col * kDot, left + (col + 1) * kDot, kLabelInk);
    }
}

void PageArt::DrawText(uint8_t *rgb, int64_t v) const
{
    if (v < kTextTop || v >= kTextBottom || (v - kTextTop) % kTextPitch >= kTextHeight) return;
    auto line = static_cast<uint32_t>((v - kTextTop) / kTextPitch);
    // The constant 7 stands where the widths below have the side, so both sides of a page share a
    // line's indent, 150 to 269.
    int64_t left = kMargin + Mix(page_, 7, line, 0) % 120;
    for (uint32_t word = 0; left < kTextRight; ++word) {
        int64_t width = 40 + Mix(page_, static_cast<uint32_t>(side_), line, word) % 240;
        Fill(rgb, left, std::min(left + width, kTextRight), kInk);
        left += width + kWordGap;
    }
}

void PageArt::RenderLine(uint32_t y, uint8_t *rgb) const
{
    const uint32_t n = window_.dwPixels;
    if (blank_) {
        std::memset(rgb, kBlankPaper, 3 * size_t{n});
        return;
    }
    int64_t v = window_.dwTop + (2 * int64_t{y} + 1) * (kUnitsPerInch / 2) / window_.wYRes;
    auto green = static_cast<uint8_t>(150 + (v * 5 / 100 + static_cast<int64_t>(side_) * 37) % 100);
    auto diagonal = static_cast<uint16_t>((v / 40 + page_ * 29 + static_cast<uint32_t>(side_) * 11) % 80);
    for (uint32_t x = 0; x < n; ++x) {
        uint8_t *p = rgb + 3 * size_t{x};
        p[0] = red_[x];
        p[1] = green;
        // Both parts are below 80: their sum modulo 80 without a division.
        const unsigned d = diagonal_[x] + diagonal;
        // At most 170 + 79 = 249, so the sum fits the byte.
        p[2] = static_cast<uint8_t>(170 + (d >= 80 ? d - 80 : d));
    }
    DrawPatches(rgb, v);
    DrawLabel(rgb, v);
    DrawText(rgb, v);
}

}  // namespace kqsim
