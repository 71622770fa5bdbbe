/*
 * Copies each input block to the output as it is and keeps no state between calls.
 */
#include "driver/image/stages/convert/NoProcessing.h"

#include <cstring>

void NoProcessing_Init(CImageProcess_StageInformation *) {}

void NoProcessing_Reset(CImageProcess_StageInformation *) {}

void NoProcessing_Do(CImageProcess_StageInformation *stage)
{
    if (!CImageProcess::ResizeStageBuffer(stage, stage->dwInputSize)) return;
    stage->dwOutputSize = stage->dwInputSize;
    // An empty block skips memcpy, whose pointers must be valid even for zero bytes.
    if (stage->dwInputSize != 0) std::memcpy(stage->pOutput, stage->pInput, stage->dwInputSize);
}
