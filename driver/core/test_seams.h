// Internal test seams. Nothing here is exported; production code only reads
// them, tests set them.
#pragma once

#include <atomic>

struct KqTransportRow;
class CDeviceDescription;
struct SysvChannelNames;

namespace kq::seams {

// Makes the nth allocation made through KqNew from now fail (1 = the next
// one); 0 turns the seam off.
void FailNthAllocation(int n);
// Consumes one count of the allocation seam; true when this allocation fails.
bool NextAllocationFails();

// When nonzero, the image-library bridge's start fails and reports this code.
extern std::atomic<long> bridgeStartFailure;

// When set, the scanner manager enumerates this transport table (ended by a
// row whose functions are both null) instead of the built-in one, and
// matches against this device configuration table (ended by an entry of
// type 0). Null restores the built-in table.
extern std::atomic<const KqTransportRow *> transportTable;
extern std::atomic<const CDeviceDescription *> deviceConfigurationTable;

// Makes the nth CImageProcess::ResizeStageBuffer call from now fail as an
// exhausted memory would (1 = the next one); 0 turns the seam off.
void FailNthStageBuffer(int n);
bool NextStageBufferFails();

// Makes the nth JpegCrop call of the image-library bridge from now that
// feeds a strip (a source, no output), or that fetches output (an output,
// no source), fail as the library fails a page it has no memory for: the
// page's crop id is released and the call returns (-4001, -1012). 1 = the
// next such call; 0 turns the seam off.
void FailNthCropFeed(int n);
void FailNthCropFetch(int n);
bool NextCropFeedFails();
bool NextCropFetchFails();
// Makes the nth strip feed of the bridge from now wait `ms` milliseconds
// before it reaches the library (an encoder caught in the middle of a
// page); CropFeedHoldReached() is true from the moment that wait began
// until the next HoldNthCropFeed. 0 turns the seam off.
void HoldNthCropFeed(int n, int ms);
bool CropFeedHoldReached();
// The wait the feed that is now being made owes (0 for none).
int NextCropFeedHoldMs();

// The TCP transport's pause after it closes its connection, in milliseconds
// (1000 in the product, CBXClient_DIRECTLINK::kDisconnectPauseMs). Tests
// that do not look at the pause set it to 0: every start and stop of a driver
// with a served device would wait it out.
extern std::atomic<int> disconnectPauseMs;

// The System V transport's shared-memory names and lock files
// (driver/io/sysv/sysv_channels.h); null: the built-in ones. Tests name
// private ones, so that parallel runs never share a channel.
extern std::atomic<const SysvChannelNames *> sysvChannelNames;
// How long the System V transport waits for a reply, in seconds; 0: the
// built-in CBXClient::kReplySeconds.
extern std::atomic<int> sysvReplySeconds;

// When set, every read of the read side zeroes the whole rest of its buffer
// behind the bytes it copied, instead of only what it wrote there since it
// last zeroed it: the literal fill, that tests compare the buffers with.
extern std::atomic<bool> zeroWholeReadRest;

// When nonzero, the driver's local time (the device clock, dates written into
// the NVM) is this moment (seconds since the epoch) instead of now.
extern std::atomic<long long> fixedLocalTime;

}  // namespace kq::seams
