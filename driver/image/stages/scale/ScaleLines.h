// What the three scaling stages share: the record's checks and line sizes,
// the page's output line count, and the one source line a nearest-style
// stage keeps from block to block.
//
// Every output line is placed by its index on the page, never by where its
// block began, and an output line is made only from source lines that have
// arrived: so a page gives the same lines, byte for byte, however it is
// split into blocks.
#pragma once

#include <cstdint>

#include "driver/image/CImageProcess.h"
#include "driver/image/stages/StageRecords.h"

namespace scale {

struct Geometry {
    uint32_t dwBytesPerPixel;  // 0 at 1 bit per pixel
    uint32_t dwSrcLineBytes;   // whole bytes; a 1-bit line ends on a byte
    uint32_t dwDestLineBytes;
};

// False for a record that cannot be run: a width or length of 0 (a
// fraction of 0), a depth the stage does not take, a line past the limit.
bool CheckRecord(const CImageProcess_Parameter_Scale &r, bool oneBitToo, Geometry *g);

// Output lines of the page once `seen` source lines have arrived:
// trunc(seen x dest / src) and at least 1, or trunc(seen x numerator /
// denominator) for a page of unknown length.
uint64_t LinesFor(const CImageProcess_Parameter_Scale &r, uint64_t seen);

// The page-wide counts a scaling stage keeps.
struct PageCount {
    uint64_t qwSeen;  // source lines of the page
    uint64_t qwMade;  // output lines of the page
};

// One source line per output line (nearest and high-quality scaling):
// which line an output takes, and the one line of an earlier block the
// next output may still need.
struct PickedLines {
    PageCount count;
    uint64_t qwSavedIndex;
    bool blSaved;
    uint8_t *pSaved;  // a source line
};

// Runs a block: for each output line it can make, `make(k, sourceLine)`
// with the page index k. `source(k)` says which source line output k takes.
template <class Source, class Make>
uint64_t PickBlock(PickedLines &p, const CImageProcess_Parameter_Scale &r, const Geometry &g, const uint8_t *block,
                   uint32_t lines, Source source, Make make);

}  // namespace scale

#include "driver/image/stages/scale/ScaleLines.inl"
