// One read of the backing plate from the device, split into its front and
// rear lines by the duplex transfer mode.
#pragma once

#include <cstdint>

#include "driver/scan/job/job_buffer.h"
#include "kqdriver.h"

class IoObject;
class CScanner;

struct PlateRead {
    JobBuffer front;  // sideBytes each; rear only in a two-sided scan
    JobBuffer rear;
    uint64_t sideBytes = 0;
};

// The device's width in pixels for the plate: its own pixel count with
// feature 19, else the full scan width at the device resolution; both cut
// to the pixel boundary. 0 when the device's values give none.
uint64_t PlateDeviceWidth(const CScanner &scanner, const SCANPARAMETER_UNION &dev);

// Reads `sideBytes` per side of data type 0x9B as the device's duplex mode
// delivers them. False when a read fails, the device values size nothing
// sensible, or memory runs out.
bool ReadPlate(IoObject &io, const CScanner &scanner, const SCANPARAMETER_UNION &dev, uint64_t sideBytes,
               PlateRead *out);
