/*
 * Works out a job's sizes as pure arithmetic, in an order that matters: the device line first,
 * then pages, then blocks and the transfer size, then the application reads, and the pipes last
 * because they are built from all of these. Page products saturate at the largest 64-bit value
 * instead of wrapping, while block products that overflow or pass the cap refuse the job. A
 * refusal travels up as a short text naming the figure, and ComputeJobSizes turns it into a driver
 * code.
 */
#include "driver/scan/job/JobSizing.h"

#include <algorithm>
#include <limits>

#include "driver/models/ScanMethod.h"
#include "driver/models/ScanMode.h"

namespace {

constexpr int64_t MiB = 1024 * 1024;
constexpr int64_t kUnknownPageBytes = 4 * MiB;
constexpr uint32_t kContinuousPageInches = 14;
constexpr uint32_t kCacheSizeLimit = 0x20000000;  // 512 MiB
constexpr int64_t kDefaultHardLimit = 0x8000000;  // 128 MiB
// 127 MiB, one MiB below the default hard limit, the same distance BatchSettings keeps for a cache
// size of the application's own.
constexpr int64_t kDefaultDisableThreshold = 0x7F00000;
constexpr uint32_t kBatchScanCachePages = 4;
constexpr int64_t kEndPacketRoom = 590;
constexpr uint16_t kCtrlPageMode = 0x1;
constexpr uint32_t kUnknownLines = 0xFFFFFFFF;

// Saturating keeps an absurd page size large, so that the later limit checks still catch it. A
// wrapped product could pass them as a small page.
int64_t SatMul(uint64_t a, uint64_t b)
{
    uint64_t product;
    if (__builtin_mul_overflow(a, b, &product) || product > uint64_t(std::numeric_limits<int64_t>::max()))
        return std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(product);
}

int64_t SatAdd(int64_t a, int64_t b)
{
    int64_t sum;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<int64_t>::max() : sum;
}

// gcd(x, 0) = x.
uint64_t Gcd(uint64_t a, uint64_t b)
{
    while (b != 0) {
        uint64_t r = a % b;
        a = b;
        b = r;
    }
    return a;
}

// a / gcd(a, b) x b; false when that does not fit in 64 bits.
bool Lcm(uint64_t a, uint64_t b, uint64_t *out)
{
    // Zero only when both inputs are zero. With one zero input the division is fine and the result
    // is 0, which FitsBlock refuses later.
    uint64_t g = Gcd(a, b);
    if (g == 0) {
        *out = 0;
        return true;
    }
    return !__builtin_mul_overflow(a / g, b, out);
}

// The largest multiple of m not above t, or m itself when t is smaller.
uint64_t LargestMultipleNotAbove(uint64_t t, uint64_t m) { return t >= m ? t / m * m : m; }

// Refusing zero matters as much as the cap, since accepted blocks are used as divisors further
// down.
bool FitsBlock(uint64_t bytes) { return bytes != 0 && bytes <= kMaxJobBlockBytes; }

struct Refusal {
    long code;
    const char *why;
};

// A duplex job gets half the cache per side: a cache size of 64 MiB gives a hard limit of 32 MiB
// and a threshold of 31 MiB. A limit of 1 MiB or less is its own threshold, so the subtraction
// never reaches zero or below.
void BatchSettings(const JobSizingInput &in, JobSizes *out)
{
    out->dwUsageDivider = in.blDuplex ? 4 : 2;
    if (in.ap.CacheMode == 0 && in.ap.CacheSize >= 1 && in.ap.CacheSize <= kCacheSizeLimit) {
        int64_t limit = in.ap.CacheSize;
        if (in.blDuplex) limit /= 2;
        out->llHardLimit = limit;
        out->llDisableThreshold = limit > MiB ? limit - MiB : limit;
    } else {
        out->llHardLimit = kDefaultHardLimit;
        out->llDisableThreshold = kDefaultDisableThreshold;
    }
    out->dwPageRange[0] = 2;
    out->dwPageRange[1] = kBatchScanCachePages;
}

// Multiplied in 64 bits before the division, which drops a partial byte: 2550 pixels of 1 bit give
// 318 bytes.
uint64_t DeviceLineBytesOf(const JobSizingInput &in) { return uint64_t{in.dev.BitsPerPixel} * in.dev.PixelNum / 8; }

void PageSizes(const JobSizingInput &in, JobSizes *out)
{
    out->llAPPageBytes = ApplicationPageBytes(in);
    const bool openEnded = in.blUnknownLength || in.blContinuousScan;
    // An open-ended page has no usable device line count, so the application page estimate stands
    // in for it.
    out->llIOPageBytes = openEnded ? out->llAPPageBytes : SatMul(out->qwLineBytes, in.dev.LineNum);
}

// Line block, IO block and the transfer size that holds them.
const char *Blocks(const JobSizingInput &in, JobSizes *out)
{
    const uint64_t L = out->qwLineBytes;
    const uint64_t demux = in.dwDeMuxUnitBytes;
    // With a transfer size of 0 the IO block is one line block, and the
    // transfer size grows to it below.
    uint64_t T = in.dwTransferSize;

    uint64_t lineBlock;
    const uint32_t transfer = scanmode::TransferByte(in.dev.ScanMode);
    if (transfer == 1 || transfer == 2) {
        uint64_t lcm;
        // The line count is made even as well as a multiple of the boundary: a boundary of 3 lines
        // gives blocks of 6.
        if (!Lcm(in.dwLineBoundary, 2, &lcm) || __builtin_mul_overflow(L, lcm, &lineBlock)) return "line block";
    } else if (in.blJpegTransfer) {
        // This boundary is already in bytes, so the line length plays no part.
        lineBlock = in.dwJpegSizeBoundary;
    } else if (__builtin_mul_overflow(uint64_t{in.dwLineBoundary}, L, &lineBlock)) {
        return "line block";
    }
    if (!FitsBlock(lineBlock)) return "line block";

    uint64_t ioBlock;
    const bool gapMode = in.dev.ScanMethod == scanmethod::kFeederDuplex && in.dwDuplexMode == 3;
    if (gapMode || in.blDeDuplex) {
        if (!FitsBlock(demux) || !FitsBlock(2 * demux)) return "de-multiplexed duplex unit";
    }
    if (gapMode) {
        // Without feature 48 the block must hold whole unit pairs and whole lines. With units of
        // 1000 bytes and lines of 3000, m is lcm(2000, 3000) = 6000, and a transfer size of 65536
        // gives an IO block of 60000. With feature 48 the block is exactly one pair.
        uint64_t m = 2 * demux;
        if (!in.blFeature48 && !Lcm(2 * demux, L, &m)) return "IO block";
        if (!FitsBlock(m)) return "IO block";
        ioBlock = in.blFeature48 ? m : LargestMultipleNotAbove(T, m);
    } else if (in.blDeDuplex) {
        uint64_t inner, outer;
        // The new line block is a multiple of the old one, of a pair of units and of the device
        // line. The cap on inner is tested before it is doubled, so the doubling cannot overflow.
        if (!Lcm(lineBlock, demux, &inner) || inner > kMaxJobBlockBytes || !Lcm(2 * inner, L, &outer))
            return "line block";
        lineBlock = outer;
        if (!FitsBlock(lineBlock)) return "line block";
        ioBlock = LargestMultipleNotAbove(T, lineBlock);
    } else {
        ioBlock = LargestMultipleNotAbove(T, lineBlock);
    }
    if (!FitsBlock(ioBlock)) return "IO block";

    if (in.blDeDuplex) T = std::max(T, 2 * demux);
    // The transfer size only grows here: when one block is larger than the model's figure, a
    // transfer must still hold that block.
    T = std::max(T, ioBlock);
    if (T > kMaxJobBlockBytes) return "transfer size";
    out->dwLineBlockBytes = static_cast<uint32_t>(lineBlock);
    out->dwIOBlockBytes = static_cast<uint32_t>(ioBlock);
    out->dwTransferSize = static_cast<uint32_t>(T);
    out->qwBlockBufferBytes = 16 * T;
    const uint64_t B = 16 * L;
    // Whole groups of 16 lines, always more than T when T reaches one group. Lines of 2550 bytes
    // make B 40800, and T = 65536 gives 81600. Both L and T are capped at 16 MiB, so the result
    // fits in 32 bits.
    out->dwJpegDecodeBufferSize = static_cast<uint32_t>(T >= B ? B * (T / B + 1) : B);
    return nullptr;
}

void PipeSizes(const JobSizingInput &in, JobSizes *out)
{
    const int64_t io = out->llIOPageBytes;
    const int64_t A = out->llAPPageBytes;
    const int64_t T = out->dwTransferSize;
    if (io > kJobPageSizeLimit) {
        out->S = out->N = kJobPageSizeLimit;
    } else {
        // One header for each full transfer, plus room for the end packets. A page of 1000000
        // bytes with T = 65536 needs 15 headers, so S is 1000000 + 420 + 590 = 1001010.
        out->S = io + kPipeHeaderBytes * (io / T) + kEndPacketRoom;
        out->N = SatAdd(A, A / 2);
    }
    if ((in.ap.CtrlMode & kCtrlPageMode) != 0 || in.blUnknownLength) {
        out->I = std::max(out->S, out->N);
    } else {
        out->I = SatMul(uint64_t(out->S), out->dwPageRange[1]);
        if (in.blDeDuplex) {
            out->I = SatMul(uint64_t(out->I), 2);
            out->S = SatMul(uint64_t(out->S), 2);
        }
        // The pipe is held to the threshold but never below S. With the default settings and no
        // de-multiplexing, S = 30 MiB keeps its four pages (120 MiB), while S = 40 MiB is cut from
        // 160 to 127 MiB.
        if (out->I > out->llDisableThreshold) out->I = std::max(out->S, out->llDisableThreshold);
    }
    out->P = 12 * T + 12 * kPipeHeaderBytes;
    out->Q = 20 * T + 20 * kPipeHeaderBytes;
}

}  // namespace

uint32_t JobThreadPlan(const JobSizingInput &in)
{
    uint32_t plan = 0;
    if (in.blFrontChain) plan |= JobPlan_ImageProcess;
    if (in.blDeDuplex) plan |= JobPlan_DeDuplex;
    if (in.blDuplex) plan |= JobPlan_Duplex;
    if (in.blInterleavedDuplex) plan |= JobPlan_InterleavedDuplex;
    if (in.blJpegDecodeForProcess) plan |= JobPlan_JpegDecodeForProcess;
    if (in.blJpegReEncode) plan |= JobPlan_JpegReEncode;
    if (in.blJpegDecodeOnly) plan |= JobPlan_JpegDecodeOnly;
    return plan;
}

long ComputeJobSizes(const JobSizingInput &in, JobSizes *out, const char **why)
{
    *out = JobSizes{};
    out->dwThreadPlan = JobThreadPlan(in);
    BatchSettings(in, out);
    out->qwLineBytes = DeviceLineBytesOf(in);
    const char *refused = nullptr;
    // Both line sizes are checked before anything else, because Blocks and FallbackAPReadSize
    // divide by them.
    if (out->qwLineBytes == 0 || out->qwLineBytes > kMaxJobLineBytes)
        refused = "device line size";
    else if (in.ap.BytesPerLine == 0)
        refused = "application line size";
    if (refused == nullptr) {
        PageSizes(in, out);
        refused = Blocks(in, out);
    }
    if (refused != nullptr) {
        *why = refused;
        return KQ_ERR_PARAMETER;
    }
    const ApplicationReads reads = ApplicationReadsOf(in.ap, out->llAPPageBytes, in.dwAPReadSize);
    out->dwAPReadSize = reads.dwReadSize;
    out->blAPReadSizeAdjusted = reads.blAdjusted;
    out->blAPBufferOverLimit = reads.blOverLimit;

    const bool plainTwoSided = in.blDuplex && !in.blInterleavedDuplex && !in.blContinuousScan;
    // A continuous job may pass the page limit, and PipeSizes then clamps S and N to it.
    const bool openEnded = (in.blContinuousScan || in.blUnknownLength) && !plainTwoSided;
    if (out->llAPPageBytes > kJobPageSizeLimit && !openEnded) {
        *why = "page size";
        return KQ_ERR_NO_MEMORY;
    }
    PipeSizes(in, out);
    return 0;
}

uint32_t FallbackAPReadSize(const JobSizingInput &in, const JobSizes &sizes)
{
    const uint32_t apTransfer = scanmode::TransferByte(in.ap.ScanMode);
    if (apTransfer >= 1 && apTransfer <= 7) return sizes.dwIOBlockBytes;
    const uint32_t bytesPerLine = in.ap.BytesPerLine;
    // Rounded down to whole lines: a block of 65536 and lines of 2550 bytes give 63750, which the
    // 16-byte rounding below takes to 63744. A block shorter than a line gives 0 and falls back to
    // one line.
    uint32_t size = sizes.dwIOBlockBytes / bytesPerLine * bytesPerLine;
    const uint32_t devTransfer = scanmode::TransferByte(in.dev.ScanMode);
    if (in.blFeature64 && devTransfer >= 3 && devTransfer <= 6) size = size / 16 * 16;
    return size != 0 ? size : bytesPerLine;
}

int64_t ApplicationPageBytes(const JobSizingInput &in)
{
    if (in.blUnknownLength) return kUnknownPageBytes;
    // Length is estimated from the resolution: at 300 lines per inch, 14 inches make 4200 device
    // lines.
    if (in.blContinuousScan) return SatMul(DeviceLineBytesOf(in), uint64_t{in.dev.YRes} * kContinuousPageInches);
    return SatMul(uint64_t{in.ap.BitsPerPixel} * in.ap.PixelNum / 8, in.ap.LineNum);
}

// A whole-page read (block size 0) reads the application page of LineNum x
// BytesPerLine bytes, which may be more than the pixel bytes of A; a page
// of unknown length has no such size, so it is read in whole lines of
// about A bytes.
ApplicationReads ApplicationReadsOf(const SCANPARAMETER_UNION &ap, int64_t apPageBytes, uint32_t blockSize)
{
    if (blockSize != 0) return {blockSize, false, false};
    // A line of no bytes is refused before any job; it never divides here.
    const uint64_t bytesPerLine = std::max<uint64_t>(ap.BytesPerLine, 1);
    // Takes at least one line, even if that line exceeds the limit. For 50 MiB and lines of 2550
    // bytes it gives 20560 lines, or 52428000 bytes.
    auto wholeLines = [&](int64_t limit) {
        uint64_t lines = static_cast<uint64_t>(limit) / bytesPerLine;
        return static_cast<uint32_t>(std::max<uint64_t>(lines, 1) * bytesPerLine);
    };
    const bool unknownPage = ap.LineNum == kUnknownLines;
    const int64_t R = unknownPage ? apPageBytes : SatMul(ap.LineNum, bytesPerLine);
    // Either figure can be the larger one, since lines may be padded beyond their pixel bytes, so
    // both are tested. Past this point R is below 50 MiB and the 32-bit cast loses nothing.
    if (apPageBytes >= kApBufferAdjustBytes || R >= kApBufferAdjustBytes)
        return {wholeLines(kApBufferAdjustBytes), true, true};
    if (unknownPage) return {wholeLines(apPageBytes), true, false};
    return {static_cast<uint32_t>(R), false, false};
}
