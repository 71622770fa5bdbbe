/*
 * Describes every runnable thread plan as a row of a constant table and answers lookups on it.
 * CreateJobPipes takes a plan's row from PipeLayoutOf, and for each entry AddPipe asks PipeSizeOf
 * for the byte limits and PipeSlot for the record field of each role bit. One pipe with two roles
 * thus lands in the output slot of one stage and the input slot of the next. An entry's position
 * in its row becomes its index in the record's ownership list. The table never changes, and the
 * pipes themselves belong to the record.
 */
#include "driver/scan/job/PipeLayout.h"

#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/scan/job/JobSizing.h"

namespace {

// The side values index the record's slot arrays directly in PipeSlot.
constexpr JobSide F = JobSide_Front;
constexpr JobSide R = JobSide_Rear;
// Each role is one bit, so an entry joins them with an or: IO | IPI is 1 | 64 = 65, a single pipe
// that the IO thread fills and image processing drains.
constexpr uint16_t IO = PipeRole_IO, DDO = PipeRole_DeDuplexOut, JDI = PipeRole_JpegDecodeIn,
                   JDO = PipeRole_JpegDecodeOut, JEI = PipeRole_JpegEncodeIn, JEO = PipeRole_JpegEncodeOut,
                   IPI = PipeRole_ImageProcessIn, IPO = PipeRole_ImageProcessOut, RD = PipeRole_Read;
using S = PipeSizing;

// AddPipe hands these strings to DbgPrintf as the format with two long long values, minimum then
// maximum, so each needs exactly two %lld in that order.
constexpr const char *kFrontIO = "  Allocate Front IO pipe (size: %lld-%lld) ";
constexpr const char *kRearIO = "  Allocate Rear IO pipe (size: %lld-%lld) ";
// Names the last pipe of a plan with a stage after IO; where the application reads the IO pipe
// itself, the IO line is logged instead.
constexpr const char *kFrontRead = "  Allocate Front Read pipe (size: %lld-%lld) ";
constexpr const char *kRearRead = "  Allocate Rear Read pipe (size: %lld-%lld) ";
// Used where image processing follows the de-duplex stage; output that goes straight to the
// application logs as a Read pipe.
constexpr const char *kFrontDD = "  Allocate Front DeDuplex output pipe (size: %lld-%lld) ";
constexpr const char *kRearDD = "  Allocate Rear DeDuplex output pipe (size: %lld-%lld) ";
constexpr const char *kFrontJD = "  Allocate Front Jpeg decode output pipe (size: %lld-%lld) ";
constexpr const char *kRearJD = "  Allocate Rear Jpeg decode output pipe (size: %lld-%lld) ";
// Used where image processing feeds the encoder. In plans 64 and 68 the decoder feeds it directly,
// and that pipe logs as decode output.
constexpr const char *kFrontJE = "  Allocate Front Jpeg encode input pipe (size: %lld-%lld) ";
constexpr const char *kRearJE = "  Allocate Rear Jpeg encode input pipe (size: %lld-%lld) ";

// IP = image process, DD = de-duplex, JD = JPEG decode, JE = JPEG encode.
// A pipe that serves two roles is one pipe; its log line names the role
// the plan's table names it by.
const PipeLayout kLayouts[] = {
    // IO -> read
    {0, 1, {{F, IO | RD, S::SI, kFrontIO}}, false, false},
    // IO -> IP -> read
    {1, 2, {{F, IO | IPI, S::SI, kFrontIO}, {F, IPO | RD, S::PQ, kFrontRead}}, false, false},
    // IO -> read, both sides
    {4, 2, {{F, IO | RD, S::SI, kFrontIO}, {R, IO | RD, S::NN, kRearIO}}, false, false},
    // IO -> IP -> read, both sides
    {5,
     4,
     {{F, IO | IPI, S::SI, kFrontIO},
      {R, IO | IPI, S::SI, kRearIO},
      {F, IPO | RD, S::PQ, kFrontRead},
      {R, IPO | RD, S::NN, kRearRead}},
     false,
     false},
    // IO -> DD -> read
    {6, 3, {{F, IO, S::SI, kFrontIO}, {F, DDO | RD, S::PQ, kFrontRead}, {R, DDO | RD, S::NN, kRearRead}}, false, false},
    // IO -> DD -> IP -> read
    {7,
     5,
     {{F, IO, S::SI, kFrontIO},
      {F, DDO | IPI, S::PQ, kFrontDD},
      {R, DDO | IPI, S::PQ, kRearDD},
      {F, IPO | RD, S::PQ, kFrontRead},
      {R, IPO | RD, S::NN, kRearRead}},
     false,
     false},
    // IO -> read, paired
    {12, 2, {{F, IO | RD, S::SI, kFrontIO}, {R, IO | RD, S::SI, kRearIO}}, false, false},
    // IO -> IP -> read, paired
    {13,
     4,
     {{F, IO | IPI, S::SI, kFrontIO},
      {R, IO | IPI, S::SI, kRearIO},
      {F, IPO | RD, S::PQ, kFrontRead},
      {R, IPO | RD, S::PQ, kRearRead}},
     false,
     false},
    // IO -> DD -> read, paired
    {14,
     3,
     {{F, IO, S::SI, kFrontIO}, {F, DDO | RD, S::PQ, kFrontRead}, {R, DDO | RD, S::PQ, kRearRead}},
     false,
     false},
    // IO -> DD -> IP -> read, paired
    {15,
     5,
     {{F, IO, S::SI, kFrontIO},
      {F, DDO | IPI, S::PQ, kFrontDD},
      {R, DDO | IPI, S::PQ, kRearDD},
      {F, IPO | RD, S::PQ, kFrontRead},
      {R, IPO | RD, S::PI, kRearRead}},
     false,
     false},
    // IO -> JD -> IP -> JE -> read
    {33,
     4,
     {{F, IO | JDI, S::SI, kFrontIO},
      {F, JDO | IPI, S::PQ, kFrontJD},
      {F, IPO | JEI, S::PQ, kFrontJE},
      {F, JEO | RD, S::PQ, kFrontRead}},
     true,
     true},
    {37,
     8,
     {{F, IO | JDI, S::SI, kFrontIO},
      {R, IO | JDI, S::SI, kRearIO},
      {F, JDO | IPI, S::PQ, kFrontJD},
      {R, JDO | IPI, S::PQ, kRearJD},
      {F, IPO | JEI, S::PQ, kFrontJE},
      {R, IPO | JEI, S::PQ, kRearJE},
      {F, JEO | RD, S::PQ, kFrontRead},
      {R, JEO | RD, S::PQ, kRearRead}},
     true,
     true},
    // IO -> JD -> JE -> read
    {64,
     3,
     {{F, IO | JDI, S::SI, kFrontIO}, {F, JDO | JEI, S::PQ, kFrontJD}, {F, JEO | RD, S::PQ, kFrontRead}},
     true,
     true},
    {68,
     6,
     {{F, IO | JDI, S::SI, kFrontIO},
      {R, IO | JDI, S::SI, kRearIO},
      {F, JDO | JEI, S::PQ, kFrontJD},
      {R, JDO | JEI, S::PQ, kRearJD},
      {F, JEO | RD, S::PQ, kFrontRead},
      {R, JEO | RD, S::PQ, kRearRead}},
     true,
     true},
    // IO -> JD -> read
    {128, 2, {{F, IO | JDI, S::SI, kFrontIO}, {F, JDO | RD, S::PQ, kFrontRead}}, true, false},
    {192, 2, {{F, IO | JDI, S::SI, kFrontIO}, {F, JDO | RD, S::PQ, kFrontRead}}, true, false},
    {132,
     4,
     {{F, IO | JDI, S::SI, kFrontIO},
      {R, IO | JDI, S::SI, kRearIO},
      {F, JDO | RD, S::PQ, kFrontRead},
      {R, JDO | RD, S::PQ, kRearRead}},
     true,
     false},
    {196,
     4,
     {{F, IO | JDI, S::SI, kFrontIO},
      {R, IO | JDI, S::SI, kRearIO},
      {F, JDO | RD, S::PQ, kFrontRead},
      {R, JDO | RD, S::PQ, kRearRead}},
     true,
     false},
    // IO -> JD -> IP -> read
    {161,
     3,
     {{F, IO | JDI, S::SI, kFrontIO}, {F, JDO | IPI, S::PQ, kFrontJD}, {F, IPO | RD, S::PQ, kFrontRead}},
     true,
     false},
    {165,
     6,
     {{F, IO | JDI, S::SI, kFrontIO},
      {R, IO | JDI, S::SI, kRearIO},
      {F, JDO | IPI, S::PQ, kFrontJD},
      {R, JDO | IPI, S::PQ, kRearJD},
      {F, IPO | RD, S::PQ, kFrontRead},
      {R, IPO | RD, S::PQ, kRearRead}},
     true,
     false},
};

// The answer for a plan without a row. Its pipe count of 0 is what PlanCanRun tests, and its plan
// number cannot be 0 because 0 is a real plan (IO -> read).
const PipeLayout kNoPipes = {0xFFFFFFFF, 0, {}, false, false};

}  // namespace

// Finds the row by exact match. The reference is to static constant data, so it stays valid and
// the caller frees nothing. Plan 5 gives the four-pipe row, while plan 2 has no row and gives
// kNoPipes.
const PipeLayout &PipeLayoutOf(uint32_t plan)
{
    // Plan numbers have gaps (15 is followed by 33), so they cannot serve as an index into the
    // table.
    for (const PipeLayout &layout : kLayouts)
        if (layout.dwPlan == plan) return layout;
    return kNoPipes;
}

// Turns a table entry's sizing into byte limits computed for this job. Both outputs are written
// for each of the four sizings; a new one needs its own case here, or the caller keeps the values
// it passed in.
void PipeSizeOf(PipeSizing sizing, const JobSizes &sizes, int64_t *minimum, int64_t *maximum)
{
    switch (sizing) {
    // The pair of the pipes the IO thread fills, except the rear one of plan 4.
    case PipeSizing::SI: *minimum = sizes.S, *maximum = sizes.I; break;
    case PipeSizing::PQ: *minimum = sizes.P, *maximum = sizes.Q; break;
    // Equal limits give the pipe a fixed size. Only the rear pipes read by the application in
    // plans 4, 5, 6 and 7 use this.
    case PipeSizing::NN: *minimum = sizes.N, *maximum = sizes.N; break;
    // Only the rear Read pipe of plan 15 has this pair.
    case PipeSizing::PI: *minimum = sizes.P, *maximum = sizes.I; break;
    }
}

// Returns a reference to the pointer in the record, so AddPipe can assign through it. The role
// must be a single bit: a combined mask such as 65 matches no case and would select the read slot.
CExtPipe *&PipeSlot(CScannerManagerScannerItem *item, PipeRole role, JobSide side)
{
    switch (role) {
    case PipeRole_IO: return item->pIOPipe[side];
    case PipeRole_DeDuplexOut: return item->pDeDuplexOutPipe[side];
    case PipeRole_JpegDecodeIn: return item->pJpegDecodeInPipe[side];
    case PipeRole_JpegDecodeOut: return item->pJpegDecodeOutPipe[side];
    case PipeRole_JpegEncodeIn: return item->pJpegEncodeInPipe[side];
    case PipeRole_JpegEncodeOut: return item->pJpegEncodeOutPipe[side];
    case PipeRole_ImageProcessIn: return item->pImageProcessInPipe[side];
    case PipeRole_ImageProcessOut: return item->pImageProcessOutPipe[side];
    // Leaves the switch for the shared return below, which gives the function a result on every
    // path.
    case PipeRole_Read: break;
    }
    return item->pReadPipe[side];
}
