// The numbers of a job: plan numbers, pipe sizes, block and buffer sizes
// for a table of configurations, and the device figures that are refused.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "driver/scan/job/JobSizing.h"

namespace {

constexpr int64_t MiB = 1024 * 1024;
constexpr uint32_t T0 = 0x40000;  // the models' transfer size

// One-sided feeder, 8-bit gray, 1000 x 1000, whole-page reads; the device
// scans what the application asked for.
JobSizingInput Base()
{
    // Value-initialising clears every flag and count, so a case only sets what it changes. A zero
    // dwAPReadSize asks for whole-page reads, and a zero CacheSize leaves the default batch limits
    // in force.
    JobSizingInput in{};
    SCANPARAMETER_UNION &p = in.ap;
    p.Version = KQ_RECORD_VERSION;
    p.Size = sizeof p;
    p.XRes = p.YRes = 300;
    p.PixelNum = 1000;
    p.LineNum = 1000;
    p.BytesPerLine = 1000;
    p.ScanMode = 2;
    p.ScanMethod = 1;
    p.BitsPerPixel = 8;
    // The device record is a copy taken once the fields are filled, not a reference. A case that
    // changes a figure for both sides has to write in.ap and in.dev; writing one of them makes
    // application and device differ on purpose, as PaddedLines does.
    in.dev = p;
    in.dwTransferSize = T0;
    in.dwLineBoundary = 1;
    in.dwJpegSizeBoundary = 32;
    return in;
}

// Rows of kCases fill these fields by position, so a field added or moved here shifts every row.
// The columns after plan are expected results for the JobSizes members of the same meaning.
struct SizeCase {
    const char *name;
    std::function<void(JobSizingInput &)> change;
    uint32_t plan;
    int64_t S, I, N, P, Q;
    uint32_t T, lineBlock, ioBlock, apReadSize;
    bool adjusted;
};

// S = page + 28 per transfer block + 590; P = 12 T + 336; Q = 20 T + 560.
constexpr int64_t kPage = 1000 * 1000;
// The division drops the partial block: 1000000 / 262144 is 3, so S is 1000000 + 84 + 590 =
// 1000674.
constexpr int64_t kS = kPage + 28 * (kPage / T0) + 590;
// Both depend on the transfer size alone, which is why all rows share them: P is 3146064 and Q is
// 5243440. The int64_t casts do the products in 64 bits, like the fields they are compared with.
constexpr int64_t kP = 12 * int64_t{T0} + 336, kQ = 20 * int64_t{T0} + 560;
// A continuous page is fourteen inches of lines.
constexpr int64_t kContinuousPage = 1000 * 300 * 14;
// 1000 bytes x 300 lines per inch x 14 inches is 4200000 bytes, or 16 full transfer blocks, so S
// is 4200000 + 448 + 590 = 4201038.
constexpr int64_t kContinuousS = kContinuousPage + 28 * (kContinuousPage / T0) + 590;

// The rows share a device line of 1000 bytes, so the line block is 1000 and the IO block is the
// 262 whole lines that fit in 262144 bytes, 262000. Batch rows expect an IO pipe of four S;
// PageMode expects one and a half pages instead.
const SizeCase kCases[] = {
    {"SimplexBatch", nullptr, 0, kS, 4 * kS, kPage * 3 / 2, kP, kQ, T0, 1000, 262000, 1000000, false},
    {"PageMode", [](JobSizingInput &in) { in.ap.CtrlMode = in.dev.CtrlMode = 1; }, 0, kS, kPage * 3 / 2, kPage * 3 / 2,
     kP, kQ, T0, 1000, 262000, 1000000, false},
    {"BlockSizeGiven", [](JobSizingInput &in) { in.dwAPReadSize = 4000; }, 0, kS, 4 * kS, kPage * 3 / 2, kP, kQ, T0,
     1000, 262000, 4000, false},
    // Padded lines: a whole-page read takes LineNum x BytesPerLine bytes,
    // more than the pixel bytes of the page; the buffer holds the read.
    {"PaddedLines", [](JobSizingInput &in) { in.ap.BytesPerLine = 1100; }, 0, kS, 4 * kS, kPage * 3 / 2, kP, kQ, T0,
     1000, 262000, 1100000, false},
    {"DuplexModeZero",
     [](JobSizingInput &in) {
         // The sizes are computed from the flags as well as the records, so blDuplex is set by
         // hand next to ScanMethod. Mode zero only adds 4 to the plan; the sizes stay those of
         // SimplexBatch.
         in.ap.ScanMethod = in.dev.ScanMethod = 4;
         in.blDuplex = true;
     },
     4, kS, 4 * kS, kPage * 3 / 2, kP, kQ, T0, 1000, 262000, 1000000, false},
    {"ContinuousPaired",
     [](JobSizingInput &in) {
         // Duplex gives 4 and interleaved duplex 8, hence plan 12. The pipes follow the
         // fourteen-inch page, while the application read still follows its own LineNum: 1000
         // lines x 1000 bytes.
         in.ap.CtrlMode = in.dev.CtrlMode = 4;
         in.blContinuousScan = in.blDuplex = in.blInterleavedDuplex = true;
     },
     12, kContinuousS, 4 * kContinuousS, kContinuousPage * 3 / 2, kP, kQ, T0, 1000, 262000, 1000000, false},
    {"UnknownLength",
     [](JobSizingInput &in) {
         // With no usable line count the page is taken as 4 MiB, which is 16 transfer blocks, and
         // both pipes get one and a half times that. The whole-page read is cut to the lines that
         // fit in 4 MiB: 4194 x 1000 = 4194000, so it counts as adjusted.
         in.ap.LineNum = in.dev.LineNum = 0xFFFFFFFF;
         in.blUnknownLength = true;
     },
     0, 4 * MiB + 28 * 16 + 590, 6 * MiB, 6 * MiB, kP, kQ, T0, 1000, 262000, 4194000, true},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SizeCase. Without it a failing case would be shown as raw bytes.
void PrintTo(const SizeCase &c, std::ostream *os) { *os << c.name; }

class JobSizesTable : public ::testing::TestWithParam<SizeCase> {};

TEST_P(JobSizesTable, PlanPipesAndBuffers)
{
    const SizeCase &c = GetParam();
    JobSizingInput in = Base();
    // The SimplexBatch row has no change function, and calling an empty std::function throws.
    if (c.change) c.change(in);
    JobSizes z;
    const char *why = nullptr;
    // A fatal check, because the figures in z mean nothing once the computation has failed.
    ASSERT_EQ(ComputeJobSizes(in, &z, &why), 0) << why;
    EXPECT_EQ(z.dwThreadPlan, c.plan);
    EXPECT_EQ(z.S, c.S);
    EXPECT_EQ(z.I, c.I);
    EXPECT_EQ(z.N, c.N);
    EXPECT_EQ(z.P, c.P);
    EXPECT_EQ(z.Q, c.Q);
    EXPECT_EQ(z.dwTransferSize, c.T);
    EXPECT_EQ(z.qwBlockBufferBytes, 16ull * c.T);
    EXPECT_EQ(z.dwLineBlockBytes, c.lineBlock);
    EXPECT_EQ(z.dwIOBlockBytes, c.ioBlock);
    EXPECT_EQ(z.dwAPReadSize, c.apReadSize);
    EXPECT_EQ(z.blAPReadSizeAdjusted, c.adjusted);
}

// The row name becomes part of the test name, so names must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Configurations, JobSizesTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SizeCase> &p) { return std::string(p.param.name); });

TEST(JobSizes, BatchCacheHoldsFourPagesUpToTheThreshold)
{
    JobSizingInput in = Base();
    // 10485 lines make a page of 10485000 bytes, just short of 40 transfer blocks, so 39 are
    // counted. S is 10486682, and four of them, about 42 million bytes, stay below the default
    // threshold of 127 MiB.
    in.ap.LineNum = in.dev.LineNum = static_cast<uint32_t>(10 * MiB / 1000);
    const int64_t page = 1000 * int64_t{in.dev.LineNum};
    const int64_t S = page + 28 * (page / T0) + 590;
    JobSizes z;
    const char *why = nullptr;
    ASSERT_EQ(ComputeJobSizes(in, &z, &why), 0);
    EXPECT_EQ(z.I, 4 * S);

    // De-duplex carries both sides through the one IO pipe, so S doubles and the four-page cache
    // becomes 8 S, still under 127 MiB. The unit set next must not be zero, or the sizes are
    // refused.
    in.blDuplex = in.blDeDuplex = true;
    in.dwDeMuxUnitBytes = 1000;
    in.ap.ScanMethod = in.dev.ScanMethod = 4;
    ASSERT_EQ(ComputeJobSizes(in, &z, &why), 0);
    EXPECT_EQ(z.S, 2 * S);
    EXPECT_EQ(z.I, 8 * S);

    // A cache of 16 MiB: the limit less 1 MiB caps the IO pipe.
    in = Base();
    in.ap.LineNum = in.dev.LineNum = static_cast<uint32_t>(10 * MiB / 1000);
    // Four pages would again need about 42 million bytes, but the threshold is now 15 MiB, so the
    // cap decides the size of the pipe.
    in.ap.CacheSize = 16 * MiB;
    ASSERT_EQ(ComputeJobSizes(in, &z, &why), 0);
    EXPECT_EQ(z.llHardLimit, 16 * MiB);
    EXPECT_EQ(z.llDisableThreshold, 15 * MiB);
    EXPECT_EQ(z.I, 15 * MiB);
}

TEST(JobSizes, BatchSettingsFromTheCache)
{
    // Two sides raise the divider from 2 to 4 and halve the limit, so 64 MiB gives 32. A size of
    // zero, one just above 512 MiB, or cache mode 1 falls back to 128 MiB. The threshold is the
    // limit less 1 MiB, except that a limit of half a MiB is its own threshold, since the
    // subtraction would go below zero.
    struct Case {
        uint8_t mode;
        uint32_t size;
        bool duplex;
        uint32_t divider;
        int64_t limit, threshold;
    } cases[] = {
        {0, 0, false, 2, 128 * MiB, 127 * MiB},     {0, 64 * MiB, false, 2, 64 * MiB, 63 * MiB},
        {0, 64 * MiB, true, 4, 32 * MiB, 31 * MiB}, {0, 512 * MiB + 1, false, 2, 128 * MiB, 127 * MiB},
        {0, MiB / 2, false, 2, MiB / 2, MiB / 2},   {1, 64 * MiB, false, 2, 128 * MiB, 127 * MiB},
    };
    for (const Case &c : cases) {
        // Each row starts from a fresh record, so no setting carries over from the row before.
        JobSizingInput in = Base();
        in.ap.CacheMode = c.mode;
        in.ap.CacheSize = c.size;
        in.blDuplex = c.duplex;
        JobSizes z;
        const char *why = nullptr;
        ASSERT_EQ(ComputeJobSizes(in, &z, &why), 0);
        EXPECT_EQ(z.dwUsageDivider, c.divider) << c.size;
        EXPECT_EQ(z.llHardLimit, c.limit) << c.size;
        EXPECT_EQ(z.llDisableThreshold, c.threshold) << c.size;
        EXPECT_EQ(z.dwPageRange[0], 2u);
        EXPECT_EQ(z.dwPageRange[1], 4u);
    }
}

TEST(JobSizes, PlanNumbersFromTheFlags)
{
    // The plan is a sum of one bit per flag: front chain 1, de-duplex 2, duplex 4, interleaved
    // duplex 8, JPEG decode for processing 32, re-encode 64, decode only 128. For example 161 is
    // 128 + 32 + 1. The flags are independent: de-duplex does not bring in the duplex bit by
    // itself, so the rows set both.
    struct Case {
        std::function<void(JobSizingInput &)> set;
        uint32_t plan;
    } cases[] = {
        {[](JobSizingInput &) {}, 0},
        {[](JobSizingInput &in) { in.blFrontChain = true; }, 1},
        {[](JobSizingInput &in) { in.blDuplex = in.blDeDuplex = true; }, 6},
        {[](JobSizingInput &in) { in.blDuplex = in.blDeDuplex = in.blInterleavedDuplex = in.blFrontChain = true; }, 15},
        {[](JobSizingInput &in) { in.blJpegDecodeForProcess = in.blFrontChain = true; }, 33},
        {[](JobSizingInput &in) { in.blJpegReEncode = in.blDuplex = true; }, 68},
        {[](JobSizingInput &in) { in.blJpegDecodeOnly = in.blDuplex = true; }, 132},
        {[](JobSizingInput &in) { in.blJpegDecodeOnly = in.blJpegReEncode = true; }, 192},
        {[](JobSizingInput &in) { in.blJpegDecodeOnly = in.blJpegDecodeForProcess = in.blFrontChain = true; }, 161},
    };
    for (const Case &c : cases) {
        JobSizingInput in = Base();
        c.set(in);
        EXPECT_EQ(JobThreadPlan(in), c.plan);
    }
}

TEST(JobSizes, ApplicationPageOfSixtyMiBIsReadInFiftyMiBOfLines)
{
    JobSizingInput in = Base();
    in.ap.PixelNum = in.dev.PixelNum = 3000;
    in.ap.BytesPerLine = 3000;
    // 20971 lines of 3000 bytes, 62913000 in all, exceed the 50 MiB limit on a read. The expected
    // block is the 17476 whole lines below it, 52428000 bytes.
    in.ap.LineNum = in.dev.LineNum = static_cast<uint32_t>(60 * MiB / 3000);
    JobSizes z;
    const char *why = nullptr;
    ASSERT_EQ(ComputeJobSizes(in, &z, &why), 0);
    EXPECT_TRUE(z.blAPBufferOverLimit);
    EXPECT_TRUE(z.blAPReadSizeAdjusted);
    EXPECT_EQ(z.dwAPReadSize, 3000u * (0x3200000 / 3000));
    // A block size of the application's own is kept as it is.
    in.dwAPReadSize = 777;
    // 777 bytes is not even a whole line, which shows that a given size is neither rounded nor
    // adjusted.
    ASSERT_EQ(ComputeJobSizes(in, &z, &why), 0);
    EXPECT_EQ(z.dwAPReadSize, 777u);
    EXPECT_FALSE(z.blAPReadSizeAdjusted);
}

TEST(JobSizes, LineAndIOBlocksOfTheTransferModes)
{
    struct Case {
        const char *name;
        std::function<void(JobSizingInput &)> set;
        uint32_t lineBlock, ioBlock, T;
    } cases[] = {
        // YCC: the line boundary made even.
        {"YCC",
         [](JobSizingInput &in) {
             // At 16 bits a line is 2000 bytes. A boundary of 3 lines becomes 6, so the line block
             // is 12000 and 21 of them fit in the transfer size: 252000.
             in.dev.ScanMode = 0x1000004;
             in.dev.BitsPerPixel = 16;
             in.dwLineBoundary = 3;
         },
         12000, 252000, T0},
        {"Jpeg", [](JobSizingInput &in) { in.blJpegTransfer = true; }, 32, T0, T0},
        {"Boundary8", [](JobSizingInput &in) { in.dwLineBoundary = 8; }, 8000, 256000, T0},
        // De-duplex: lcm(2 x lcm(line block, unit), L).
        {"DeDuplex",
         [](JobSizingInput &in) {
             // The common multiple of line block 1000 and unit 4000 is 4000, doubled for two sides
             // to 8000. The IO block takes 32 of these, 256000, as a 33rd would pass 262144.
             in.blDuplex = in.blDeDuplex = true;
             in.dwDeMuxUnitBytes = 4000;
         },
         8000, 256000, T0},
        // Mode 3 on two sides: a multiple of lcm(2 x unit, L), or twice the
        // unit with feature 48.
        {"GapMode",
         [](JobSizingInput &in) {
             // The line block stays one line here; only the IO block follows the unit. Twice 3000
             // is 6000, already a multiple of the line, and 43 of them make 258000.
             in.dev.ScanMethod = 4;
             in.dwDuplexMode = 3;
             in.blDuplex = in.blDeDuplex = true;
             in.dwDeMuxUnitBytes = 3000;
         },
         1000, 258000, T0},
        {"GapModeFeature48",
         [](JobSizingInput &in) {
             in.dev.ScanMethod = 4;
             in.dwDuplexMode = 3;
             in.blDuplex = in.blDeDuplex = true;
             in.blFeature48 = true;
             in.dwDeMuxUnitBytes = 3000;
         },
         1000, 6000, T0},
        // A model without a transfer size reads one line block at a time.
        {"NoTransferSize", [](JobSizingInput &in) { in.dwTransferSize = 0; }, 1000, 1000, 1000},
        // A line longer than the transfer size: one line per read, and the
        // transfer size grows to it.
        {"WideLine",
         [](JobSizingInput &in) {
             // Only the device record changes, since the line block comes from the device's pixels
             // and bits. Ten lines keep the page small.
             in.dev.PixelNum = 300000;
             in.dev.LineNum = 10;
         },
         300000, 300000, 300000},
    };
    for (const Case &c : cases) {
        JobSizingInput in = Base();
        c.set(in);
        JobSizes z;
        const char *why = nullptr;
        ASSERT_EQ(ComputeJobSizes(in, &z, &why), 0) << c.name << ": " << why;
        EXPECT_EQ(z.dwLineBlockBytes, c.lineBlock) << c.name;
        EXPECT_EQ(z.dwIOBlockBytes, c.ioBlock) << c.name;
        EXPECT_EQ(z.dwTransferSize, c.T) << c.name;
    }
}

TEST(JobSizes, DeviceFiguresThatSizeNoBufferAreRefused)
{
    struct Case {
        const char *name;
        std::function<void(JobSizingInput &)> set;
        long code;
    } cases[] = {
        {"NoLineBytes", [](JobSizingInput &in) { in.dev.PixelNum = 0; }, KQ_ERR_PARAMETER},
        {"LineBeyondTheCap", [](JobSizingInput &in) { in.dev.PixelNum = 17 * 1024 * 1024; }, KQ_ERR_PARAMETER},
        {"NoDeMuxUnit",
         [](JobSizingInput &in) {
             in.blDuplex = in.blDeDuplex = true;
             in.dwDeMuxUnitBytes = 0;
         },
         KQ_ERR_PARAMETER},
        // Coprime unit and line: their common multiple is no block.
        {"HugeCommonMultiple",
         [](JobSizingInput &in) {
             // Twice the common multiple is far beyond 32 bits, so the arithmetic has to be wide
             // enough to notice it before a block size is stored.
             in.blDuplex = in.blDeDuplex = true;
             in.dwDeMuxUnitBytes = 8388593;
             in.dev.PixelNum = 999983;
         },
         KQ_ERR_PARAMETER},
        {"PageBeyondTheLimit", [](JobSizingInput &in) { in.ap.LineNum = in.dev.LineNum = 200000000; },
         KQ_ERR_NO_MEMORY},
    };
    for (const Case &c : cases) {
        JobSizingInput in = Base();
        c.set(in);
        JobSizes z;
        const char *why = nullptr;
        // Every refusal must also set the reason text. The codes differ: unusable line or unit
        // figures are parameter errors, while a page of 200 GB is a memory error.
        EXPECT_EQ(ComputeJobSizes(in, &z, &why), c.code) << c.name;
        EXPECT_NE(why, nullptr) << c.name;
    }
}

TEST(JobSizes, SizeLimitSparesOpenEndedJobsButNotPlainTwoSidedOnes)
{
    // A continuous page is fourteen inches of lines: wide and fine enough
    // lines pass 150 GB.
    JobSizingInput in = Base();
    // A 16 MiB line is still accepted, while LineBeyondTheCap is refused at 17 MiB. At 1200 lines
    // per inch, fourteen inches are 16800 lines, about 282 GB.
    in.dev.PixelNum = 16 * 1024 * 1024 / 8 * 8;
    in.dev.BitsPerPixel = 8;
    in.dev.YRes = 1200;
    in.ap.CtrlMode = in.dev.CtrlMode = 4;
    in.blContinuousScan = true;
    in.dwTransferSize = T0;
    JobSizes z;
    const char *why = nullptr;
    EXPECT_EQ(ComputeJobSizes(in, &z, &why), 0) << why;
    // The same limit that refuses a page of known length only clamps a continuous one: S and N are
    // set to 150 GB and the call succeeds.
    EXPECT_EQ(z.S, 150000000000ll);
    EXPECT_EQ(z.N, 150000000000ll);
}

TEST(JobSizes, FallbackReadSizeIsAboutOneIOBlockOfWholeLines)
{
    JobSizingInput in = Base();
    in.ap.BytesPerLine = 1100;
    JobSizes z;
    const char *why = nullptr;
    ASSERT_EQ(ComputeJobSizes(in, &z, &why), 0);
    // 238 lines of 1100 bytes fit in the IO block of 262000, giving 261800. The later steps change
    // only the input and reuse z, so the IO block stays the same throughout.
    EXPECT_EQ(FallbackAPReadSize(in, z), 262000u / 1100 * 1100);
    in.ap.ScanMode = 0x3000004;  // compressed: the IO block itself
    EXPECT_EQ(FallbackAPReadSize(in, z), 262000u);
    in.ap.ScanMode = 4;
    in.blFeature64 = true;
    in.dev.ScanMode = 0x5000004;  // device JPEG decoded: whole lines, a multiple of 16
    EXPECT_EQ(FallbackAPReadSize(in, z), (262000u / 1100 * 1100) / 16 * 16);
    // No whole line fits in 262000 bytes, so rounding down alone would give zero; the result is
    // raised to one line, and 300000 is already a multiple of 16.
    in.ap.BytesPerLine = 300000;  // a line longer than the block: one line
    EXPECT_EQ(FallbackAPReadSize(in, z), 300000u);
}

TEST(JobSizes, JpegDecodeBufferHoldsTheTransferInSixteenLineSteps)
{
    JobSizingInput in = Base();
    JobSizes z;
    const char *why = nullptr;
    ASSERT_EQ(ComputeJobSizes(in, &z, &why), 0);
    // Sixteen lines take 16000 bytes. The transfer holds 16 full steps, and one more covers the
    // remainder: 17 x 16000 = 272000.
    EXPECT_EQ(z.dwJpegDecodeBufferSize, 16000u * (T0 / 16000 + 1));
    in.dev.PixelNum = 20000;  // B = 320000 > T
    in.dev.LineNum = 100;
    ASSERT_EQ(ComputeJobSizes(in, &z, &why), 0);
    // Sixteen lines of 20000 bytes already exceed the transfer size, so a single step is enough.
    EXPECT_EQ(z.dwJpegDecodeBufferSize, 320000u);
}

}  // namespace
