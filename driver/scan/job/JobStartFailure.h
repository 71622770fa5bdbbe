// How a step of the job start fails: it stores the reason as the record's
// last status, logs it and gives false.
#pragma once

struct CScannerManagerScannerItem;

// A failed device exchange: the IO object's code ("IO error!").
bool JobStartIoFailed(CScannerManagerScannerItem *item);
// A refusal or failure with its own code ("Get error code=%d").
bool JobStartFailed(CScannerManagerScannerItem *item, long code);
// A failure whose code a called step already stored as the last status.
bool JobStartFailedWithLastStatus(CScannerManagerScannerItem *item);
// Memory or, for a text beginning "DISK_FULL", a pipe's temporary file:
// -2006 ("memory allocation failed : %s").
bool JobStartOutOfMemory(CScannerManagerScannerItem *item, const char *what);
