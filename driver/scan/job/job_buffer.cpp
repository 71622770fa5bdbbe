/*
 * Provides the zeroed heap memory of a scan job, with null as the sign of failure.
 */
#include "driver/scan/job/job_buffer.h"

#include <limits>

#include "driver/core/test_seams.h"

uint8_t *JobAllocate(uint64_t size)
{
    if (size > std::numeric_limits<size_t>::max() || kq::seams::NextAllocationFails()) return nullptr;
    // A size of 0 still asks for one byte, so null is not an ambiguous answer.
    return static_cast<uint8_t *>(std::calloc(size != 0 ? static_cast<size_t>(size) : 1, 1));
}
