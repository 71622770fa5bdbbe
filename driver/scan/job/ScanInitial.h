// The job start: turns the parameters the application stored into a
// running job. KQStartScan runs it when no job is running.
#pragma once

struct CScannerManagerScannerItem;

// True with blJobAlive and blJobRunning set. False with both cleared and
// the reason as the record's last status; what was built stays in the
// record, and the caller's job end takes it down and releases the unit.
bool StartJob(CScannerManagerScannerItem *item);
