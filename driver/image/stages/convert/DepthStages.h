// 8-bit samples widened to 16 bits: C24ToC48 and G8ToG16 (the same
// operation; the line structure is not used).
#pragma once

#include "driver/image/CImageProcess.h"

void WidenTo16_Init(CImageProcess_StageInformation *stage);
void WidenTo16_Reset(CImageProcess_StageInformation *stage);
void WidenTo16_Do(CImageProcess_StageInformation *stage);
