// Raw dumps of the streams the exported decode and encode functions see.
#pragma once

#include "imagelib/base/KVTypes.h"

// A dump name with XXXX replaced by the last four decimal digits of nPage.
void KVDumpName(char *pName, size_t ulSize, const char *pPattern, unsigned nPage);
// Writes a dump while raw dumps are on (bit 30) at the level given.
void KVDumpStream(u32 ulLevel, const uchar *pData, u64 ulSize, const char *pName);
// Writes a dump at a debug level above 4 with raw dumps on for that write.
void KVDumpStreamForced(const uchar *pData, u64 ulSize, const char *pName);
