// Process-wide state of the library's start and stop that the lower layers
// consult: the initialise count, and the hook of a fuller edition of the
// library, which this edition never loads.
#pragma once

#include <atomic>

extern std::atomic<int> nKVInitializeCount;

// The initialise count.
int GetInitializeStatus();
// Whether the fuller edition is loaded; always 0.
long jpgKVIsLibKelvaneLoaded();
// Offers the call to the fuller edition: logs "Bypass..." and returns 0.
long jpgKVLoadKelvane();
