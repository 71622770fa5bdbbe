// The model's stage-parameter area: one record for each stage the image
// plan and the background plan can name, the two plans' records apart. A
// plan entry points into it, so a plan holds until the next job start.
#pragma once

#include <cstdint>

#include "driver/image/stages/StageRecords.h"

struct ImagePlanRecords {
    CImageProcess_Parameter_YCCToC24 tolvaToColor;
    CImageProcess_Parameter_C24ToQ7YCC toQ7YCC;
    CImageProcess_Parameter_ColorToGray toGray16;
    CImageProcess_Parameter_ColorToGray toGray8;
    CImageProcess_Parameter_G8ToLineart toLineart;
    CImageProcess_Parameter_G8ToHalftone toHalftone;
    CImageProcess_Parameter_Pixel toErrorDiffusion;
    CImageProcess_Parameter_Scale scale;  // bilinear or nearest
    CImageProcess_Parameter_CutImage cut;
    CImageProcess_Parameter_ModifyWidth width;
};

struct BackgroundPlanRecords {
    CImageProcess_Parameter_C24ToQ7YCC toQ7YCC;
    CImageProcess_Parameter_Pixel toColor48;
    CImageProcess_Parameter_ColorToGray toGray16;
    CImageProcess_Parameter_ColorToGray toGray8;
    CImageProcess_Parameter_G8ToLineart toLineart;
    CImageProcess_Parameter_G8ToHalftone toHalftone;
    CImageProcess_Parameter_Scale scale;  // nearest
    CImageProcess_Parameter_Pixel unpack;
};

struct StageParameterArea {
    static constexpr uint32_t kSize = 3488;

    ImagePlanRecords image;
    BackgroundPlanRecords background;
    uint8_t bUnused[kSize - sizeof(ImagePlanRecords) - sizeof(BackgroundPlanRecords)];
};

static_assert(sizeof(StageParameterArea) == StageParameterArea::kSize);
