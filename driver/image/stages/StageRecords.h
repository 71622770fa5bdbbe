// The stage ids of the image-process chain and the parameter record of each
// stage. The model's plans fill these records and the chain copies them
// when it is built, so their layout (natural alignment, sizes below) is the
// contract between the two.
#pragma once

#include <cstddef>
#include <cstdint>

enum ImageProcessStageId : uint32_t {
    kStageC24ToC48 = 4,
    kStageC24ToG16 = 5,
    kStageC24ToG8 = 6,
    kStageG8ToG16 = 12,
    kStageG8ToLineart = 13,
    kStageG8ToHalftone = 14,
    kStageG8ToErrorDiffusion = 15,
    kStageQ7YCCToC24 = 16,
    kStageC24ToQ7YCC = 17,
    kStageSorvoColorPack = 18,
    kStageBiLinearScale = 19,
    kStageNearestScale = 20,
    kStageHighQualityScaleUp = 21,
    kStageCutImage = 22,
    kStageLineDifference = 23,
    kStageBackgroundColorUnpack = 26,
    kStageSWGamma = 28,
    kStageTolvaYCC422ToC24 = 29,
    kStageTolvaYCC422ToTrueGray = 30,
    kStageTolvaCisPack = 31,
    kStageDremlaRgbCisPack = 32,
    kStageHorizontalMirror = 33,
    kStageLeftRightPadding = 34,
    kStageModifyWidth = 35,
    kStageNoProcessing = 0xFFFE,
};

// C24ToC48, G8ToG16, SorvoColorPack, BackgroundColorUnpack, NoProcessing,
// G8ToErrorDiffusion.
struct CImageProcess_Parameter_Pixel {
    uint32_t Pixel;
};

// C24ToG16, C24ToG8.
struct CImageProcess_Parameter_ColorToGray {
    uint32_t Pixel;
    double CofficientR;
    double CofficientG;
    double CofficientB;
    uint8_t ColorFilter;  // 0 weighted, 1 to 3 one channel
};

struct CImageProcess_Parameter_C24ToQ7YCC {
    uint32_t Pixel;
    double fYCCRPart;
    double fYCCGPart;
    double fYCCBPart;
};

// Q7YCCToC24, TolvaYCC422ToC24.
struct CImageProcess_Parameter_YCCToC24 {
    uint32_t Pixel;
    double fYCCRPart;
    double fYCCGPart;
    double fYCCBPart;
    uint8_t blApplyGamma;
    uint8_t bGammaTable[4][256];  // 1 to 3 for R, G and B; 0 is not read
};

struct CImageProcess_Parameter_YCCToTrueGray {
    uint32_t Pixel;
    uint8_t blApplyGamma;
    uint8_t bGammaTable[256];
};

struct CImageProcess_Parameter_SWGamma {
    uint32_t dwChannels;    // bytes per pixel, 1 or 3
    uint32_t dwPixelCount;  // pixels per line
    uint8_t bGammaTable[3][256];
};

struct CImageProcess_Parameter_G8ToLineart {
    uint32_t Pixel;
    uint8_t bThreshold;
};

struct CImageProcess_Parameter_G8ToHalftone {
    uint32_t Pixel;
    uint8_t blCustomHalftoneTable;
    uint8_t bTableIndex;
    uint8_t bCustomTable[64];  // 8 rows of 8 thresholds
};

// BiLinearScale, NearestScale, HighQualityScaleUp.
struct CImageProcess_Parameter_Scale {
    uint32_t dwSrcWidth;
    uint32_t dwSrcLength;
    uint32_t dwDestWidth;
    uint32_t dwDestLength;
    uint32_t dwYRateFraction[2];  // numerator, denominator
    uint32_t dwBitsPerPixel;      // 1, 8 or 24
    uint8_t blYRateFraction;      // the page length is unknown: the fraction gives the line counts
};

struct CImageProcess_Parameter_CutImage {
    uint8_t blColor;
    uint8_t blDelayCutTop;
    uint32_t Pixel;
    uint32_t dwCutLeft;
    uint32_t dwCutRight;
    uint32_t dwCutTop;
};

struct CImageProcess_Parameter_LineDifference {
    uint32_t Pixel;
    uint32_t dwSkipLines[3];  // R, G, B
};

struct CImageProcess_Parameter_TolvaCisPack {
    uint32_t dwResolution;  // 600 or another
    uint32_t dwPixelSize;   // bytes per pixel slot
    uint32_t dwLeft;
    uint32_t dwPixels;
    uint8_t blReverse;
    uint8_t bReserved[11];  // not read
};

struct CImageProcess_Parameter_DremlaRgbCisPack {
    uint32_t dwPixelsPerSection;
    uint32_t dwBytesPerPixel;
    uint32_t dwLeft;
    uint32_t dwPixels;
    uint8_t blReverse;
    uint8_t blNotReorderSection;
    uint8_t blNotCutUnUsedPixels;
    uint8_t bCutSection[4][2];  // left and right cut of sections 0 to 3
    uint8_t bSectionOrder[4];
};

struct CImageProcess_Parameter_HorizontalMirror {
    uint32_t dwPixelPerLine;
    uint32_t dwBytePerPixel;
};

struct CImageProcess_Parameter_LeftRightPadding {
    uint32_t dwSourceBytesPerLine;
    uint32_t dwLeftPaddingBytes;
    uint32_t dwRightPaddingBytes;
    uint8_t bPaddingValue;
};

struct CImageProcess_Parameter_ModifyWidth {
    uint32_t dwSrcBytesPerLine;
    uint32_t dwDstBytesPerLine;
    uint8_t bPaddingValue;
};

static_assert(sizeof(CImageProcess_Parameter_Pixel) == 4);
static_assert(sizeof(CImageProcess_Parameter_ColorToGray) == 40);
static_assert(sizeof(CImageProcess_Parameter_C24ToQ7YCC) == 32);
static_assert(sizeof(CImageProcess_Parameter_YCCToC24) == 1064);
static_assert(sizeof(CImageProcess_Parameter_YCCToTrueGray) == 264);
static_assert(sizeof(CImageProcess_Parameter_SWGamma) == 776);
static_assert(sizeof(CImageProcess_Parameter_G8ToLineart) == 8);
static_assert(sizeof(CImageProcess_Parameter_G8ToHalftone) == 72);
static_assert(sizeof(CImageProcess_Parameter_Scale) == 32);
static_assert(offsetof(CImageProcess_Parameter_Scale, blYRateFraction) == 28);
static_assert(sizeof(CImageProcess_Parameter_CutImage) == 20);
static_assert(offsetof(CImageProcess_Parameter_CutImage, Pixel) == 4);
static_assert(sizeof(CImageProcess_Parameter_LineDifference) == 16);
static_assert(sizeof(CImageProcess_Parameter_TolvaCisPack) == 28);
static_assert(sizeof(CImageProcess_Parameter_DremlaRgbCisPack) == 32);
static_assert(sizeof(CImageProcess_Parameter_HorizontalMirror) == 8);
static_assert(sizeof(CImageProcess_Parameter_LeftRightPadding) == 16);
static_assert(sizeof(CImageProcess_Parameter_ModifyWidth) == 12);
