// The stage that copies its input unchanged.
#pragma once

#include "driver/image/CImageProcess.h"
#include "driver/image/stages/StageRecords.h"

void NoProcessing_Init(CImageProcess_StageInformation *stage);
void NoProcessing_Reset(CImageProcess_StageInformation *stage);
void NoProcessing_Do(CImageProcess_StageInformation *stage);
