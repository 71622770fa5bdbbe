// The backing plate the simulated feeder images where there is no paper
// (data type 0x9B). A read asks for whole lines of the window's raw format:
// the window's background-line count of them, as wide as the read's length
// makes them. The plate has an even colour per side, with a darker shade in
// the outer eighth of each line, so the middle half of a line is exactly the
// side's colour.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/fault_script.h"
#include "sim/pages/scan_window.h"

namespace kqsim {

inline constexpr uint16_t kBackingPlateType = 0x9B;

struct BackingPlate {
    uint8_t front[3] = {200, 204, 208};
    uint8_t rear[3] = {176, 188, 224};
};

// One side's plate into length bytes: the window's background lines (at
// least one), each length / lines bytes, or one line when that does not
// divide. Device JPEG windows give the plate in the raw form the JPEG
// codes (gray or RGB).
void RenderBackingPlate(const ScanWindow &window, const uint8_t colour[3], uint8_t *out, uint32_t length);

struct PlatePart {
    SheetSide side;
    uint32_t dwOffset;
    uint32_t dwLength;
};

// What one plate read of length bytes carries: the scanned side, or for a
// two-sided scan, by the duplex transfer mode, the front and rear in turn
// (modes 0, 4, 6, 7 and above: readIndex, counted from 0 since the window
// was set, picks the side) or both in one read, the front half first (modes
// 2, 3 and 5). Nothing for mode 1, whose sides alternate in chunks of the
// de-multiplexing unit: the page source interleaves them itself.
std::vector<PlatePart> PlateReadParts(const ScanWindow &window, uint8_t duplexMode, uint32_t readIndex,
                                      uint32_t length);

}  // namespace kqsim
