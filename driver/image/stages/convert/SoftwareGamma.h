// A table lookup per channel: SWGamma.
#pragma once

#include "driver/image/CImageProcess.h"

void SWGamma_Init(CImageProcess_StageInformation *stage);
void SWGamma_Reset(CImageProcess_StageInformation *stage);
void SWGamma_Do(CImageProcess_StageInformation *stage);
