// The base form of the device scan parameter, and the steps every form shares.
#include <limits>

#include "driver/core/log/dbg.h"
#include "driver/models/CScanner.h"
#include "driver/models/ScanMode.h"

namespace {

constexpr uint32_t kUnknownLength = 0xFFFFFFFF;
constexpr uint8_t kMaxBackgroundLines = 100;

uint32_t SaturateU32(uint64_t v)
{
    return v > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max() : static_cast<uint32_t>(v);
}

}  // namespace

bool CScanner::IsUnknownLength() const
{
    return apScanParameter.LineNum == kUnknownLength && apScanParameter.Length == kUnknownLength;
}

void CScanner::StartNewScanParameter()
{
    newScanParameter = apScanParameter;
    jobValues = {};
    jobValues.dwLineCount = apScanParameter.LineNum;
    jobValues.dwPageLength = apScanParameter.Length;
}

void CScanner::ResetBackgroundLines()
{
    if (!GetFeature(kFeature8_BoundedBackgroundLines)) return;
    uint8_t &lines = newScanParameter.byBackgroundLines;
    if (lines == 0) {
        uint32_t t = scanmode::TransferByte(newScanParameter.ScanMode);
        if (t == 1 || t == 2) {
            lines = 2;
        } else if (t == 0 || t > 7) {
            lines = 1;
        }
        // The compressed forms (3 to 7) scan no backing-plate lines.
        DbgPrintf(1, "Reset Background Line to %d", lines);
    } else if (lines > kMaxBackgroundLines) {
        lines = kMaxBackgroundLines;
        DbgPrintf(1, "Reset Background Line to %d", lines);
    }
}

uint32_t CScanner::PixelsForWidth(uint32_t boundary, bool roundDown) const
{
    const uint64_t b = boundary != 0 ? boundary : 1;
    uint64_t pixels = uint64_t{newScanParameter.XRes} * newScanParameter.Width / 300;
    uint64_t blocks = roundDown ? pixels / b : (pixels + b - 1) / b;
    uint64_t rounded = blocks * b;
    // A width too large for the record keeps the largest whole number of
    // boundaries that fits.
    if (rounded > std::numeric_limits<uint32_t>::max()) rounded = std::numeric_limits<uint32_t>::max() / b * b;
    return static_cast<uint32_t>(rounded);
}

void CScanner::SetDevicePixelNum(uint32_t pixels)
{
    newScanParameter.PixelNum = pixels;
    newScanParameter.BytesPerLine = SaturateU32(uint64_t{pixels} * newScanParameter.BitsPerPixel / 8);
}

void CScanner::SetLineCountFromLength()
{
    // A page of unknown length keeps its unknown line count, so the plans
    // scale it by the resolution ratio.
    if (IsUnknownLength()) return;
    jobValues.dwLineCount = SaturateU32(uint64_t{newScanParameter.YRes} * jobValues.dwPageLength / 300);
}

void CScanner::AlignLineCount()
{
    // An unknown length is not a count and is never rounded.
    if (IsUnknownLength()) return;
    uint32_t g = GetLineBoundary();
    uint32_t rest = jobValues.dwLineCount % g;
    if (rest == 0) return;
    uint64_t padded = uint64_t{jobValues.dwLineCount} + (g - rest);
    if (padded > std::numeric_limits<uint32_t>::max()) return;
    jobValues.dwPadLines = g - rest;
    jobValues.dwLineCount = static_cast<uint32_t>(padded);
}

void CScanner::FinishNewScanParameter()
{
    if (newScanParameter.LineNum == kUnknownLength && newScanParameter.Length == kUnknownLength) return;
    newScanParameter.LineNum = jobValues.dwLineCount;
    newScanParameter.Length = jobValues.dwPageLength;
}

void CScanner::InitializeNewScanParameter()
{
    StartNewScanParameter();
    ResetBackgroundLines();
    SCANPARAMETER_UNION &p = newScanParameter;
    if (GetFeature(kFeature28_DevicePixelBoundaries) && scanmode::BaseMode(p.ScanMode) <= scanmode::kLastBaseMode) {
        uint8_t b = PixelBoundaryOfBaseMode(scanmode::BaseMode(p.ScanMode), p.BitsPerPixel);
        if (p.PixelNum % b != 0) SetDevicePixelNum(PixelsForWidth(b, false));
    }
    AlignLineCount();
    FinishNewScanParameter();
}
