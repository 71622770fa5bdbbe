// Gray to line art by a fixed threshold: G8ToLineart. Bits are packed most
// significant first, 1 for a dark pixel, continuously over the block.
#pragma once

#include "driver/image/CImageProcess.h"

void G8ToLineart_Init(CImageProcess_StageInformation *stage);
void G8ToLineart_Reset(CImageProcess_StageInformation *stage);
void G8ToLineart_Do(CImageProcess_StageInformation *stage);
