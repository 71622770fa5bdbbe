// The debug files of a calibration, written into the log directory: the
// white data as read and the gains as sent. A file that cannot be written
// is skipped; nothing here changes a result.
#pragma once

#include <cstdint>

// What the two headed dump files describe.
struct CalibrationDumpShape {
    uint16_t wWidth;       // w: pixels per line of the white data
    uint8_t bSampleBytes;  // b: 1 or 2
    uint8_t bLines;        // n: lines of white data (all channel lines)
    bool blThreeChannel;   // the white data interleaves three channels
    uint8_t bFlags;        // calibration information byte 9
};

// "CaliRaw.txt", "Cali.Raw" and "CaliH.Raw" from the samples (b x n x w
// bytes, without the device's 5-byte head).
void DumpCalibrationWhiteData(const CalibrationDumpShape &shape, const uint8_t *samples);
// "CaliR.Raw" (and "CaliG.Raw", "CaliB.Raw" for per-channel packets) and
// "CaliF.Raw". `gains` holds the gain bytes of the packets sent, 2 x w per
// channel: three channels' worth after per-channel packets, one otherwise.
void DumpCalibrationGains(const CalibrationDumpShape &shape, const uint8_t *gains, bool perChannel);
