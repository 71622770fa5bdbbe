// Accounting of the library's buffers while bit 29 of the level word is set:
// one entry per tracked buffer, totals of all and of internal bytes, peaks.
#pragma once

#include "imagelib/base/KVTypes.h"

void MemoryUsage_Initialize();
// Frees every entry and clears the totals.
void MemoryUsage_Reset();
// Records that pNew (replacing pOld, which may be null) holds ulSize bytes.
void MemoryUsage_Add(const void *pOld, const void *pNew, size_t ulSize, int nIsForInternal);
void MemoryUsage_Sub(const void *pBuffer);
size_t MemoryUsage_Current();
size_t MemoryUsageInternal_Current();
size_t MemoryUsage_Max();
size_t MemoryUsageInternal_Max();
// Logs one line per tracked buffer at level 1.
void MemoryUsage_CurrentList();
