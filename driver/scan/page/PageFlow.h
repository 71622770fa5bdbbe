// The page start, the page end and the job end that the job and scan
// control functions sequence: one-sided pages, the front and rear pages of
// two-pipe duplex sheets with their multi-feed forwarding (also in the EOF
// and Trelix duplex modes), and the job's take-down.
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
