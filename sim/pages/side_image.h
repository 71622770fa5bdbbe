// One side of a sheet as the simulated device sends it: the raw lines in the
// window's format, or the device JPEG stream coded from them, with the
// image facts the sense record reports at its end. Rendering is a pure
// function of its recipe, so a test renders the very bytes again.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/fault_script.h"
#include "sim/pages/device_jpeg.h"
#include "sim/pages/quant_tables.h"
#include "sim/pages/scan_window.h"

namespace kqsim {

struct PaperSheet {
    bool blTwoSided = true;  // the rear carries a page too; else it is blank paper
    bool blBlank = false;    // both sides blank paper
    // The sheet's length in 1/300 inch; 0: as long as the window asks, or
    // 11 inches for a scan to the end of the paper. A sheet shorter than the
    // window ends its pages early.
    uint32_t dwLength = 0;
    bool operator==(const PaperSheet &) const = default;
};

inline constexpr uint32_t kDefaultSheetLength = 3300;

struct ImageFacts {
    uint32_t dwWidth = 0;         // pixels
    uint32_t dwHeight = 0;        // lines
    uint32_t dwSize = 0;          // bytes: raw lines, or the JPEG stream
    uint32_t dwBytesPerLine = 0;  // of the raw lines
    uint32_t dwScanMode = 0;      // the window's mode flag
    uint16_t wRestartInterval = 0;
};

struct SideRecipe {
    ScanWindow window;
    uint32_t dwPage = 1;
    SheetSide side = SheetSide::Front;
    PaperSheet sheet;
    QuantTables tables = DefaultQuantTables();
    JpegStrips strips;
    bool operator==(const SideRecipe &) const = default;
};

struct SideImage {
    ImageFacts facts;
    std::vector<uint8_t> bytes;   // what the device sends
    std::vector<uint8_t> source;  // device JPEG: the gray or RGB lines it codes
    bool blJpeg = false;
};

// The lines of a side: the window's count, cut where a short sheet ends;
// for a scan to the end of the paper, the sheet's length below the top.
uint32_t SideLines(const ScanWindow &window, const PaperSheet &sheet);

// The recipe that renders the same side, alike for all sides that are
// the same bytes: every blank side of a window and sheet length is one.
SideRecipe CanonicalRecipe(const SideRecipe &recipe);

// None when the side would exceed kMaxSideBytes or the coder refuses it.
std::optional<SideImage> RenderSide(const SideRecipe &recipe);

// The pixels a device JPEG side decodes to, the whole page even when the
// frame header gives one strip's height; none for a raw side.
std::optional<DecodedImage> DecodeSide(const SideImage &side);

}  // namespace kqsim
