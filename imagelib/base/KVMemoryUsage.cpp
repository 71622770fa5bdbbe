/*
 * Keeps a record of live buffers in a doubly linked list, which fixes the order of listing, and in
 * a hash map from address to entry. MemoryUsage_Add creates, moves or grows an entry and raises
 * totals and peaks; MemoryUsage_Sub removes it and lowers the totals. One mutex guards the list,
 * the map and updates of the totals, while the getters read the atomics without it. A buffer
 * allocated while bit 29 was clear has no entry, and releasing it changes nothing.
 */
#include "imagelib/base/KVMemoryUsage.h"

#include <atomic>
#include <mutex>
#include <new>
#include <unordered_map>

#include "imagelib/base/KVDebugLog.h"
#include "imagelib/base/KVMemory.h"

namespace {

// One tracked buffer. Entries come straight from the process heap and are
// never tracked themselves; they keep the order in which buffers were first
// tracked, and a map finds an entry by its buffer without walking the list.
struct MemoryUsage {
    const void *pPtr;
    // Charged bytes, including KVMemEntryCharge, not the bare size of the buffer.
    size_t unSize;
    // Decides at release whether the internal total is lowered as well.
    int nIsForInternal;
    MemoryUsage *pNext;
    MemoryUsage *pPrev;
};

std::mutex mMemoryUsageLock;
MemoryUsage *pMemoryUsageFirst = nullptr;
MemoryUsage *pMemoryUsageLast = nullptr;
std::unordered_map<const void *, MemoryUsage *> *pMemoryUsageIndex = nullptr;
std::atomic<size_t> unMemoryUsage{0};
std::atomic<size_t> unMemoryUsageInternal{0};
std::atomic<size_t> unMemoryUsageMax{0};
std::atomic<size_t> unMemoryUsageInternalMax{0};

bool AccountingOn() { return (KVDebugLevel() & KVLevelAccounting) != 0; }

void RaisePeak(std::atomic<size_t> &peak, size_t value)
{
    // Load and store are separate steps, so this relies on the caller holding mMemoryUsageLock.
    if (peak.load() < value) peak.store(value);
}

void Unlink(MemoryUsage *entry)
{
    (entry->pPrev != nullptr ? entry->pPrev->pNext : pMemoryUsageFirst) = entry->pNext;
    (entry->pNext != nullptr ? entry->pNext->pPrev : pMemoryUsageLast) = entry->pPrev;
}

void SubtractClamped(std::atomic<size_t> &total, size_t amount)
{
    // Stops at zero because an unsigned difference would wrap: 100 less 150 gives 0. The caller
    // must hold the lock here too.
    size_t now = total.load();
    total.store(now > amount ? now - amount : 0);
}

// A new entry at the end of the list, indexed; null when memory is short.
MemoryUsage *AppendEntry(const void *pBuffer)
{
    auto *entry = new (std::nothrow) MemoryUsage{pBuffer, 0, 0, nullptr, pMemoryUsageLast};
    if (entry == nullptr) return nullptr;
    // The map goes first since it is the step that can throw; the entry is not yet linked at that
    // point, so deleting it is enough to undo the work.
    try {
        if (pMemoryUsageIndex == nullptr) pMemoryUsageIndex = new std::unordered_map<const void *, MemoryUsage *>();
        (*pMemoryUsageIndex)[pBuffer] = entry;
    } catch (...) {
        delete entry;
        return nullptr;
    }
    (pMemoryUsageLast != nullptr ? pMemoryUsageLast->pNext : pMemoryUsageFirst) = entry;
    pMemoryUsageLast = entry;
    return entry;
}

MemoryUsage *FindEntry(const void *pBuffer)
{
    // There is no map until the first buffer is tracked, and again none after MemoryUsage_Reset.
    if (pMemoryUsageIndex == nullptr) return nullptr;
    auto it = pMemoryUsageIndex->find(pBuffer);
    return it != pMemoryUsageIndex->end() ? it->second : nullptr;
}

}  // namespace

void MemoryUsage_Initialize() {}

void MemoryUsage_Reset()
{
    std::lock_guard<std::mutex> lock(mMemoryUsageLock);
    for (MemoryUsage *entry = pMemoryUsageFirst; entry != nullptr;) {
        MemoryUsage *next = entry->pNext;
        delete entry;
        entry = next;
    }
    pMemoryUsageFirst = pMemoryUsageLast = nullptr;
    delete pMemoryUsageIndex;
    pMemoryUsageIndex = nullptr;
    unMemoryUsage = unMemoryUsageInternal = unMemoryUsageMax = unMemoryUsageInternalMax = 0;
}

void MemoryUsage_Add(const void *pOld, const void *pNew, size_t ulSize, int nIsForInternal)
{
    // A failed allocation leaves the old entry alone, as the caller still holds the old buffer.
    if (pNew == nullptr || !AccountingOn()) return;
    std::lock_guard<std::mutex> lock(mMemoryUsageLock);
    MemoryUsage *entry = pOld != nullptr ? FindEntry(pOld) : nullptr;
    if (entry != nullptr && pOld != pNew) {
        // The buffer has moved, so the same entry is filed under its new address and keeps its
        // charge and its place in the list.
        pMemoryUsageIndex->erase(pOld);
        try {
            (*pMemoryUsageIndex)[pNew] = entry;
        } catch (...) {
            Unlink(entry);
            delete entry;
            entry = nullptr;
        }
    }
    if (entry == nullptr) entry = AppendEntry(pNew);
    if (entry == nullptr) {
        KVLOG(1, "Warning!!Memory allocation failed on MemoryUsage.\n");
        return;
    }
    size_t charged = ulSize + KVMemEntryCharge;
    // A charge can grow but not shrink, just as HeapAllocate keeps a larger block. A 100-byte
    // buffer is charged 124; asked for again at 200 bytes it is charged 224, a growth of 100; at
    // 50 bytes the 74 adds nothing and 224 stays.
    size_t growth = entry->unSize < charged ? charged - entry->unSize : 0;
    entry->unSize += growth;
    unMemoryUsage += growth;
    if (nIsForInternal != 0) unMemoryUsageInternal += growth;
    entry->pPtr = pNew;
    entry->nIsForInternal = nIsForInternal;
    RaisePeak(unMemoryUsageMax, unMemoryUsage.load());
    RaisePeak(unMemoryUsageInternalMax, unMemoryUsageInternal.load());
}

void MemoryUsage_Sub(const void *pBuffer)
{
    if (pBuffer == nullptr || !AccountingOn()) return;
    std::lock_guard<std::mutex> lock(mMemoryUsageLock);
    MemoryUsage *entry = FindEntry(pBuffer);
    if (entry == nullptr) return;
    pMemoryUsageIndex->erase(pBuffer);
    Unlink(entry);
    SubtractClamped(unMemoryUsage, entry->unSize);
    if (entry->nIsForInternal != 0) SubtractClamped(unMemoryUsageInternal, entry->unSize);
    delete entry;
}

size_t MemoryUsage_Current() { return unMemoryUsage.load(); }
size_t MemoryUsageInternal_Current() { return unMemoryUsageInternal.load(); }
size_t MemoryUsage_Max() { return unMemoryUsageMax.load(); }
size_t MemoryUsageInternal_Max() { return unMemoryUsageInternalMax.load(); }

void MemoryUsage_CurrentList()
{
    // Held for the whole walk so that no entry is deleted under it. std::mutex is not recursive,
    // so code reached through KVLOG must not take this lock again.
    std::lock_guard<std::mutex> lock(mMemoryUsageLock);
    for (const MemoryUsage *entry = pMemoryUsageFirst; entry != nullptr; entry = entry->pNext) {
        KVLOG(1, "In: MemoryUsage->pPtr=0x%p, MemoryUsage->unSize=%zu, MemoryUsage->nIsForInternal=%d\n", entry->pPtr,
              entry->unSize, entry->nIsForInternal);
    }
}
