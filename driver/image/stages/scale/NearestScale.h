// Nearest-neighbour scaling, also of 1-bit lines: NearestScale.
#pragma once

#include "driver/image/CImageProcess.h"

void NearestScale_Init(CImageProcess_StageInformation *stage);
void NearestScale_Reset(CImageProcess_StageInformation *stage);
void NearestScale_Do(CImageProcess_StageInformation *stage);
void NearestScale_Terminate(CImageProcess_StageInformation *stage);
