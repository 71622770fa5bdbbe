// Colour to gray: C24ToG8 (one byte per pixel) and C24ToG16 (the gray byte
// twice), weighted by integer weights scaled by 10000 or picking one
// channel. The line structure is not used: every whole pixel converts.
#pragma once

#include "driver/image/CImageProcess.h"

void ColorToGray_Init(CImageProcess_StageInformation *stage);
void ColorToGray_Reset(CImageProcess_StageInformation *stage);
void C24ToG8_Do(CImageProcess_StageInformation *stage);
void C24ToG16_Do(CImageProcess_StageInformation *stage);
