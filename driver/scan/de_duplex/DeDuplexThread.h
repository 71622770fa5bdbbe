// The de-duplex thread of the interleaved duplex modes (1, 2 and 3): the
// scanner sends front and rear in one stream of alternating chunks of the
// de-multiplexing unit. Each image packet of the front IO pipe is split
// into its front half, which goes on with the packet's header, and its rear
// half, which goes bare into the rear output pipe; every other packet goes
// on to the front output. Control packets keep flowing after a cancel or a
// failure, so the job always drains.
#pragma once

#include <cstdint>

struct CScannerManagerScannerItem;

// Thread entry the job start creates; the argument is the per-device
// record. It ends after forwarding the job-finished release-unit packet.
void *DeDuplexThread(void *record);
