// The page event between a page-mode job's IO thread and the application
// side: in page mode the IO thread waits before each further page until
// KQStartScan (or a cancel) wakes it. The IO side waits in a loop on a flag
// under the page mutex, so a spurious wake-up never starts a sheet.
#pragma once

struct CScannerManagerScannerItem;

// Clears the four page-event bytes (KQStartJob and the job end).
void PageEventClear(CScannerManagerScannerItem *item);

// IO side. Enable after the first page; Wait before each further page
// (returns once a waker has let it go, or at once after a cancel); Ended
// when the thread ends.
void PageEventEnable(CScannerManagerScannerItem *item);
void PageEventWait(CScannerManagerScannerItem *item);
void PageEventEnded(CScannerManagerScannerItem *item);

// Waker side: returns once the IO thread has been let go from its wait, or
// at once when the IO thread has ended. Polls every 100 ms while the IO
// thread has not reached its wait yet. Does nothing while the event is not
// enabled.
void PageEventWake(CScannerManagerScannerItem *item);
// The cancel's wake: lets the IO thread go when it waits, and returns at
// once otherwise (the thread then finds the cancel before its wait). Never
// blocks, so a cancel from the read thread or the job end cannot stall
// behind a page the IO thread is still scanning.
void PageEventWakeIfWaiting(CScannerManagerScannerItem *item);
