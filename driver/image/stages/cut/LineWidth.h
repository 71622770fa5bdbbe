// Stages that change how lines are laid out without changing a value:
// HorizontalMirror, LeftRightPadding and ModifyWidth.
#pragma once

#include "driver/image/CImageProcess.h"

void HorizontalMirror_Init(CImageProcess_StageInformation *stage);
void HorizontalMirror_Reset(CImageProcess_StageInformation *stage);
void HorizontalMirror_Do(CImageProcess_StageInformation *stage);

void LeftRightPadding_Init(CImageProcess_StageInformation *stage);
void LeftRightPadding_Reset(CImageProcess_StageInformation *stage);
void LeftRightPadding_Do(CImageProcess_StageInformation *stage);

void ModifyWidth_Init(CImageProcess_StageInformation *stage);
void ModifyWidth_Reset(CImageProcess_StageInformation *stage);
void ModifyWidth_Do(CImageProcess_StageInformation *stage);
