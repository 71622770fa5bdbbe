/*
 * Holds the atomic initialise count, which starts at zero, and hooks that return a constant 0.
 */
#include "imagelib/base/KVLifecycleState.h"

#include "imagelib/base/KVDebugLog.h"

std::atomic<int> nKVInitializeCount{0};

int GetInitializeStatus() { return nKVInitializeCount.load(); }

long jpgKVIsLibKelvaneLoaded() { return 0; }

long jpgKVLoadKelvane()
{
    KVLOG(1, "Bypass...\n");
    return 0;
}
