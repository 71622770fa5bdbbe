// Pixel and line boundaries and the size of one device image read.
#include <algorithm>

#include "driver/models/CScanner.h"
#include "driver/models/ScanMethod.h"
#include "driver/models/ScanMode.h"

namespace {

// A boundary byte of 0 puts no constraint on the count.
uint8_t AtLeastOne(uint8_t boundary) { return boundary != 0 ? boundary : 1; }

constexpr uint16_t kCtrlPageMode = 0x1;
constexpr uint16_t kCtrlContinuous = 0x4;

}  // namespace

uint8_t CScanner::PixelBoundaryOfBaseMode(uint32_t baseMode, uint8_t bitsPerPixel) const
{
    uint32_t offset;
    switch (baseMode) {
    case scanmode::kLineart:
    case scanmode::kDynamicLineart: offset = inquiry::kPixelBoundaryLineart; break;
    case scanmode::kHalftone: offset = inquiry::kPixelBoundaryHalftone; break;
    case scanmode::kGray:
    case scanmode::kInfrared:
    case scanmode::kUltraviolet:
        offset = bitsPerPixel == 4 ? inquiry::kPixelBoundaryGray4 : inquiry::kPixelBoundaryGray8;
        break;
    case scanmode::kColor: offset = inquiry::kPixelBoundaryColor; break;
    case scanmode::kErrorDiffusion: offset = inquiry::kPixelBoundaryErrorDiffusion; break;
    default: return 1;
    }
    return AtLeastOne(inquiry.Byte(offset));
}

uint8_t CScanner::GetPixelBoundaryFWSide(const SCANPARAMETER_UNION &p) const
{
    if (p.ScanMode > scanmode::kLastBaseMode) return 16;
    return PixelBoundaryOfBaseMode(p.ScanMode, p.BitsPerPixel);
}

uint8_t CScanner::GetPixelBoundaryAPSide(const SCANPARAMETER_UNION &p) const
{
    if (!GetFeature(kFeature28_DevicePixelBoundaries)) return GetPixelBoundaryFWSide(p);
    switch (p.ScanMode) {
    case scanmode::kLineart:
    case scanmode::kHalftone:
    case scanmode::kDynamicLineart:
    case scanmode::kErrorDiffusion: return 8;
    case scanmode::kGray:
    case scanmode::kInfrared:
    case scanmode::kUltraviolet:
    case scanmode::kGrayJpeg: return p.BitsPerPixel == 4 ? 2 : 1;
    default: return 1;
    }
}

uint32_t CScanner::GetLineBoundary() const
{
    const SCANPARAMETER_UNION &p = newScanParameter;
    uint32_t offset;
    switch (p.ScanMode) {
    case scanmode::kLineart:
    case scanmode::kDynamicLineart: offset = inquiry::kLineBoundaryLineart; break;
    case scanmode::kHalftone: offset = inquiry::kLineBoundaryHalftone; break;
    case scanmode::kGray:
    case scanmode::kInfrared:
    case scanmode::kUltraviolet:
        if (p.BitsPerPixel == 4) {
            offset = inquiry::kLineBoundaryGray4;
        } else if (p.BitsPerPixel == 8) {
            offset = inquiry::kLineBoundaryGray8;
        } else {
            return 1;
        }
        break;
    case scanmode::kColor: offset = inquiry::kLineBoundaryColor; break;
    case scanmode::kErrorDiffusion: offset = inquiry::kLineBoundaryErrorDiffusion; break;
    case scanmode::kColorJpeg1:
    case scanmode::kColorJpeg2:
    case scanmode::kColorJpeg3: offset = inquiry::kLineBoundaryJpegColor; break;
    case scanmode::kGrayJpeg: offset = inquiry::kLineBoundaryJpegGray; break;
    default: return 1;
    }
    return AtLeastOne(inquiry.Byte(offset));
}

uint32_t CScanner::GetTransferSize() const
{
    const SCANPARAMETER_UNION &p = newScanParameter;
    const uint32_t t = dwTransferSize;
    if (scanmode::IsCompressedTransfer(p.ScanMode)) return p.XRes == 1200 ? 0x80000 : t;

    // A read size of 0 would never make progress: a depth too small to give
    // a size (refused by the parameter check anyway) reads T bytes.
    uint32_t scaled = p.BitsPerPixel * t / 24;
    if (scaled == 0) scaled = t;
    if (GetFeature(kFeature31_NoInchLimit)) return scaled;
    bool sheetFeeder = scanmethod::IsSheetFeeder(p.ScanMethod);
    bool continuousBatch = (p.CtrlMode & kCtrlContinuous) && !(p.CtrlMode & kCtrlPageMode);
    if (sheetFeeder && continuousBatch && !GetFeature(kFeature11_ContinuousUnitPerPage)) {
        // At most one inch of lines, so that a continuous scan hands each page
        // on soon after it ends. Computed in 64 bits; a line of no bytes sets
        // no limit.
        uint64_t inch = uint64_t{p.BitsPerPixel} * p.PixelNum / 8 * p.YRes;
        if (inch != 0) return static_cast<uint32_t>(std::min<uint64_t>(t, inch));
        return t;
    }
    return scaled;
}
