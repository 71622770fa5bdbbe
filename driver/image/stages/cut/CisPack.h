// Lines of contact image sensors put in pixel order through a table of
// source byte offsets: TolvaCisPack (three interleaved segments) and
// DremlaRgbCisPack (four sections in byte planes, cut and reordered).
#pragma once

#include "driver/image/CImageProcess.h"

void TolvaCisPack_Init(CImageProcess_StageInformation *stage);
void TolvaCisPack_Reset(CImageProcess_StageInformation *stage);
void TolvaCisPack_Do(CImageProcess_StageInformation *stage);

void DremlaRgbCisPack_Init(CImageProcess_StageInformation *stage);
void DremlaRgbCisPack_Reset(CImageProcess_StageInformation *stage);
void DremlaRgbCisPack_Do(CImageProcess_StageInformation *stage);
