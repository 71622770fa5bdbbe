// Planar colour lines (R, G and B planes of Pixel bytes) and interleaved
// ones: SorvoColorPack interleaves, BackgroundColorUnpack splits.
#pragma once

#include "driver/image/CImageProcess.h"

void ColorPlanes_Init(CImageProcess_StageInformation *stage);
void ColorPlanes_Reset(CImageProcess_StageInformation *stage);
void SorvoColorPack_Do(CImageProcess_StageInformation *stage);
void BackgroundColorUnpack_Do(CImageProcess_StageInformation *stage);
