// The Tolva YCC 4:2:2 plane group: each line pair is four planes of Pixel
// bytes (Y of line 1, Y of line 2, Cb, Cr), a chroma byte serving the two
// pixels above one another. TolvaYCC422ToC24 turns a group into two RGB
// lines through clamp-and-gamma tables; TolvaYCC422ToTrueGray keeps the
// two Y planes.
#pragma once

#include "driver/image/CImageProcess.h"

void TolvaYCC422ToC24_Init(CImageProcess_StageInformation *stage);
void TolvaYCC422ToC24_Reset(CImageProcess_StageInformation *stage);
void TolvaYCC422ToC24_Do(CImageProcess_StageInformation *stage);

void TolvaYCC422ToTrueGray_Init(CImageProcess_StageInformation *stage);
void TolvaYCC422ToTrueGray_Reset(CImageProcess_StageInformation *stage);
void TolvaYCC422ToTrueGray_Do(CImageProcess_StageInformation *stage);
