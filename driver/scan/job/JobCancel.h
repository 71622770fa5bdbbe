// Cancelling a job from the application side (KQStopScan, KQStopJob, a
// callback result of 2).
#pragma once

struct CScannerManagerScannerItem;

// Sets the job's cancel flag once a page was started, and lets a page-mode
// IO thread waiting for the next page see it.
void DoCancel(CScannerManagerScannerItem *item);

// Whether a page-mode job's IO thread waits for KQStartScan before each
// further page (page mode and feature 60).
bool PageModeWaits(const CScannerManagerScannerItem *item);
