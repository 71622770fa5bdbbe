// A page through the exported crop functions: strips fed one call each,
// then fetched while the status asks for more; and the page a test expects
// back, on its canvas.
#pragma once

#include <vector>

#include "kelvane.h"
#include "tests/imagelib/jpeg_reference.h"

struct DoorPage {
    long message = 0, status = 0;  // of the call that ended the page
    int failedCall = -1;           // index of the failing input call, -1 none
    std::vector<Bytes> strips;     // every output strip
    std::vector<long> lines;       // their line counts
    std::vector<long> statuses;
    NIDATA ni{};  // the record after the last call
};

// What the page is and how it is asked for.
struct DoorRequest {
    int width = 40;
    int components = 1;   // 1 gray, 3 RGB
    bool jpegIn = false;  // strips given as JFIF streams
    bool jpegOut = false;
    bool compact = false;
    bool continuous = false;  // JpegCropCont
    int dpi = 300;
    uint8_t quality = 0x1A;                 // level 10, no subsampling
    int canvasWidth = 0, canvasHeight = 0;  // FIXEDSIZECROP when both are set
    uint8_t pad[3] = {200, 40, 90};
};

// Feeds the page's strips (heights top to bottom) and fetches the output.
DoorPage RunDoor(const Bytes &pixels, const std::vector<int> &heights, const DoorRequest &request);
// The same record a request starts with.
NIDATA DoorRecord(const DoorRequest &request, int lines);

// The output decoded (JPEG strips by libjpeg-turbo) and joined; empty when a
// strip does not decode. Gray or RGB.
Bytes DoorPixels(const DoorPage &page, const DoorRequest &request);
// The page on its canvas as the crop engine lays it out: top-aligned,
// centred across, the rest pad (gray pad: the luminance of the three values).
Bytes ExpectedCanvas(const Bytes &pixels, int width, int height, const DoorRequest &request, int *pOutWidth,
                     int *pOutHeight);
// Whether every pixel of a canvas is outside the placed page (pad).
std::vector<bool> PadMask(int width, int height, const DoorRequest &request);
// Strip heights of 32 lines, the last shorter.
std::vector<int> Strips(int height, int strip = 32);
