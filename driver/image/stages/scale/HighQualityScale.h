// Enlarging by repeating pixels and lines at truncated positions:
// HighQualityScaleUp, 8 or 24 bits per pixel.
#pragma once

#include "driver/image/CImageProcess.h"

void HighQualityScaleUp_Init(CImageProcess_StageInformation *stage);
void HighQualityScaleUp_Reset(CImageProcess_StageInformation *stage);
void HighQualityScaleUp_Do(CImageProcess_StageInformation *stage);
void HighQualityScaleUp_Terminate(CImageProcess_StageInformation *stage);
