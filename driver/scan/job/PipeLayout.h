// Which pipes a thread plan uses: each pipe of a plan with its side, the
// slots it fills (a pipe between two threads is the output slot of one and
// the input slot of the next), its (minimum, maximum) size pair and its log
// line; and the JPEG buffers the plan needs.
#pragma once

#include <cstdint>

#include "driver/scan/job/job_state.h"

struct CScannerManagerScannerItem;
struct JobSizes;
class CExtPipe;

enum PipeRole : uint16_t {
    PipeRole_IO = 1 << 0,  // written by the IO thread
    PipeRole_DeDuplexOut = 1 << 1,
    PipeRole_JpegDecodeIn = 1 << 2,
    PipeRole_JpegDecodeOut = 1 << 3,
    PipeRole_JpegEncodeIn = 1 << 4,
    PipeRole_JpegEncodeOut = 1 << 5,
    PipeRole_ImageProcessIn = 1 << 6,
    PipeRole_ImageProcessOut = 1 << 7,
    PipeRole_Read = 1 << 8,  // read by the application side
};

// The size pairs of the plan table: (S, I), (P, Q), (N, N) and (P, I).
enum class PipeSizing : uint8_t { SI, PQ, NN, PI };

struct PipeEntry {
    JobSide side;
    uint16_t roles;
    PipeSizing sizing;
    const char *logFormat;  // "  Allocate Front IO pipe (size: %lld-%lld) " and the others
};

struct PipeLayout {
    uint32_t dwPlan;
    uint32_t dwPipeCount;
    PipeEntry pipes[kJobPipeOwners];
    bool blJpegDecodeBuffer;
    bool blJpegEncodeBuffer;
};

// The layout of a plan; a plan without a row has no pipes (an empty layout).
const PipeLayout &PipeLayoutOf(uint32_t plan);

// The (minimum, maximum) of a sizing.
void PipeSizeOf(PipeSizing sizing, const JobSizes &sizes, int64_t *minimum, int64_t *maximum);

// The record's slot of a role on a side.
CExtPipe *&PipeSlot(CScannerManagerScannerItem *item, PipeRole role, JobSide side);
