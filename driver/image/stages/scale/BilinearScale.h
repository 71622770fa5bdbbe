// Two-tap linear interpolation in both directions, in fixed point with
// weights scaled by 2^23: BiLinearScale, 8 or 24 bits per pixel.
#pragma once

#include "driver/image/CImageProcess.h"

void BiLinearScale_Init(CImageProcess_StageInformation *stage);
void BiLinearScale_Reset(CImageProcess_StageInformation *stage);
void BiLinearScale_Do(CImageProcess_StageInformation *stage);
void BiLinearScale_Terminate(CImageProcess_StageInformation *stage);
