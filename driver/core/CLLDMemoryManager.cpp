/*
 * Hands out zeroed memory blocks and records each in a table, so that whatever was not returned is
 * freed with the manager. The table grows by a fixed step when full and reuses released entries.
 * One mutex guards the table and its counts in every call between construction and destruction.
 */
#include "driver/core/CLLDMemoryManager.h"

#include <cstdlib>
#include <cstring>

#include "driver/core/test_seams.h"

CLLDMemoryManager::CLLDMemoryManager()
{
    InitialInvalidKqMutex(&mLock);
    CreateKqMutex(&mLock);
}

CLLDMemoryManager::~CLLDMemoryManager()
{
    // No lock is taken here, so other threads must have finished with the manager and its blocks.
    for (uint32_t i = 0; i < dwCapacity; ++i)
        if (pEntries[i].inUse) std::free(pEntries[i].block);
    std::free(pEntries);
    DestroyKqMutex(&mLock);
}

void *CLLDMemoryManager::NewMem(uint32_t size)
{
    KqMutexLock lock(&mLock);
    if (dwUsed == dwCapacity) {
        // The zeroed new entries count as free. If this fails, the old table is untouched and its
        // blocks stay valid.
        auto *grown = static_cast<Entry *>(std::calloc(dwCapacity + kGrowth, sizeof(Entry)));
        if (grown == nullptr) return nullptr;
        if (dwCapacity > 0) std::memcpy(grown, pEntries, dwCapacity * sizeof(Entry));
        std::free(pEntries);
        pEntries = grown;
        dwCapacity += kGrowth;
    }
    if (kq::seams::NextAllocationFails()) return nullptr;
    // A request for 0 bytes gets a real one-byte block, so null always means failure; the table
    // still records size 0.
    void *block = std::calloc(1, size != 0 ? size : 1);
    if (block == nullptr) return nullptr;
    for (uint32_t i = 0; i < dwCapacity; ++i) {
        if (!pEntries[i].inUse) {
            pEntries[i] = {1, size, block};
            ++dwUsed;
            return block;
        }
    }
    std::free(block);  // unreachable: a free entry exists after growth
    return nullptr;
}

void CLLDMemoryManager::DeleteMem(void *block)
{
    if (block == nullptr) return;
    KqMutexLock lock(&mLock);
    // A pointer that is not in the table is ignored, so foreign memory is never freed here.
    for (uint32_t i = 0; i < dwCapacity; ++i) {
        if (pEntries[i].inUse && pEntries[i].block == block) {
            std::free(block);
            pEntries[i] = {0, 0, nullptr};
            --dwUsed;
            return;
        }
    }
}

uint32_t CLLDMemoryManager::BlockSize(const void *block) const
{
    if (block == nullptr) return 0;
    KqMutexLock lock(&mLock);
    for (uint32_t i = 0; i < dwCapacity; ++i)
        if (pEntries[i].inUse && pEntries[i].block == block) return pEntries[i].dwSize;
    // An unknown block gives 0, just as a block requested with size 0 does.
    return 0;
}

uint32_t CLLDMemoryManager::Capacity() const
{
    KqMutexLock lock(&mLock);
    return dwCapacity;
}

uint32_t CLLDMemoryManager::Used() const
{
    KqMutexLock lock(&mLock);
    return dwUsed;
}
