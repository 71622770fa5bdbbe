// Gray to line art by error diffusion: G8ToErrorDiffusion. Errors carry
// from the left neighbour and the three pixels above, and are not carried
// into a pixel whose 2x2 window holds a sharp edge.
#pragma once

#include "driver/image/CImageProcess.h"

void G8ToErrorDiffusion_Init(CImageProcess_StageInformation *stage);
void G8ToErrorDiffusion_Reset(CImageProcess_StageInformation *stage);
void G8ToErrorDiffusion_Do(CImageProcess_StageInformation *stage);
void G8ToErrorDiffusion_Terminate(CImageProcess_StageInformation *stage);
