/*
 * Turns a recipe into the bytes of one side and, for JPEG, back into pixels. RenderSide takes the
 * line count from SideLines, draws the raw lines and, for a JPEG window, codes them, so that
 * source holds the lines and bytes the stream. CanonicalRecipe maps blank sides that render alike
 * to one recipe, which lets a cache compare recipes instead of images.
 */
#include "sim/pages/side_image.h"

#include <algorithm>

#include "sim/pages/line_packer.h"
#include "sim/pages/page_art.h"

namespace kqsim {

namespace {

bool IsBlank(const SideRecipe &r) { return r.sheet.blBlank || (r.side == SheetSide::Rear && !r.sheet.blTwoSided); }

// Renders every line in the window's raw format into out.
void RenderLines(const ScanWindow &window, const SideRecipe &r, uint32_t lines, uint8_t *out)
{
    PageArt art(window, r.dwPage, r.side, IsBlank(r));
    LinePacker packer(window);
    // Plain colour lines are the art's own: drawn in place.
    const bool inPlace = window.format == PixelFormat::Rgb24 && !window.blInvert &&
                         window.dwBytesPerLine >= 3 * uint64_t{window.dwPixels};
    std::vector<uint8_t> rgb(inPlace ? 0 : 3 * size_t{window.dwPixels});
    for (uint32_t y = 0; y < lines; ++y) {
        uint8_t *line = out + size_t{window.dwBytesPerLine} * y;
        if (inPlace) {
            art.RenderLine(y, line);
            continue;
        }
        art.RenderLine(y, rgb.data());
        packer.Pack(rgb.data(), y, line);
    }
}

}  // namespace

uint32_t SideLines(const ScanWindow &window, const PaperSheet &sheet)
{
    uint32_t length = sheet.dwLength;
    if (length == 0 && !window.LengthKnown()) length = kDefaultSheetLength;
    // Lengths are in 1/300 inch: length 3300, top 300 and 200 lines per inch give 3000 * 200 / 300
    // = 2000 lines. The comparison keeps the unsigned subtraction from wrapping.
    uint64_t sheetLines = length <= window.dwTop ? 0 : uint64_t{length - window.dwTop} * window.wYRes / 300;
    // The cap keeps a real count from being equal to kUnknownLines.
    if (!window.LengthKnown()) return static_cast<uint32_t>(std::min<uint64_t>(sheetLines, kUnknownLines - 1));
    if (sheet.dwLength == 0) return window.dwLines;
    return static_cast<uint32_t>(std::min<uint64_t>(sheetLines, window.dwLines));
}

SideRecipe CanonicalRecipe(const SideRecipe &recipe)
{
    if (!IsBlank(recipe)) return recipe;
    // The length stays in the blank recipe because it still decides the line count; page and side
    // do not change blank paper.
    SideRecipe blank = recipe;
    blank.dwPage = 0;
    blank.side = SheetSide::Front;
    blank.sheet = PaperSheet{true, true, recipe.sheet.dwLength};
    return blank;
}

std::optional<SideImage> RenderSide(const SideRecipe &r)
{
    const ScanWindow &w = r.window;
    const uint32_t lines = SideLines(w, r.sheet);
    const uint64_t rawBytes = uint64_t{w.dwBytesPerLine} * lines;
    // Checked in 64 bits and before the buffer is allocated, so an oversized side costs no memory.
    if (rawBytes > kMaxSideBytes) return std::nullopt;

    SideImage side;
    side.facts.dwWidth = w.dwPixels;
    side.facts.dwHeight = lines;
    side.facts.dwBytesPerLine = w.dwBytesPerLine;
    side.facts.dwScanMode = w.dwModeFlag;
    std::vector<uint8_t> &raw = w.IsJpeg() ? side.source : side.bytes;
    raw.resize(rawBytes);
    RenderLines(w, r, lines, raw.data());
    // A side of no lines skips the coder and goes out as an empty stream with size 0, not as a
    // failure.
    if (w.IsJpeg() && lines != 0) {
        std::optional<EncodedJpeg> jpeg = EncodeDeviceJpeg(raw.data(), w.dwPixels, lines, w.jpeg, r.tables, r.strips,
                                                           w.wXRes, w.wYRes);
        if (!jpeg) return std::nullopt;
        side.bytes = std::move(jpeg->bytes);
        side.facts.wRestartInterval = jpeg->wRestartInterval;
    }
    side.blJpeg = w.IsJpeg();
    side.facts.dwSize = static_cast<uint32_t>(side.bytes.size());
    return side;
}

std::optional<DecodedImage> DecodeSide(const SideImage &side)
{
    if (!side.blJpeg) return std::nullopt;
    // The height is patched in a copy, so the bytes of the side stay as they were sent.
    std::vector<uint8_t> whole = side.bytes;
    SetFrameHeight(&whole, static_cast<uint16_t>(side.facts.dwHeight));
    return DecodeJpeg(whole.data(), whole.size());
}

}  // namespace kqsim
