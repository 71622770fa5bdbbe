// Registry of the blocks the driver hands to the application, so that the
// application can give a block back with KQMemFree and the driver can free
// whatever is left when it stops.
#pragma once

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
    // The size a registered block was made with; 0 for null and for blocks
    // it does not hold. A block handed back by the application is written
    // only within this size.
    uint32_t BlockSize(const void *block) const;

    uint32_t Capacity() const;
    uint32_t Used() const;

private:
    struct Entry {
        uint32_t inUse;
        uint32_t dwSize;
        void *block;
    };

    mutable mutex_Info mLock;
    Entry *pEntries = nullptr;
    uint32_t dwCapacity = 0;
    uint32_t dwUsed = 0;
};
