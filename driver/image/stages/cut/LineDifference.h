// Colour channels of sensors whose rows see different lines brought back
// together: LineDifference delays each channel by the lines it is ahead.
#pragma once

#include "driver/image/CImageProcess.h"

void LineDifference_Init(CImageProcess_StageInformation *stage);
void LineDifference_Reset(CImageProcess_StageInformation *stage);
void LineDifference_Do(CImageProcess_StageInformation *stage);
void LineDifference_Terminate(CImageProcess_StageInformation *stage);
