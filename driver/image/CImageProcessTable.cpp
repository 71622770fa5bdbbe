// The stage table and the names of the stage-id space.
#include "driver/image/CImageProcess.h"
#include "driver/image/stages/StageRecords.h"
#include "driver/image/stages/binarise/ErrorDiffusion.h"
#include "driver/image/stages/binarise/Halftone.h"
#include "driver/image/stages/binarise/Lineart.h"
#include "driver/image/stages/convert/ColorToGray.h"
#include "driver/image/stages/convert/DepthStages.h"
#include "driver/image/stages/convert/NoProcessing.h"
#include "driver/image/stages/convert/Q7Ycc.h"
#include "driver/image/stages/convert/SoftwareGamma.h"
#include "driver/image/stages/convert/TolvaYcc.h"
#include "driver/image/stages/cut/CisPack.h"
#include "driver/image/stages/cut/ColorPlanes.h"
#include "driver/image/stages/cut/CutImage.h"
#include "driver/image/stages/cut/LineDifference.h"
#include "driver/image/stages/cut/LineWidth.h"
#include "driver/image/stages/scale/BilinearScale.h"
#include "driver/image/stages/scale/HighQualityScale.h"
#include "driver/image/stages/scale/NearestScale.h"

// Ids without a row (the 48-bit and 16-bit sources, gray to colour, the
// face-up and face-down duplex forms, the shift fix) are refused when a
// chain is built.
#define KQ_STAGE(id, record, init, reset, run, terminate)                                                              \
    {                                                                                                                  \
        id, sizeof(record), init, reset, run, terminate                                                                \
    }
// FindRow searches by id and stops at the kStageTableEnd row, so that row must stay last, while
// the order of the others does not matter. The record type sets how many bytes Initialize copies
// from the caller's parameter and must be the type that the stage and its caller use. Init, Reset
// and Do are called without a null test, so each stage row needs them. Terminate may be null where
// nothing is left beyond pPrivate and the output buffer, which the chain frees itself. Rows may
// share functions: the two colour-to-gray rows differ only in id and Do.
const CImageProcess_FunctionTable kImageProcessStageTable[] = {
    KQ_STAGE(kStageC24ToC48, CImageProcess_Parameter_Pixel, WidenTo16_Init, WidenTo16_Reset, WidenTo16_Do, nullptr),
    KQ_STAGE(kStageC24ToG16, CImageProcess_Parameter_ColorToGray, ColorToGray_Init, ColorToGray_Reset, C24ToG16_Do,
             nullptr),
    KQ_STAGE(kStageC24ToG8, CImageProcess_Parameter_ColorToGray, ColorToGray_Init, ColorToGray_Reset, C24ToG8_Do,
             nullptr),
    KQ_STAGE(kStageG8ToG16, CImageProcess_Parameter_Pixel, WidenTo16_Init, WidenTo16_Reset, WidenTo16_Do, nullptr),
    KQ_STAGE(kStageG8ToLineart, CImageProcess_Parameter_G8ToLineart, G8ToLineart_Init, G8ToLineart_Reset,
             G8ToLineart_Do, nullptr),
    KQ_STAGE(kStageG8ToHalftone, CImageProcess_Parameter_G8ToHalftone, G8ToHalftone_Init, G8ToHalftone_Reset,
             G8ToHalftone_Do, nullptr),
    KQ_STAGE(kStageG8ToErrorDiffusion, CImageProcess_Parameter_Pixel, G8ToErrorDiffusion_Init, G8ToErrorDiffusion_Reset,
             G8ToErrorDiffusion_Do, G8ToErrorDiffusion_Terminate),
    KQ_STAGE(kStageQ7YCCToC24, CImageProcess_Parameter_YCCToC24, Q7YCCToC24_Init, Q7YCCToC24_Reset, Q7YCCToC24_Do,
             nullptr),
    KQ_STAGE(kStageC24ToQ7YCC, CImageProcess_Parameter_C24ToQ7YCC, C24ToQ7YCC_Init, C24ToQ7YCC_Reset, C24ToQ7YCC_Do,
             nullptr),
    KQ_STAGE(kStageSorvoColorPack, CImageProcess_Parameter_Pixel, ColorPlanes_Init, ColorPlanes_Reset,
             SorvoColorPack_Do, nullptr),
    KQ_STAGE(kStageBiLinearScale, CImageProcess_Parameter_Scale, BiLinearScale_Init, BiLinearScale_Reset,
             BiLinearScale_Do, BiLinearScale_Terminate),
    KQ_STAGE(kStageNearestScale, CImageProcess_Parameter_Scale, NearestScale_Init, NearestScale_Reset, NearestScale_Do,
             NearestScale_Terminate),
    KQ_STAGE(kStageHighQualityScaleUp, CImageProcess_Parameter_Scale, HighQualityScaleUp_Init, HighQualityScaleUp_Reset,
             HighQualityScaleUp_Do, HighQualityScaleUp_Terminate),
    KQ_STAGE(kStageCutImage, CImageProcess_Parameter_CutImage, CutImage_Init, CutImage_Reset, CutImage_Do,
             CutImage_Terminate),
    KQ_STAGE(kStageLineDifference, CImageProcess_Parameter_LineDifference, LineDifference_Init, LineDifference_Reset,
             LineDifference_Do, LineDifference_Terminate),
    KQ_STAGE(kStageBackgroundColorUnpack, CImageProcess_Parameter_Pixel, ColorPlanes_Init, ColorPlanes_Reset,
             BackgroundColorUnpack_Do, nullptr),
    KQ_STAGE(kStageSWGamma, CImageProcess_Parameter_SWGamma, SWGamma_Init, SWGamma_Reset, SWGamma_Do, nullptr),
    KQ_STAGE(kStageTolvaYCC422ToC24, CImageProcess_Parameter_YCCToC24, TolvaYCC422ToC24_Init, TolvaYCC422ToC24_Reset,
             TolvaYCC422ToC24_Do, nullptr),
    KQ_STAGE(kStageTolvaYCC422ToTrueGray, CImageProcess_Parameter_YCCToTrueGray, TolvaYCC422ToTrueGray_Init,
             TolvaYCC422ToTrueGray_Reset, TolvaYCC422ToTrueGray_Do, nullptr),
    KQ_STAGE(kStageTolvaCisPack, CImageProcess_Parameter_TolvaCisPack, TolvaCisPack_Init, TolvaCisPack_Reset,
             TolvaCisPack_Do, nullptr),
    KQ_STAGE(kStageDremlaRgbCisPack, CImageProcess_Parameter_DremlaRgbCisPack, DremlaRgbCisPack_Init,
             DremlaRgbCisPack_Reset, DremlaRgbCisPack_Do, nullptr),
    KQ_STAGE(kStageHorizontalMirror, CImageProcess_Parameter_HorizontalMirror, HorizontalMirror_Init,
             HorizontalMirror_Reset, HorizontalMirror_Do, nullptr),
    KQ_STAGE(kStageLeftRightPadding, CImageProcess_Parameter_LeftRightPadding, LeftRightPadding_Init,
             LeftRightPadding_Reset, LeftRightPadding_Do, nullptr),
    KQ_STAGE(kStageModifyWidth, CImageProcess_Parameter_ModifyWidth, ModifyWidth_Init, ModifyWidth_Reset,
             ModifyWidth_Do, nullptr),
    KQ_STAGE(kStageNoProcessing, CImageProcess_Parameter_Pixel, NoProcessing_Init, NoProcessing_Reset, NoProcessing_Do,
             nullptr),
    {kStageTableEnd, 0, nullptr, nullptr, nullptr, nullptr},
};
#undef KQ_STAGE

// Names more stages than can be run: the list holds 36 ids, while the table has 25 rows before its
// end. A name therefore says nothing about whether Initialize will accept the id; Color 48 to
// Color 24, for one, is named but has no row. This lets a log name a refused stage too. The
// returned text is a string literal, so it stays valid for the whole run and must not be freed.
const char *ImageProcessStageName(uint32_t stageId)
{
    // The ids are written as plain numbers, so they must be kept equal to the kStage constants by
    // hand; the compiler will not notice if one is renumbered. Being static, the array is set up
    // once rather than at each call. It needs no end row like the stage table's, because the loop
    // below knows its length.
    static const struct {
        uint32_t id;
        const char *name;
    } kNames[] = {
        {1, "Color 48 to Color 24"},
        {2, "Color 48 to Gray 16"},
        {3, "Color 48 to Gray 8"},
        {4, "Color 24 to Color 48"},
        {5, "Color 24 to Gray 16"},
        {6, "Color 24 to Gray 8"},
        {7, "Gray 16 to Color 48"},
        {8, "Gray 16 to Color 24"},
        {9, "Gray 16 to Gray 8"},
        {10, "Gray 8 to Color 48"},
        {11, "Gray 8 to Color 24"},
        {12, "Gray 8 to Gray 16"},
        {13, "Gray 8 to Lineart"},
        {14, "Gray 8 to Halftone"},
        {15, "Gray 8 to Error Diffusion"},
        {16, "Q7 YCC to Color 24"},
        {17, "Color 24 to Q7 YCC"},
        {18, "Sorvo Color Pack"},
        {19, "Bilinear Scale"},
        {20, "Nearest Scale"},
        {21, "High Quality Scale up"},
        {22, "Cut Image"},
        {23, "Line Difference"},
        {24, "Fennic Duplex to Face Down"},
        {25, "Fennic Duplex to Face Up"},
        {26, "Background Color Unpack"},
        {27, "Q7 Shift bug"},
        {28, "Software gamma"},
        {29, "Tolva YCC422 to C24"},
        {30, "Tolva YCC422 to TrueGray"},
        {31, "Tolva Cis Pack"},
        {32, "Dremla RGB Cis Pack"},
        {33, "Horizontal Mirror"},
        {34, "Left Right Padding"},
        {35, "Modify Width"},
        {0xFFFE, "No Processing"},
    };
    // Compares ids instead of using them as an index, since they start at 1 and jump from 35 to
    // 0xFFFE. Stage 19 matches at the nineteenth entry and gives Bilinear Scale; 0xFFFE is reached
    // last, after 35 misses.
    for (const auto &entry : kNames)
        if (entry.id == stageId) return entry.name;
    // Reached for an id outside the list, such as 0, 36 or 0xFFFF, the value of kStageTableEnd.
    // The caller has to test for null before printing the name, because passing null for %s is
    // undefined. A new stage needs an entry above as well as a row in the table, or it runs
    // without a name.
    return nullptr;
}
