// A window cut out of the page: CutImage drops pixels (bytes at 1 bit per
// pixel) on the left and right of every line and lines at the page's top,
// or, in its delayed form, delays the page by the top lines.
#pragma once

#include "driver/image/CImageProcess.h"

void CutImage_Init(CImageProcess_StageInformation *stage);
void CutImage_Reset(CImageProcess_StageInformation *stage);
void CutImage_Do(CImageProcess_StageInformation *stage);
void CutImage_Terminate(CImageProcess_StageInformation *stage);
