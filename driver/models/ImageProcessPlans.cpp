// The model's software stage plans: which stages bring a page scanned by
// the device back to what the application asked for, in which order, with
// which records.
#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/models/CScanner.h"
#include "driver/models/ScanMode.h"

namespace {

// In dwLineCount this marks a page whose length is not known in advance; the scale stage then gets
// a resolution ratio instead of two lengths.
constexpr uint32_t kUnknownLines = 0xFFFFFFFF;
constexpr uint8_t kThreshold = 128;
// The gray conversion weights of R, G and B.
constexpr double kGrayR = 0.212671, kGrayG = 0.71516, kGrayB = 0.072169;
// The built-in patterns of a model that makes halftone itself.
constexpr uint32_t kSoftwarePatterns = 5;

// The width is the application's, because the gray stages run after cutting and scaling. The three
// weights add up to 1, so white stays white.
CImageProcess_Parameter_ColorToGray GrayRecord(const SCANPARAMETER_UNION &a)
{
    return {a.PixelNum, kGrayR, kGrayG, kGrayB, a.ColorFilter};
}

// The job's luma weights (the record's, which the colour-matrix set-up may
// change), or the usual ones without a record.
void YccWeights(const CScannerManagerScannerItem *item, double (&w)[3])
{
    if (item != nullptr) {
        for (int i = 0; i < 3; ++i) w[i] = item->dYCCWeight[i];
        return;
    }
    w[0] = 0.299, w[1] = 0.587, w[2] = 0.114;
}

CImageProcess_Parameter_C24ToQ7YCC Q7Record(const CScannerManagerScannerItem *item, uint32_t pixels)
{
    double w[3];
    YccWeights(item, w);
    return {pixels, w[0], w[1], w[2]};
}

// The base mode of a combined mode code, for the background plan: the JPEG
// colour forms and JPEG gray, and, for the device, the JBIG and CCITT forms.
uint32_t ReducedMode(uint32_t mode, bool device)
{
    // JPEG modes are matched as whole codes, the bilevel forms by transfer byte and base mode. A
    // lineart code with transfer byte 12 becomes plain lineart for the device but stays combined
    // for the application.
    switch (mode) {
    case scanmode::kColorJpeg1:
    case scanmode::kColorJpeg2:
    case scanmode::kColorJpeg3: return scanmode::kColor;
    case scanmode::kGrayJpeg: return scanmode::kGray;
    default: break;
    }
    const uint32_t t = scanmode::TransferByte(mode), base = scanmode::BaseMode(mode);
    const bool bilevel = base == 0 || base == 1 || base == 3 || base == 5;
    if (bilevel && (t == 7 || (device && t >= 11 && t <= 13))) return base;
    return mode;
}

}  // namespace

uint8_t CScanner::HalftoneTableIndex() const
{
    const uint8_t dither = apScanParameter.DitherIndex;
    uint32_t index;
    if (GetFeature(kFeature30_SoftwareHalftone)) {
        // Dither numbers count from 1 and table indexes from 0, so 3 gives 2. Dither 0 wraps to
        // 255, which the range check at the end turns into 0.
        index = static_cast<uint8_t>(dither - 1);
    } else {
        InquiryList list;
        const bool have = inquiry.ListAt(inquiry.BE16(inquiry::kHalftoneList), inquiry::kHalftoneEntrySize, &list);
        // Entry 0 of the list is its count byte.
        index = !have ? 0 : dither == 0 ? list.count : dither <= list.count ? list.items[dither - 1] : 0;
    }
    return static_cast<uint8_t>(index < 16 ? index : 0);
}

// Adds at most one stage that turns 8-bit gray into bits. The plan keeps pointers to the records
// passed in, so they must outlive the plan; a null diffusion record leaves error diffusion out.
void CScanner::AppendGrayBinarisation(ImageProcessPlan &plan, CImageProcess_Parameter_G8ToLineart &lineart,
                                      CImageProcess_Parameter_G8ToHalftone &halftone,
                                      CImageProcess_Parameter_Pixel *diffusion, uint32_t mode)
{
    const SCANPARAMETER_UNION &a = apScanParameter;
    // Only 1-bit output needs this step, so 8-bit gray requests leave the plan as it is.
    if (mode == scanmode::kGray || a.BitsPerPixel == 8 || a.BitsPerPixel != 1) return;
    InquiryList list;
    // Highest dither number accepted for halftone. Without a readable list it is 0, so only dither
    // 0 still gets a stage; with the five built-in patterns, dither 6 gets none.
    const uint32_t patterns = GetFeature(kFeature30_SoftwareHalftone) ? kSoftwarePatterns
                              : inquiry.ListAt(inquiry.BE16(inquiry::kHalftoneList), inquiry::kHalftoneEntrySize, &list)
                                  ? list.count
                                  : 0;
    if (mode == scanmode::kLineart) {
        lineart = {a.PixelNum, kThreshold};
        plan.Append(kStageG8ToLineart, &lineart);
    } else if (mode == scanmode::kHalftone && a.DitherIndex <= patterns) {
        halftone = {};
        halftone.Pixel = a.PixelNum;
        halftone.bTableIndex = HalftoneTableIndex();
        plan.Append(kStageG8ToHalftone, &halftone);
    } else if (mode == scanmode::kErrorDiffusion && diffusion != nullptr) {
        // A model that scans gray for error diffusion makes the bits here.
        *diffusion = {a.PixelNum};
        plan.Append(kStageG8ToErrorDiffusion, diffusion);
    }
}

// Compares the device's settings (d) with the application's (a) and queues cut, scale, mode
// conversion and line width, in that order, each stage expecting the output of the one before. At
// most six stages are added (cut, scale, YCC to colour, gray, one binarisation, width), which fits
// the plan's eight. The records are members, so a new call overwrites those an earlier plan
// pointed to.
void CScanner::InitializeImageVariables(CScannerManagerScannerItem *item)
{
    imagePlan.Clear();
    ImagePlanRecords &rec = stageRecords.image;
    const SCANPARAMETER_UNION &a = apScanParameter, &d = newScanParameter;
    const ScanJobValues &v = jobValues;
    // With this feature the driver decodes the JPEG data itself, so the stages see plain pixels
    // and the transfer part of the mode must not count as a difference.
    const uint32_t m = GetFeature(kFeature64_ModelChoosesJpeg) ? scanmode::BaseMode(d.ScanMode) : d.ScanMode;
    const uint32_t db = d.BitsPerPixel;

    uint32_t width = d.PixelNum;
    if (v.dwCutLeft != 0 || v.dwCutRight != 0 || v.dwCutTop != 0) {
        // Bytes at 1 bit per pixel.
        const uint32_t unit = db == 1 ? 8 : 1;
        // At 1 bit per pixel, a 2592-pixel line with 16 pixels cut on each side is given as 324
        // bytes less 2 and 2; the width for the next stage stays in pixels, 2560.
        rec.cut = {m == scanmode::kColor, 0, d.PixelNum / unit, v.dwCutLeft / unit, v.dwCutRight / unit, v.dwCutTop};
        imagePlan.Append(kStageCutImage, &rec.cut);
        width = d.PixelNum - v.dwCutLeft - v.dwCutRight;
    }
    if (v.blScale) {
        rec.scale = {};
        rec.scale.dwSrcWidth = width;
        rec.scale.dwDestWidth = a.PixelNum;
        // The depth of the lines the stage scales: the device's, which the
        // conversions after it change.
        rec.scale.dwBitsPerPixel = db;
        // With an unknown length only the ratio is given: 200 dpi wanted from a 300 dpi scan is
        // 200/300. Otherwise the source length leaves out the pad lines, which are not part of the
        // image to scale.
        if (v.dwLineCount == kUnknownLines) {
            rec.scale.blYRateFraction = 1;
            rec.scale.dwYRateFraction[0] = a.YRes;
            rec.scale.dwYRateFraction[1] = d.YRes;
        } else {
            rec.scale.dwSrcLength = v.dwLineCount - v.dwPadLines;
            rec.scale.dwDestLength = a.LineNum;
        }
        // Bilevel lines need nearest-neighbour scaling, since interpolation makes in-between
        // values that one bit cannot hold. Other modes use it too when quality mode is off.
        const bool nearest = scanmode::IsBilevel(m) || !blQualityMode;
        imagePlan.Append(nearest ? kStageNearestScale : kStageBiLinearScale, &rec.scale);
    }
    // Both mode and depth must differ before a conversion is queued; a different mode code at the
    // same depth passes through.
    if (a.ScanMode != m && a.BitsPerPixel != db) {
        bool colour = m == scanmode::kColor && db == 24;
        // YCC 4:2:2 is first expanded to 24-bit colour, so the colour branch below can go on to
        // gray or bits. When the application wants 24-bit colour, this stage is the whole
        // conversion.
        if (m == scanmode::kColorYCC422 && db == 16) {
            double w[3];
            YccWeights(item, w);
            rec.tolvaToColor = {};
            rec.tolvaToColor.Pixel = a.PixelNum;
            rec.tolvaToColor.fYCCRPart = w[0], rec.tolvaToColor.fYCCGPart = w[1], rec.tolvaToColor.fYCCBPart = w[2];
            imagePlan.Append(kStageTolvaYCC422ToC24, &rec.tolvaToColor);
            colour = true;
        }
        const bool gray = m == scanmode::kGray && db == 8;
        if (colour && a.ScanMode != scanmode::kColor && a.BitsPerPixel != 24) {
            if (a.ScanMode == scanmode::kGray && a.BitsPerPixel == 16) {
                rec.toGray16 = GrayRecord(a);
                imagePlan.Append(kStageC24ToG16, &rec.toGray16);
            } else if ((a.Compression >> 8) == 1 && (a.Compression & 0xFF) == 2 && a.BitsPerPixel == 12) {
                rec.toQ7YCC = Q7Record(item, a.PixelNum);
                imagePlan.Append(kStageC24ToQ7YCC, &rec.toQ7YCC);
            } else {
                rec.toGray8 = GrayRecord(a);
                imagePlan.Append(kStageC24ToG8, &rec.toGray8);
                // For an 8-bit gray request this adds nothing and the gray stage is the last
                // conversion; for 1-bit output the binarisation follows it.
                AppendGrayBinarisation(imagePlan, rec.toLineart, rec.toHalftone, &rec.toErrorDiffusion, a.ScanMode);
            }
        } else if (gray) {
            AppendGrayBinarisation(imagePlan, rec.toLineart, rec.toHalftone, &rec.toErrorDiffusion, a.ScanMode);
        }
    }
    // Lines leave the stages above tightly packed. At 1 bit, 2552 pixels make 319 bytes, so a
    // BytesPerLine of 320 needs the width stage. The product is taken in 64 bits to keep it from
    // overflowing.
    const uint64_t packed = uint64_t{a.BitsPerPixel} * a.PixelNum / 8;
    if (a.BytesPerLine != packed) {
        rec.width = {static_cast<uint32_t>(packed), a.BytesPerLine, 0};
        imagePlan.Append(kStageModifyWidth, &rec.width);
    }
}

// Plans the same kind of conversion for the backing-plate image, which can be wider than the page
// and is byBackgroundLines long. It shares nothing with the image plan: it has its own records and
// stage list.
void CScanner::InitializeBackgroundVariables(CScannerManagerScannerItem *item)
{
    backgroundPlan.Clear();
    BackgroundPlanRecords &rec = stageRecords.background;
    const SCANPARAMETER_UNION &a = apScanParameter, &d = newScanParameter;
    const uint32_t lines = d.byBackgroundLines;
    const uint32_t b = GetPixelBoundaryFWSide(d);
    const uint64_t full = GetFeature(kFeature19_PlateScanWidth)
                              ? d.PixelNum
                              : uint64_t{inquiry.BE24(inquiry::kFullScanWidth)} * d.XRes / 300;
    // The width is cut down to a whole number of pixel boundaries: 2550 pixels at 300 dpi are 1700
    // at 200 dpi, and a boundary of 16 leaves 1696. The boundary must not be zero.
    const auto plateWidth = static_cast<uint32_t>(full / b * b);
    if (plateWidth != a.PixelNum) {
        rec.scale = {};
        rec.scale.dwSrcWidth = plateWidth;
        // Equal lengths keep the line count, so only the width is scaled.
        rec.scale.dwSrcLength = rec.scale.dwDestLength = lines;
        rec.scale.dwDestWidth = a.PixelNum;
        rec.scale.dwBitsPerPixel = d.BitsPerPixel;
        backgroundPlan.Append(kStageNearestScale, &rec.scale);
    }
    // Both modes are reduced first, so that colour and its JPEG forms compare as equal and cause
    // no conversion.
    const uint32_t dm = ReducedMode(d.ScanMode, true), am = ReducedMode(a.ScanMode, false);
    if (dm != am && d.BitsPerPixel != a.BitsPerPixel) {
        if (dm == scanmode::kColor && d.BitsPerPixel == 24) {
            if (am == scanmode::kColor && a.BitsPerPixel == 48) {
                rec.toColor48 = {a.PixelNum};
                backgroundPlan.Append(kStageC24ToC48, &rec.toColor48);
            } else if (am == scanmode::kGray && a.BitsPerPixel == 16) {
                rec.toGray16 = GrayRecord(a);
                backgroundPlan.Append(kStageC24ToG16, &rec.toGray16);
            } else if (am == scanmode::kColorYCC422 && a.BitsPerPixel == 12 && a.Compression == 0) {
                rec.toQ7YCC = Q7Record(item, a.PixelNum);
                backgroundPlan.Append(kStageC24ToQ7YCC, &rec.toQ7YCC);
            } else {
                rec.toGray8 = GrayRecord(a);
                backgroundPlan.Append(kStageC24ToG8, &rec.toGray8);
                // The null record means that no error diffusion stage is made for the background.
                AppendGrayBinarisation(backgroundPlan, rec.toLineart, rec.toHalftone, nullptr, am);
            }
        } else if (dm == scanmode::kGray && d.BitsPerPixel == 8) {
            AppendGrayBinarisation(backgroundPlan, rec.toLineart, rec.toHalftone, nullptr, am);
        }
    }
    // Tests the application's format alone, so this stage is added even when the device already
    // delivers 24-bit colour and nothing was converted above.
    if (am == scanmode::kColor && a.BitsPerPixel == 24) {
        rec.unpack = {a.PixelNum};
        backgroundPlan.Append(kStageBackgroundColorUnpack, &rec.unpack);
    }
}
