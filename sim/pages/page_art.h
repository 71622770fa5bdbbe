// The content of a simulated test page. It is laid out on the sheet in
// 1/300 inch and drawn at whatever area and resolution the window asks for:
// a paper tone with gradients, the label "P<page><F|R>" in big dots at the
// top left, a row of colour patches below it, then lines of text-like
// blocks, so that every page and side differs and a test can tell them
// apart by eye. Blank paper is an even white.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/fault_script.h"
#include "sim/pages/scan_window.h"

namespace kqsim {

class PageArt {
public:
    PageArt(const ScanWindow &window, uint32_t page, SheetSide side, bool blank);

    // Line y of the window's area: dwPixels pixels of red, green and blue,
    // 8 bits each.
    void RenderLine(uint32_t y, uint8_t *rgb) const;

private:
    struct Span {
        uint32_t first;  // pixels [first, end)
        uint32_t end;
    };
    // The pixels whose centres lie in [from, to) of the sheet, 1/300 inch.
    Span PixelsIn(int64_t from, int64_t to) const;
    void Fill(uint8_t *rgb, int64_t from, int64_t to, const uint8_t colour[3]) const;
    void DrawPatches(uint8_t *rgb, int64_t v) const;
    void DrawLabel(uint8_t *rgb, int64_t v) const;
    void DrawText(uint8_t *rgb, int64_t v) const;

    ScanWindow window_;
    uint32_t page_;
    SheetSide side_;
    bool blank_;
    char label_[16] = {};
    // Per pixel, what depends on the column only: the red ramp and the
    // diagonal's column part.
    std::vector<uint8_t> red_;
    std::vector<uint16_t> diagonal_;
};

}  // namespace kqsim
