// The page and job ends that the job and scan control functions sequence.
//
// This is the part of them that the job set-up needs: the page start, the
// page end of one-sided jobs and the job end's take-down. The two-sided
// page end (rear pages, multi-feed forwarding, the EOF and Trelix duplex
// modes) comes with the IO thread; until then a two-sided page end fails
// with -2005 and ends the job.
#pragma once

struct CScannerManagerScannerItem;

// The read state every page (or a continuous job) starts from: counters,
// pending messages and the cancel flag cleared, the sources at the read
// pipes. The callers set the read stage.
void ResetReadSide(CScannerManagerScannerItem *item);
// Resets the read side for the next page; always true.
bool StartPage(CScannerManagerScannerItem *item);
// Reads what is left of the page up to its release-unit packet and decides
// whether the job goes on (clears blJobRunning when it is over). 1 for a
// good page, 0 for a failed one (the reason is the last status).
bool EndPage(CScannerManagerScannerItem *item);
// Takes the whole job down: threads joined, buffers, pipes and chains
// freed, the unit released. False when the pipeline reported a failure.
bool EndJob(CScannerManagerScannerItem *item);
