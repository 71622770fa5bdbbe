// The application read thread: one per page, started by KQStartScan and
// joined by KQStopScan. It reads the page through the read side in blocks
// of the application read size and hands each block to the callback.
#pragma once

// Thread entry; the argument is the per-device record.
void *APReadThread(void *record);
