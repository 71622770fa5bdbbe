// Registry of the blocks the driver hands to the application, so that the
// application can give a block back with KQMemFree and the driver can free
// whatever is left when it stops.
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver/core/KQDrvThreadType.h"

class CLLDMemoryManager {
public:
    static constexpr uint32_t kGrowth = 10;

    CLLDMemoryManager();
    ~CLLDMemoryManager();
    CLLDMemoryManager(const CLLDMemoryManager &) = delete;
    CLLDMemoryManager &operator=(const CLLDMemoryManager &) = delete;

    // A new zero-filled block, registered; null when it cannot be allocated.
    void *NewMem(uint32_t size);
    // Frees a registered block; ignores null and blocks it does not hold.
    void DeleteMem(void *block);
    // The size of a block the registry holds, from its start; 0 for any
    // other pointer. Lets a caller write into a block it was handed back
    // without trusting that the block is still there.
    uint32_t HeldSize(const void *block) const;
    // True when the bytes [p, p + length) lie inside one held block.
    bool HoldsRange(const void *p, size_t length) const;

    uint32_t Capacity() const;
    uint32_t Used() const;

private:
    struct Entry {
        uint32_t inUse;
        void *block;
        uint32_t size;
    };

    mutable mutex_Info mLock;
    Entry *pEntries = nullptr;
    uint32_t dwCapacity = 0;
    uint32_t dwUsed = 0;
};
