// The numbers of a job: its thread plan, page and pipe sizes, transfer and
// block sizes and the application buffer. Worked out once per job from the
// job's mode flags, the scan parameters and the model's answers; nothing
// here touches the device or allocates.
//
// Every product is taken in 64 bits. Device-derived block sizes (line and
// IO blocks, the transfer size they may raise) are capped at
// kMaxJobBlockBytes: the block buffer holds 16 of them, and a figure beyond
// the cap can only come from a device value no scanner means.
#pragma once

#include <cstdint>

#include "kqdriver.h"

// Bits of the thread plan.
enum JobThreadPlanBits : uint32_t {
    JobPlan_ImageProcess = 1,
    JobPlan_DeDuplex = 2,
    JobPlan_Duplex = 4,
    JobPlan_InterleavedDuplex = 8,
    JobPlan_JpegDecodeForProcess = 32,
    JobPlan_JpegReEncode = 64,
    JobPlan_JpegDecodeOnly = 128,
};

inline constexpr uint64_t kMaxJobBlockBytes = 16ull * 1024 * 1024;
// A device line longer than this is no scanner's.
inline constexpr uint64_t kMaxJobLineBytes = 16ull * 1024 * 1024;
inline constexpr int64_t kApBufferAdjustBytes = 0x3200000;  // 50 MiB
inline constexpr int64_t kJobPageSizeLimit = 150000000000ll;
inline constexpr int64_t kPipeHeaderBytes = 28;

// What the numbers are worked out from.
struct JobSizingInput {
    SCANPARAMETER_UNION ap;   // the application's record
    SCANPARAMETER_UNION dev;  // the device scan parameter
    // Mode flags of the job.
    bool blContinuousScan, blUnknownLength, blDuplex, blInterleavedDuplex, blDeDuplex;
    bool blJpegTransfer, blJpegReEncode, blJpegDecodeForProcess, blJpegDecodeOnly;
    bool blFrontChain;  // a front stage chain exists
    // The model's answers.
    uint32_t dwTransferSize;      // GetTransferSize
    uint32_t dwLineBoundary;      // GetLineBoundary
    uint32_t dwJpegSizeBoundary;  // GetJPEGSizeBoundary
    uint32_t dwDuplexMode;        // GetDuplexMode
    bool blFeature48, blFeature64;
    uint32_t dwDeMuxUnitBytes;
    uint32_t dwAPReadSize;  // the block size KQStartScan stored, 0 for whole pages
};

struct JobSizes {
    uint32_t dwThreadPlan;
    // Batch-scan settings.
    uint32_t dwUsageDivider;
    int64_t llHardLimit;
    uint32_t dwPageRange[2];
    int64_t llDisableThreshold;
    // Pages and blocks.
    uint64_t qwLineBytes;     // L: device bytes per line
    int64_t llIOPageBytes;    // one device page
    int64_t llAPPageBytes;    // A: one application page
    uint32_t dwTransferSize;  // T after it grew to fit the blocks
    uint32_t dwLineBlockBytes;
    uint32_t dwIOBlockBytes;
    uint64_t qwBlockBufferBytes;  // 16 T
    uint32_t dwJpegDecodeBufferSize;
    // The application buffer: the read size the job's reads use, which the
    // buffer always holds.
    uint32_t dwAPReadSize;
    bool blAPReadSizeAdjusted;
    bool blAPBufferOverLimit;  // the page passed 50 MiB: the read size was cut down
    // Pipes: S and I for the IO pipes, N the application page and a half,
    // P and Q for the inner pipes.
    int64_t S, N, I, P, Q;
};

// The plan number of the flags.
uint32_t JobThreadPlan(const JobSizingInput &in);

// 0 with every size filled, or the driver code that refuses the job (-2005
// for device figures no buffer can be sized from, -2006 for a page beyond
// the size limit). `why` names what was refused.
long ComputeJobSizes(const JobSizingInput &in, JobSizes *out, const char **why);

// The read size to fall back on when the application buffer cannot be had:
// about one IO block of whole lines (never less than one line).
uint32_t FallbackAPReadSize(const JobSizingInput &in, const JobSizes &sizes);

// A, the application page in bytes, from the records and the job's length
// flags (blUnknownLength, blContinuousScan).
int64_t ApplicationPageBytes(const JobSizingInput &in);

// What the reads of a page into the application buffer use: the read size,
// which the buffer must hold, and whether the job chose it in place of the
// block size (a whole page beyond 50 MiB, or of unknown length, is read in
// whole lines).
struct ApplicationReads {
    uint32_t dwReadSize;
    bool blAdjusted;
    bool blOverLimit;  // the page passed 50 MiB: the read size was cut down
};
// The reads of a block size (0: whole pages) for the application page A.
ApplicationReads ApplicationReadsOf(const SCANPARAMETER_UNION &ap, int64_t apPageBytes, uint32_t blockSize);
