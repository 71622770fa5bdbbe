// The Q7 YCC block coding: each 2x2 pixel block of a line pair is Y of
// top-left, bottom-left, top-right, bottom-right, then Cr and Cb.
// C24ToQ7YCC codes RGB line pairs (an odd last line is dropped) and
// Q7YCCToC24 decodes them in integers.
#pragma once

#include "driver/image/CImageProcess.h"

void C24ToQ7YCC_Init(CImageProcess_StageInformation *stage);
void C24ToQ7YCC_Reset(CImageProcess_StageInformation *stage);
void C24ToQ7YCC_Do(CImageProcess_StageInformation *stage);

void Q7YCCToC24_Init(CImageProcess_StageInformation *stage);
void Q7YCCToC24_Reset(CImageProcess_StageInformation *stage);
void Q7YCCToC24_Do(CImageProcess_StageInformation *stage);
