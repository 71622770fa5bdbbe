// The chain of entropy-coded segment nodes.
#include "imagelib/codec/JPGCommon.h"
#include <algorithm>

#include "imagelib/base/KVMemory.h"

// Manages the nodes that hold entropy-coded data: a node is made with its first buffer, the buffer
// is replaced by a larger one as it fills, and a chain is freed from its head. Capacities leave
// out the JPGEcsRoom bytes allocated behind them. If growing fails, the old buffer stays valid and
// still belongs to the caller.
uchar *jpgAllocateECSData(uchar *pOld, size_t ulUsed, size_t *pulCapacity, size_t ulFirst, size_t ulGrowth)
{
    size_t capacity = *pulCapacity;
    // Kept only while more than ulGrowth bytes are free: with capacity 100 and 60 used, a growth
    // of 39 keeps the buffer and 40 replaces it.
    if (pOld != nullptr && capacity > ulUsed && ulGrowth < capacity - ulUsed) return pOld;
    if (pOld != nullptr && capacity != 0) {
        size_t grown = 0, total = 0;
        if (!KVAddSize(capacity, ulGrowth, &grown) || !KVAddSize(grown, JPGEcsRoom, &total)) return nullptr;
        uchar *buffer = AllocateMemoryInternal(nullptr, total, KVMemZeroFill);
        if (buffer == nullptr) return nullptr;
        // The byte at `used` may hold the first bits of a byte being filled.
        std::memcpy(buffer, pOld, std::min(ulUsed + 1, capacity + JPGEcsRoom));
        FreeMemoryInternal(pOld);
        *pulCapacity = grown;
        return buffer;
    }
    size_t total = 0;
    if (!KVAddSize(ulFirst, JPGEcsRoom, &total)) return nullptr;
    uchar *buffer = AllocateMemoryInternal(nullptr, total, KVMemZeroFill);
    if (buffer == nullptr) return nullptr;
    if (pOld != nullptr) FreeMemoryInternal(pOld);
    *pulCapacity = ulFirst;
    return buffer;
}

JPGEcsNode *jpgAllocateFirstECS(int32_t *plCount, size_t ulFirst, size_t ulGrowth)
{
    if (plCount == nullptr || *plCount < 0) return nullptr;
    JPGEcsNode *node = KVNewZeroed<JPGEcsNode>();
    if (node == nullptr) return nullptr;
    size_t capacity = 0;
    node->pData = jpgAllocateECSData(nullptr, 0, &capacity, ulFirst, ulGrowth);
    if (node->pData == nullptr) {
        FreeMemoryInternal(node);
        return nullptr;
    }
    // For an open node ulLength is the capacity, not the bytes written.
    node->ulLength = capacity;
    ++*plCount;
    return node;
}

void jpgFreeECS(JPGEcsNode *pHead)
{
    while (pHead != nullptr) {
        // Read before the node is freed.
        JPGEcsNode *next = pHead->pNext;
        FreeMemoryInternal(pHead->pData);
        FreeMemoryInternal(pHead);
        pHead = next;
    }
}
