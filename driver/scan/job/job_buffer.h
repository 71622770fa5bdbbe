// Buffers of a scan job and of its set-up steps: plain bytes from the C
// heap, zeroed, through the allocation seam so tests can make them fail.
// A failed allocation gives null, never an exception.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

// Null when the memory is not there (or the size does not fit a size_t).
uint8_t *JobAllocate(uint64_t size);

// Frees a buffer of JobAllocate and clears the pointer.
inline void JobFree(uint8_t *&buffer)
{
    std::free(buffer);
    buffer = nullptr;
}

struct JobBufferFree {
    void operator()(uint8_t *buffer) const { std::free(buffer); }
};
// A buffer that a step owns for its own duration.
using JobBuffer = std::unique_ptr<uint8_t[], JobBufferFree>;

inline JobBuffer JobAllocateOwned(uint64_t size) { return JobBuffer(JobAllocate(size)); }
