// Device features: small-integer ids, 1 to 71, that say where one scanner
// model behaves differently from another. The driver asks for one at the
// place where the behaviour differs. Each id has a name that keeps its number
// (kFeature64_...), so a search for "Feature64" finds every place that
// branches on it; the model lists (lines/DeviceFeatureLists.cpp) stay plain
// numbers, as the model table gives them.
#pragma once

#include <cstdint>

using Device_Features = uint32_t;

inline constexpr Device_Features kFeatureListEnd = 0;
inline constexpr Device_Features kLastFeatureId = 71;

// Any one of 1 to 4: the device has a YCC transfer kind, and a YCC scan
// passes the parameter check's general YCC test.
inline constexpr Device_Features kFeature1_YccKind1 = 1;
inline constexpr Device_Features kFeature2_YccKind2 = 2;
inline constexpr Device_Features kFeature3_YccKind3 = 3;
inline constexpr Device_Features kFeature4_YccKind4 = 4;
// In a YCC transfer mode the three colour channels get one common gamma table.
inline constexpr Device_Features kFeature6_YccCommonGamma = 6;
// YCC scans skip the parameter check's general YCC test.
inline constexpr Device_Features kFeature7_YccSkipsCheck = 7;
// byBackgroundLines 0 or above 100 is replaced by a default or by 100.
inline constexpr Device_Features kFeature8_BoundedBackgroundLines = 8;
// Calibration again before every page from the second on.
inline constexpr Device_Features kFeature10_CalibrateEachPage = 10;
// Continuous scans release the unit at each page end and reserve it again;
// their transfer size keeps no one-inch limit.
inline constexpr Device_Features kFeature11_ContinuousUnitPerPage = 11;
// Continuous reading goes on to its last state after a page end.
inline constexpr Device_Features kFeature12_ContinuousReadToLastState = 12;
// The backing-plate image is scanned before the set-up instead of read after.
inline constexpr Device_Features kFeature13_PlateBeforeSetup = 13;
// Continuous scans with 11 or 20 set the window again before each page.
inline constexpr Device_Features kFeature15_ContinuousWindowEachPage = 15;
// The YCC colour matrix is sent in every mode.
inline constexpr Device_Features kFeature16_MatrixInEveryMode = 16;
// The backing-plate image is as wide as the scan, not the device.
inline constexpr Device_Features kFeature19_PlateScanWidth = 19;
// Continuous scans release the unit at each page end (as 11).
inline constexpr Device_Features kFeature20_ContinuousReleasePerPage = 20;
// A media check follows every page.
inline constexpr Device_Features kFeature21_MediaCheckEachPage = 21;
// Q7-style page ends; 23: only when the model's EOP flag is set too.
inline constexpr Device_Features kFeature22_Q7PageEnds = 22;
inline constexpr Device_Features kFeature23_Q7PageEndsByEOPFlag = 23;
// Which calibration information fields size the white-data read.
inline constexpr Device_Features kFeature25_WhiteByThreeChannelFlag = 25;
inline constexpr Device_Features kFeature26_WhiteByColorFilter = 26;
// A colour filter in a non-colour mode gives every channel the filtered
// channel's gamma table.
inline constexpr Device_Features kFeature27_FilteredChannelGamma = 27;
// Pixel counts follow the device's pixel boundaries.
inline constexpr Device_Features kFeature28_DevicePixelBoundaries = 28;
// The whole NVM record is read again before each job.
inline constexpr Device_Features kFeature29_NvmEachJob = 29;
// Halftone made in software from 8-bit gray.
inline constexpr Device_Features kFeature30_SoftwareHalftone = 30;
// Continuous sheet-feeder scans keep no one-inch transfer limit.
inline constexpr Device_Features kFeature31_NoInchLimit = 31;
// Every gamma byte is inverted before it is sent.
inline constexpr Device_Features kFeature33_InvertedGamma = 33;
// A multi-feed is reported at the unit's release (jobs not continuous).
inline constexpr Device_Features kFeature34_MultiFeedAtRelease = 34;
// The ability record's interface strings are filled for USB and virtual
// targets.
inline constexpr Device_Features kFeature35_InterfaceStrings = 35;
// No packet for the bytes of a block after the page end point.
inline constexpr Device_Features kFeature37_NoRestOfBlock = 37;
// Error diffusion made in software from 8-bit gray.
inline constexpr Device_Features kFeature38_SoftwareErrorDiffusion = 38;
// A failed inquiry at device open is tried once more.
inline constexpr Device_Features kFeature41_InquiryTwice = 41;
// No calibration.
inline constexpr Device_Features kFeature42_NoCalibration = 42;
// In colour modes the three channels get one common gamma table.
inline constexpr Device_Features kFeature43_ColorCommonGamma = 43;
// A continuous duplex job is not interleaved duplex.
inline constexpr Device_Features kFeature44_ContinuousNotInterleaved = 44;
// In duplex mode 3 the read block is twice the de-multiplex unit.
inline constexpr Device_Features kFeature48_DemuxBlockTwoUnits = 48;
// In binary modes the padding byte from the gamma table is inverted.
inline constexpr Device_Features kFeature59_InvertedBinaryPadding = 59;
// Page mode: the IO thread waits for KQStartScan before each further page.
inline constexpr Device_Features kFeature60_PageModeWait = 60;
// A cancel releases the unit with the control link and ends the read at once.
inline constexpr Device_Features kFeature61_CancelAtOnce = 61;
// Device JPEG pages of fixed-size scans are decoded, padded or cut to their
// length and encoded again.
inline constexpr Device_Features kFeature63_FixedSizeJpegReencode = 63;
// The model chooses JPEG transfer itself and the driver decodes; the
// application may not ask for JPEG.
inline constexpr Device_Features kFeature64_ModelChoosesJpeg = 64;
// The lowest resolution is 75.
inline constexpr Device_Features kFeature66_MinResolution75 = 66;
// The read and JPEG decode threads take inquiry byte 96 bits 0-1 as not 1.
inline constexpr Device_Features kFeature67_IgnoreStripForm = 67;
// After a stopped job the paper sensor reports no paper until KQStartJob.
inline constexpr Device_Features kFeature68_NoPaperAfterStop = 68;
// Sheet-feeder scans are not held to the device's highest resolution.
inline constexpr Device_Features kFeature69_NoFeederResolutionLimit = 69;

// The bit set a model object answers from: bit (id mod 8) of byte (id / 8).
class DeviceFeatureSet {
public:
    static constexpr uint32_t kBytes = kLastFeatureId / 8 + 1;

    DeviceFeatureSet() = default;
    // One bit per id of a list ended by 0; ids above 71 are not kept.
    explicit DeviceFeatureSet(const Device_Features *list);

    bool Has(Device_Features id) const { return id <= kLastFeatureId && (bits_[id / 8] & (1u << (id % 8))) != 0; }

private:
    uint8_t bits_[kBytes] = {};
};
static_assert(DeviceFeatureSet::kBytes == 9);
