// The one thread of a scan job that talks to the scanner while pages are
// scanned. It prepares the device, then for every page sets the window
// again when needed, reserves the unit, reads image blocks until the device
// reports the end of the page, releases the unit, checks the media, and
// writes everything as packets (PipePacket.h) into the front IO pipe and,
// in two-sided modes, the rear IO pipe. It always ends the job with a
// release-unit packet marked job-finished, so every later thread drains.
#pragma once

// The thread body of the IO slot; the argument is the per-device record.
void *IOThread(void *record);
