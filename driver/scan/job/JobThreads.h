// The pipeline threads of a job: the bodies they run, which of them a job's
// flags ask for and in which order they start, and their join.
//
// The bodies are a table of entry points, one per slot, each taking the
// per-device record. A slot without a body cannot be started: the job
// start then fails as for a thread that cannot be created (-2023). Tests
// put a table of their own in place through the seam.
#pragma once

#include <atomic>
#include <cstdint>

#include "driver/scan/job/job_state.h"

struct CScannerManagerScannerItem;

using JobThreadBody = void *(*)(void *record);

struct JobThreadBodies {
    JobThreadBody body[kJobThreadSlots];
};

namespace kq::seams {
// When set, the jobs run these bodies instead of the driver's own.
extern std::atomic<const JobThreadBodies *> jobThreadBodies;
}  // namespace kq::seams

// The bodies in use.
const JobThreadBodies &CurrentJobThreadBodies();
// "IO", "DeDuplex", "JpegDecode", "JpegEncode", "ImageProcess", "APRead".
const char *JobThreadName(JobThreadSlot slot);

// The threads the job's flags ask for, in the order they are created:
// JPEG encode, image process, JPEG decode, de-duplex, IO. Returns the count.
uint32_t JobThreadsToCreate(const CScannerManagerScannerItem *item, JobThreadSlot (&order)[kJobThreadSlots]);

// Creates one thread into its slot, with the record as its argument.
bool CreateJobThread(CScannerManagerScannerItem *item, JobThreadSlot slot);
// Creates the job's pipeline threads in their order, stopping at the first
// that cannot be created: then false with -2023 as the record's last
// status; the threads already started stay in their slots for the job end.
bool CreateJobThreads(CScannerManagerScannerItem *item);

// Waits for the thread of a slot, if there is one, and empties the slot.
void JoinJobThread(CScannerManagerScannerItem *item, JobThreadSlot slot);
bool JobThreadStarted(const CScannerManagerScannerItem *item, JobThreadSlot slot);
