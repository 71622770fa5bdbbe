// All memory of the image library comes from here. Caller-visible buffers
// (decoded lines, JFIF streams) are released by the caller with FreeMemory
// and may be served by caller hooks; internal buffers always come from the
// process heap. While bit 29 of the level word is set every allocation is
// tracked with running totals and peaks.
#pragma once

#include "imagelib/base/KVTypes.h"

// Allocation flag: the buffer is zero-filled, whole.
constexpr u32 KVMemZeroFill = 0x40;
// Bytes charged per tracked buffer on top of its size.
constexpr size_t KVMemEntryCharge = 24;

using KVAllocFunction = void *(*)(size_t ulSize);
using KVFreeFunction = void (*)(void *pBuffer);
using KVReallocFunction = void *(*)(void *pBuffer, size_t ulSize);
using KVGlobalSizeFunction = size_t (*)(void *pBuffer, size_t ulSize, u32 ulFlags);

// A caller-visible buffer of ulSize bytes, or pBuffer made at least that
// large; null on failure (pBuffer then stays valid and unchanged).
uchar *AllocateMemory(uchar *pBuffer, size_t ulSize, u32 ulFlags);
// The same from the process heap only.
uchar *AllocateMemoryInternal(uchar *pBuffer, size_t ulSize, u32 ulFlags);
KV_EXPORT long FreeMemory(uchar *pBuffer);
void FreeMemoryInternal(const void *pBuffer);

// Installs the four caller hooks; returns 1 when all four are given. The set
// counts only when complete: with some but not all installed, AllocateMemory
// gives null and FreeMemory frees nothing.
int SetAllocFunctions(KVAllocFunction pAlloc, KVFreeFunction pFree, KVReallocFunction pRealloc,
                      KVGlobalSizeFunction pGlobalSize);

// Self-test of the memory at high debug levels: reads (and above level 8
// writes back) the last byte of the buffer, then allocates and frees 4096
// internal bytes. (0, 0), or (-4004, -1011) when that allocation fails.
KVMsg MemoryAllocationTest(uchar *pBuffer, int nCount, int nSize, long *pStatus);

// Test seam, never exported: the allocation after `skip` further ones fails
// (internal and caller-visible alike); -1 switches it off.
void KVTestFailAllocationAfter(long skip);

// Zero-filled internal record of type T, or null.
template <typename T>
T *KVNewZeroed()
{
    return reinterpret_cast<T *>(AllocateMemoryInternal(nullptr, sizeof(T), KVMemZeroFill));
}
