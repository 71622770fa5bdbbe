// The model form of the device scan parameter: the device may scan at
// another resolution, in another mode or as JPEG, with a width rounded to its
// pixel boundary; the software plans bring the page back to the request.
#include "driver/core/KQDrvByteOrder.h"
#include "driver/core/log/dbg.h"
#include "driver/models/CScannerModel.h"
#include "driver/models/ScanMethod.h"
#include "driver/models/ScanMode.h"
#include "driver/models/ScanRealRawSetting.h"
#include "driver/models/lines/ResolutionPairSearch.h"

namespace {
constexpr uint16_t kJpegCompression = 0x84;
}  // namespace

bool CScannerModel::SearchDeviceResolutionPairs(ResolutionChoice *choice) const
{
    const SCANPARAMETER_UNION &p = newScanParameter;
    uint16_t highest;
    uint32_t listOffset;
    // The flatbed's list offset comes from the extension, but both offsets index the main inquiry
    // record.
    if (p.ScanMethod == scanmethod::kFlatbed) {
        highest = inquiry.BE16(inquiry::kMaxYResolutionFlatbed);
        listOffset = ReadBE16(inquiryExtension.bytes + inquiry::kExtFlatbedResolutionList);
    } else {
        highest = inquiry.BE16(inquiry::kMaxYResolutionSheet);
        listOffset = inquiry.BE16(inquiry::kSheetResolutionList);
    }
    InquiryList pairs;
    // Either failure sends ChooseResolution to the fixed table; only a nonzero offset is logged.
    if (!inquiry.ListAt(listOffset, inquiry::kResolutionPairSize, &pairs)) {
        if (listOffset != 0) DbgPrintf(1, "Resolution list at offset %u lies outside the inquiry data", listOffset);
        return false;
    }
    return SearchResolutionPairs(pairs, inquiry.BE16(inquiry::kMinResolution), highest, p.XRes, p.YRes, choice);
}

ResolutionChoice CScannerModel::ChooseResolution(const ModelScanRules &rules) const
{
    ResolutionChoice choice;
    // A device without a usable list, or whose list offers nothing for the
    // request, is scanned by the fixed table.
    if (rules.searchResolutionPairs && SearchDeviceResolutionPairs(&choice)) return choice;
    return ChooseFixedResolution(*rules.table, newScanParameter.XRes, newScanParameter.YRes);
}

// Changes the device record only; apScanParameter keeps the requested mode.
bool CScannerModel::SubstituteSoftwareModes()
{
    SCANPARAMETER_UNION &p = newScanParameter;
    bool halftone = p.ScanMode == scanmode::kHalftone && GetFeature(kFeature30_SoftwareHalftone);
    bool diffusion = p.ScanMode == scanmode::kErrorDiffusion && GetFeature(kFeature38_SoftwareErrorDiffusion);
    if (!halftone && !diffusion) return false;
    p.ScanMode = scanmode::kGray;
    p.BitsPerPixel = 8;
    p.DitherIndex = 0;
    return true;
}

bool CScannerModel::ChooseJpegTransfer(uint32_t jpegColorMode)
{
    if (!GetFeature(kFeature64_ModelChoosesJpeg) || ScanRealRawRequested()) return false;
    SCANPARAMETER_UNION &p = newScanParameter;
    // Without the matching ability bit the mode stays as it is and the transfer uncompressed.
    if (p.ScanMode == scanmode::kColor && (inquiry.Byte(inquiry::kColorAbilities) & 0x10)) {
        p.ScanMode = jpegColorMode;
        p.BitsPerPixel = 24;
    } else if (p.ScanMode == scanmode::kGray && (inquiry.Byte(inquiry::kCompressionAbilities) & 0x01)) {
        p.ScanMode = scanmode::kGrayJpeg;
        p.BitsPerPixel = 8;
    } else {
        return false;
    }
    p.Compression = kJpegCompression;
    return true;
}

void CScannerModel::InitializeModelScanParameter(const ModelScanRules &rules)
{
    StartNewScanParameter();
    // Runs while ScanMode is still the requested one, so a JPEG mode chosen below does not affect
    // the background lines.
    ResetBackgroundLines();
    SCANPARAMETER_UNION &p = newScanParameter;

    // The search reads the requested resolution from the device record, so it must finish before
    // XRes and YRes are overwritten.
    ResolutionChoice resolution = ChooseResolution(rules);
    p.XRes = resolution.x;
    p.YRes = resolution.y;
    jobValues.blScale = resolution.changed;
    bool changed = resolution.changed;

    if (SubstituteSoftwareModes()) changed = true;
    // Follows the substitution, so a halftone request turned into gray can still travel as gray
    // JPEG. A jpegColorMode of 0 rules out gray JPEG too.
    if (rules.jpegColorMode != 0 && ChooseJpegTransfer(rules.jpegColorMode)) changed = true;

    uint32_t baseMode = scanmode::BaseMode(p.ScanMode);
    // Looked up by base mode because PixelBoundaryOfBaseMode answers 1 for the JPEG codes. The
    // result is at least 1, so the modulo below cannot divide by zero.
    uint8_t b = baseMode > scanmode::kLastBaseMode ? 1 : PixelBoundaryOfBaseMode(baseMode, p.BitsPerPixel);
    if ((GetFeature(kFeature28_DevicePixelBoundaries) && p.PixelNum % b != 0) || changed) {
        // At 300 dpi, Width 2550 and boundary 16, this gives 2560 rounded up or 2544 rounded down.
        // Against a PixelNum of 2550, the first records a cut of 10 pixels and the second turns
        // scaling on.
        uint32_t pixels = PixelsForWidth(b, rules.roundWidthDown);
        // With a changed resolution the two pixel counts are not comparable, so no cut is
        // recorded.
        if (!jobValues.blScale) {
            if (pixels < p.PixelNum) {
                jobValues.blScale = true;
            } else {
                bool left = rules.addedWidthCut == AddedWidthCut::LeftInSheetFeeder &&
                            p.ScanMethod != scanmethod::kFlatbed;
                (left ? jobValues.dwCutLeft : jobValues.dwCutRight) += pixels - p.PixelNum;
            }
        }
        // Replaces PixelNum only after the comparison above, and after the mode choices because
        // BytesPerLine depends on BitsPerPixel.
        SetDevicePixelNum(pixels);
        SetLineCountFromLength();
    }
    // The line boundary depends on the final ScanMode, so this comes after the mode choices: 3300
    // lines at boundary 16 become 3312, with 12 pad lines.
    AlignLineCount();
    FinishNewScanParameter();
}
