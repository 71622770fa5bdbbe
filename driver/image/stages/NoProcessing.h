// The stage that copies its input unchanged.
#pragma once

#include "driver/image/CImageProcess.h"

constexpr uint32_t kStageNoProcessing = 0xFFFE;

struct CImageProcess_Parameter_Pixel {
    uint32_t Pixel;  // not read by the stages that take this record
};

void NoProcessing_Init(CImageProcess_StageInformation *stage);
void NoProcessing_Reset(CImageProcess_StageInformation *stage);
void NoProcessing_Do(CImageProcess_StageInformation *stage);
