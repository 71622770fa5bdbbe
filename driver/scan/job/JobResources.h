// Taking down what a job start built: the pipeline threads joined, the
// buffers, the pipes of the ownership list and the stage chains freed, and
// every reference to them cleared. Used by the job end, and so after a job
// start that failed half-way: nothing it made is left behind.
#pragma once

struct CScannerManagerScannerItem;

// Before joining, a thread whose upstream thread was never started (a job
// start that failed while creating the threads) is sent the job-finished
// release-unit packet its upstream would have sent, so that it drains and
// ends; so is one whose upstream IO thread has already ended.
void ReleaseJobResources(CScannerManagerScannerItem *item);
