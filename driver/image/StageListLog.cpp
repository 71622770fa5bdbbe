/*
 * Writes a list of image processing stages and their parameters to the debug log. It is driven by
 * tables: FieldsOf picks an array of field descriptions by stage id, and DumpField uses each
 * description to read a value out of the raw parameter record. DumpImageProcessVariables ties them
 * together and does nothing when the log level is off. Logging another parameter takes a table
 * entry, and another record layout takes a table and a case in FieldsOf.
 */
#include "driver/image/StageListLog.h"

#include <cstddef>
#include <cstring>

#include "driver/core/log/dbg.h"
#include "driver/image/CImageProcess.h"
#include "driver/image/stages/StageRecords.h"

namespace {

// Says how many bytes are read and how they print: four, one or eight bytes, and for Fraction two
// 32-bit values in a row.
enum class Kind : uint8_t { U32, U8, F64, Fraction };

// Describes one member of a record by its place in bytes. A null name marks the end of an array.
struct Field {
    const char *name;
    uint16_t offset;
    Kind kind;
};

// The log shows the member's own name, since #field turns it into text, and offsetof follows
// changes of layout. The kind is not checked against the member's type, so it must be updated by
// hand when a member changes width.
#define KQ_FIELD(record, field, kind)                                                                                  \
    {                                                                                                                  \
#field, offsetof(record, field), Kind::kind                                                                    \
    }

using Pixel = CImageProcess_Parameter_Pixel;
using Gray = CImageProcess_Parameter_ColorToGray;
using Q7 = CImageProcess_Parameter_C24ToQ7YCC;
using Ycc = CImageProcess_Parameter_YCCToC24;
using TrueGray = CImageProcess_Parameter_YCCToTrueGray;
using Gamma = CImageProcess_Parameter_SWGamma;
using Lineart = CImageProcess_Parameter_G8ToLineart;
using Halftone = CImageProcess_Parameter_G8ToHalftone;
using Scale = CImageProcess_Parameter_Scale;
using Cut = CImageProcess_Parameter_CutImage;
using Difference = CImageProcess_Parameter_LineDifference;
using Tolva = CImageProcess_Parameter_TolvaCisPack;
using Dremla = CImageProcess_Parameter_DremlaRgbCisPack;
using Mirror = CImageProcess_Parameter_HorizontalMirror;
using Padding = CImageProcess_Parameter_LeftRightPadding;
using Width = CImageProcess_Parameter_ModifyWidth;

// The empty braces give the closing entry with its null name. Without it the loop in
// DumpImageProcessVariables would run past the array.
const Field kPixel[] = {KQ_FIELD(Pixel, Pixel, U32), {}};
const Field kGray[] = {KQ_FIELD(Gray, Pixel, U32),       KQ_FIELD(Gray, CofficientR, F64),
                       KQ_FIELD(Gray, CofficientG, F64), KQ_FIELD(Gray, CofficientB, F64),
                       KQ_FIELD(Gray, ColorFilter, U8),  {}};
const Field kQ7[] = {KQ_FIELD(Q7, Pixel, U32),
                     KQ_FIELD(Q7, fYCCRPart, F64),
                     KQ_FIELD(Q7, fYCCGPart, F64),
                     KQ_FIELD(Q7, fYCCBPart, F64),
                     {}};
const Field kYcc[] = {KQ_FIELD(Ycc, Pixel, U32),     KQ_FIELD(Ycc, fYCCRPart, F64),   KQ_FIELD(Ycc, fYCCGPart, F64),
                      KQ_FIELD(Ycc, fYCCBPart, F64), KQ_FIELD(Ycc, blApplyGamma, U8), {}};
const Field kTrueGray[] = {KQ_FIELD(TrueGray, Pixel, U32), KQ_FIELD(TrueGray, blApplyGamma, U8), {}};
const Field kGamma[] = {KQ_FIELD(Gamma, dwChannels, U32), KQ_FIELD(Gamma, dwPixelCount, U32), {}};
const Field kLineart[] = {KQ_FIELD(Lineart, Pixel, U32), KQ_FIELD(Lineart, bThreshold, U8), {}};
const Field kHalftone[] = {KQ_FIELD(Halftone, Pixel, U32),
                           KQ_FIELD(Halftone, blCustomHalftoneTable, U8),
                           KQ_FIELD(Halftone, bTableIndex, U8),
                           {}};
// The rate is logged as numerator/denominator from eight bytes starting at dwYRateFraction; the
// flag blYRateFraction is a separate one-byte member.
const Field kScale[] = {KQ_FIELD(Scale, dwSrcWidth, U32),           KQ_FIELD(Scale, dwSrcLength, U32),
                        KQ_FIELD(Scale, dwDestWidth, U32),          KQ_FIELD(Scale, dwDestLength, U32),
                        KQ_FIELD(Scale, dwYRateFraction, Fraction), KQ_FIELD(Scale, dwBitsPerPixel, U32),
                        KQ_FIELD(Scale, blYRateFraction, U8),       {}};
const Field kCut[] = {KQ_FIELD(Cut, blColor, U8),
                      KQ_FIELD(Cut, blDelayCutTop, U8),
                      KQ_FIELD(Cut, Pixel, U32),
                      KQ_FIELD(Cut, dwCutLeft, U32),
                      KQ_FIELD(Cut, dwCutRight, U32),
                      KQ_FIELD(Cut, dwCutTop, U32),
                      {}};
// The macro would give the whole array a single name and offset, so its elements are written out;
// + 4 and + 8 step over 32-bit values.
const Field kDifference[] = {KQ_FIELD(Difference, Pixel, U32),
                             {"dwSkipLines[0]", offsetof(Difference, dwSkipLines), Kind::U32},
                             {"dwSkipLines[1]", offsetof(Difference, dwSkipLines) + 4, Kind::U32},
                             {"dwSkipLines[2]", offsetof(Difference, dwSkipLines) + 8, Kind::U32},
                             {}};
const Field kTolva[] = {KQ_FIELD(Tolva, dwResolution, U32), KQ_FIELD(Tolva, dwPixelSize, U32),
                        KQ_FIELD(Tolva, dwLeft, U32),       KQ_FIELD(Tolva, dwPixels, U32),
                        KQ_FIELD(Tolva, blReverse, U8),     {}};
const Field kDremla[] = {KQ_FIELD(Dremla, dwPixelsPerSection, U32),
                         KQ_FIELD(Dremla, dwBytesPerPixel, U32),
                         KQ_FIELD(Dremla, dwLeft, U32),
                         KQ_FIELD(Dremla, dwPixels, U32),
                         KQ_FIELD(Dremla, blReverse, U8),
                         KQ_FIELD(Dremla, blNotReorderSection, U8),
                         KQ_FIELD(Dremla, blNotCutUnUsedPixels, U8),
                         {}};
const Field kMirror[] = {KQ_FIELD(Mirror, dwPixelPerLine, U32), KQ_FIELD(Mirror, dwBytePerPixel, U32), {}};
const Field kPadding[] = {KQ_FIELD(Padding, dwSourceBytesPerLine, U32),
                          KQ_FIELD(Padding, dwLeftPaddingBytes, U32),
                          KQ_FIELD(Padding, dwRightPaddingBytes, U32),
                          KQ_FIELD(Padding, bPaddingValue, U8),
                          {}};
const Field kWidth[] = {KQ_FIELD(Width, dwSrcBytesPerLine, U32),
                        KQ_FIELD(Width, dwDstBytesPerLine, U32),
                        KQ_FIELD(Width, bPaddingValue, U8),
                        {}};

#undef KQ_FIELD

// Stages that share a table must have the listed members at the same offsets in their records, as
// the offsets come from one record type. Null means that no parameters are known for the id.
const Field *FieldsOf(uint32_t id)
{
    switch (id) {
    case kStageC24ToC48:
    case kStageG8ToG16:
    case kStageG8ToErrorDiffusion:
    case kStageSorvoColorPack:
    case kStageBackgroundColorUnpack:
    // For this group just the Pixel member is logged.
    case kStageNoProcessing: return kPixel;
    case kStageC24ToG16:
    case kStageC24ToG8: return kGray;
    case kStageC24ToQ7YCC: return kQ7;
    case kStageQ7YCCToC24:
    case kStageTolvaYCC422ToC24: return kYcc;
    case kStageTolvaYCC422ToTrueGray: return kTrueGray;
    case kStageSWGamma: return kGamma;
    case kStageG8ToLineart: return kLineart;
    case kStageG8ToHalftone: return kHalftone;
    case kStageBiLinearScale:
    case kStageNearestScale:
    case kStageHighQualityScaleUp: return kScale;
    case kStageCutImage: return kCut;
    case kStageLineDifference: return kDifference;
    case kStageTolvaCisPack: return kTolva;
    case kStageDremlaRgbCisPack: return kDremla;
    case kStageHorizontalMirror: return kMirror;
    case kStageLeftRightPadding: return kPadding;
    case kStageModifyWidth: return kWidth;
    // A stage id without a case still gets its heading line in the log, but no parameters.
    default: return nullptr;
    }
}

// Reads through memcpy because the record arrives as plain bytes; this avoids any demand on
// alignment or type. The record must extend at least to the end of the described field.
void DumpField(uint32_t level, const uint8_t *record, const Field &f)
{
    const uint8_t *at = record + f.offset;
    uint32_t a = 0, b = 0;
    double d = 0;
    switch (f.kind) {
    case Kind::U32:
        std::memcpy(&a, at, 4);
        DbgPrintf(level, "    %s = %u", f.name, a);
        break;
    case Kind::U8: DbgPrintf(level, "    %s = %u", f.name, static_cast<unsigned>(*at)); break;
    case Kind::F64:
        std::memcpy(&d, at, 8);
        DbgPrintf(level, "    %s = %f", f.name, d);
        break;
    case Kind::Fraction:
        std::memcpy(&a, at, 4);
        std::memcpy(&b, at + 4, 4);
        // Both halves print as signed numbers, unlike the U32 fields.
        DbgPrintf(level, "    %s = %d/%d", f.name, static_cast<int>(a), static_cast<int>(b));
        break;
    }
}

}  // namespace

// For each stage prints a heading and then its fields in table order. A G8ToLineart stage with a
// record gives three lines: the heading, Pixel and bThreshold. The list must hold count entries.
void DumpImageProcessVariables(uint32_t level, uint32_t count, const CImageProcess_InitializeParameter *list)
{
    // Tested first so that a disabled level costs neither the walk nor any read of the records.
    if (!DbgLevelOn(level)) return;
    for (uint32_t i = 0; i < count; ++i) {
        // An id without a name gives null, which must not reach %s, so a question mark is printed
        // instead.
        const char *name = ImageProcessStageName(list[i].dwStageId);
        DbgPrintf(level, "ImageProcess Stage %d : %s", static_cast<int>(list[i].dwStageId),
                  name != nullptr ? name : "?");
        const Field *fields = FieldsOf(list[i].dwStageId);
        // Goes on with the next stage, so one without a table or record does not cut the list
        // short.
        if (fields == nullptr || list[i].pParameter == nullptr) continue;
        for (const Field *f = fields; f->name != nullptr; ++f)
            DumpField(level, static_cast<const uint8_t *>(list[i].pParameter), *f);
    }
}
