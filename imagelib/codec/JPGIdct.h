// Fast integer transforms of the own codec: the AAN arrangement with 8
// fractional bits, the same arithmetic as libjpeg-turbo's fast integer
// method, so that gray output matches what that method gives.
#pragma once

#include "imagelib/base/KVTypes.h"

// Dequantises (multipliers scaled with shift 12) and inverse-transforms one
// block in natural order into 8 rows of 8 samples, rows ulStride apart.
void jpgIdctFast(const int32_t *pCoef, const int32_t *pMult, u8 *pOut, size_t ulStride);
// The samples of a block whose only coefficient is the DC.
u8 jpgIdctDCOnly(int32_t nCoef, int32_t nMult);
// Forward-transforms one block of level-shifted samples in place; the
// outputs carry the factor 8 that the encoder's divisors include.
void jpgFdctFast(int32_t *pBlock);
