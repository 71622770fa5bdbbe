// Internal test seams. Nothing here is exported; production code only reads
// them, tests set them.
#pragma once

#include <atomic>

namespace kq::seams {

// Makes the nth allocation made through KqNew from now fail (1 = the next
// one); 0 turns the seam off.
void FailNthAllocation(int n);
// Consumes one count of the allocation seam; true when this allocation fails.
bool NextAllocationFails();

// When nonzero, the image-library bridge's start fails and reports this code.
extern std::atomic<long> bridgeStartFailure;

}  // namespace kq::seams
