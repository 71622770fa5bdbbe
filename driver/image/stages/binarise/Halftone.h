// Gray to halftone by an ordered 8x8 pattern: G8ToHalftone. The pattern row
// follows the page's line, the column the bit's place in its output byte.
#pragma once

#include <cstdint>

#include "driver/image/CImageProcess.h"

// The 16 built-in patterns, pattern k at bytes 64k to 64k + 63, row-major.
extern const uint8_t CImageProcess_HalftoneTable[16 * 64];

void G8ToHalftone_Init(CImageProcess_StageInformation *stage);
void G8ToHalftone_Reset(CImageProcess_StageInformation *stage);
void G8ToHalftone_Do(CImageProcess_StageInformation *stage);
