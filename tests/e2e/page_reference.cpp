/*
 * Computes what a scanned page should hold from the lines the simulated device rendered, and
 * checks the driver's page against it. ExpectSoftwareResult wraps the side as a Source, builds the
 * reference for the given step and judges the distance with Compare or BitDifference; diffusion
 * has no exact reference and is judged by the darkness of its tiles. Limits are wider where the
 * device coded the lines as JPEG. SubstitutingModel makes the driver scan deeper than the request,
 * so that the conversions to gray and to bits have work to do.
 */
#include "tests/e2e/page_reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "driver/image/stages/binarise/Halftone.h"

void SubstitutingModel::InitializeNewScanParameter()
{
    // The base goes first, so that the changes below are made on top of its values.
    CRavusk_DynamicRes::InitializeNewScanParameter();
    SCANPARAMETER_UNION &d = newScanParameter;
    const SCANPARAMETER_UNION &a = apScanParameter;
    // Depth counts as well as mode: a 16-bit gray request matches neither case and keeps what the
    // base chose.
    if (a.ScanMode == 2 && a.BitsPerPixel == 8) {
        d.ScanMode = 4;
        d.BitsPerPixel = 24;
    } else if ((a.ScanMode == 0 || a.ScanMode == 5) && a.BitsPerPixel == 1) {
        d.ScanMode = 2;
        d.BitsPerPixel = 8;
        d.Threshold = 0;
    } else {
        return;
    }
    // The line grows with the depth: 320 pixels take 960 bytes at 24 bits and 320 at 8. Both
    // depths are whole bytes, so nothing needs rounding up.
    d.BytesPerLine = d.PixelNum * d.BitsPerPixel / 8;
}

Source SourceOf(const kqsim::SideImage &side)
{
    const bool jpeg = side.blJpeg;
    // A colour line of 960 bytes and 320 pixels gives 3 channels. A 1-bit line of 40 bytes gives
    // 0, which is raised to 1 below.
    const uint32_t channels = side.facts.dwBytesPerLine / std::max(side.facts.dwWidth, 1u);
    // The Source points into the side's vectors, so the side must outlive it.
    return Source{jpeg ? &side.source : &side.bytes, side.facts.dwWidth,     side.facts.dwHeight,
                  side.facts.dwBytesPerLine,         std::max(channels, 1u), jpeg};
}

std::vector<int> SamplesOf(const std::vector<uint8_t> &bytes) { return std::vector<int>(bytes.begin(), bytes.end()); }

namespace {
// Bits of the request's lines, as packed bytes, from a rule per pixel.
std::vector<int> BitsReference(const SCANPARAMETER_UNION &a, const std::function<bool(uint32_t, uint32_t)> &dark)
{
    // Starts all white, padding included. The leftmost pixel is the highest bit: a dark x = 10
    // sets 0x20 in byte 1 of its line.
    std::vector<int> out(size_t{a.BytesPerLine} * a.LineNum, 0);
    for (uint32_t y = 0; y < a.LineNum; ++y)
        for (uint32_t x = 0; x < a.PixelNum; ++x)
            if (dark(x, y)) out[size_t{y} * a.BytesPerLine + x / 8] |= 0x80 >> (x % 8);
    return out;
}

// Share of bits that differ.
double BitDifference(const std::vector<uint8_t> &got, const std::vector<int> &want)
{
    // A wrong size or an empty reference counts as wholly different, which fails every limit the
    // checks use.
    if (got.size() != want.size() || want.empty()) return 1;
    uint64_t differ = 0;
    for (size_t i = 0; i < want.size(); ++i) differ += __builtin_popcount(unsigned(got[i] ^ want[i]) & 0xFF);
    return static_cast<double>(differ) / (8.0 * static_cast<double>(want.size()));
}

}  // namespace

Distance Compare(const std::vector<uint8_t> &got, const std::vector<int> &want, int slack)
{
    Distance d;
    // Both values lie beyond every limit used below, so a page of the wrong size fails without
    // being indexed.
    if (want.empty() || got.size() != want.size()) return {1e9, 1};
    uint64_t sum = 0, far = 0;
    for (size_t i = 0; i < want.size(); ++i) {
        const int diff = std::abs(int{got[i]} - want[i]);
        sum += static_cast<uint64_t>(diff);
        // The slack itself is still allowed: with a slack of 2, a difference of 2 is near and 3 is
        // far, though both add to the mean.
        far += diff > slack ? 1 : 0;
    }
    d.mean = static_cast<double>(sum) / static_cast<double>(want.size());
    d.farShare = static_cast<double>(far) / static_cast<double>(want.size());
    return d;
}

std::vector<int> BilinearReference(const Source &s, const SCANPARAMETER_UNION &a)
{
    std::vector<int> out;
    const double ry = a.LineNum > 1 ? double(s.height - 1) / (a.LineNum - 1) : 0.0;
    for (uint32_t y = 0; y < a.LineNum; ++y) {
        const double py = y * ry;
        const auto y0 = static_cast<uint32_t>(py);
        const uint32_t y1 = std::min(y0 + 1, s.height - 1);
        const double fy = py - y0;
        for (uint32_t x = 0; x < a.PixelNum; ++x) {
            // Unlike the lines, pixels step by the plain ratio of the widths, so an enlargement
            // can run past the end: pixel 639 of 640 over a width of 320 falls on 319.5 and is
            // held at 319.
            double px = double(x) * s.width / a.PixelNum;
            if (px > s.width - 1) px = s.width - 1;
            const auto x0 = static_cast<uint32_t>(px);
            const uint32_t x1 = std::min(x0 + 1, s.width - 1);
            const double fx = px - x0;
            // Each direction keeps whole levels, as a device's scaler would.
            for (uint32_t c = 0; c < s.channels; ++c) {
                // Halfway between 10 and 13 this gives 11, not 11.5, and the blend of the two
                // lines is cut to a whole level again.
                const double top = std::floor(s.At(x0, y0, c) * (1 - fx) + s.At(x1, y0, c) * fx);
                const double bottom = std::floor(s.At(x0, y1, c) * (1 - fx) + s.At(x1, y1, c) * fx);
                out.push_back(static_cast<int>(top * (1 - fy) + bottom * fy));
            }
        }
    }
    return out;
}

// The thread plan the job start logged, or -1.
long PlanOfLog(const std::string &log)
{
    const std::string mark = " - Thread plan number = ";
    const size_t at = log.find(mark);
    return at == std::string::npos ? -1 : std::strtol(log.c_str() + at + mark.size(), nullptr, 10);
}

void ExpectSoftwareResult(Check check, const SCANPARAMETER_UNION &a, const std::vector<uint8_t> &page,
                          const kqsim::SideImage &side)
{
    const bool jpeg = side.blJpeg;
    const Source s = SourceOf(side);
    // A decoded page is near the lines the device coded; raw pages are
    // exact where the reference is, or within the rounding of the
    // fixed-point interpolation (its truncated weights may lose a level
    // in each direction).
    const double meanLimit = jpeg ? 4.0 : 2.5;
    const double farLimit = jpeg ? 0.01 : 0.001;
    switch (check) {
    case Check::Bilinear: {
        const Distance d = Compare(page, BilinearReference(s, a), jpeg ? 48 : 2);
        EXPECT_LT(d.mean, meanLimit);
        EXPECT_LE(d.farShare, farLimit);
        break;
    }
    case Check::NearestBits: {
        const auto want = BitsReference(a, [&](uint32_t x, uint32_t y) {
            // Rounding can step off the source: pixel 639 of 640 over a width of 320 rounds to 320
            // and is brought back to 319.
            const uint32_t sx = std::min<uint32_t>(std::lround(double(x) * s.width / a.PixelNum), s.width - 1);
            const uint32_t sy = std::min<uint32_t>(std::lround(double(y) * s.height / a.LineNum), s.height - 1);
            return s.Bit(sx, sy);
        });
        // Positions on a rounding edge may pick the neighbour.
        EXPECT_LT(BitDifference(page, want), 0.05);
        break;
    }
    case Check::Cut:
    case Check::Width: {
        std::vector<int> want;
        // Bytes both lines have are compared as they are; the rest of a wider request must be 0.
        // Lines are taken one to one, so the source needs at least LineNum of them.
        const uint32_t keep = std::min(a.BitsPerPixel * a.PixelNum / 8, s.bpl);
        for (uint32_t y = 0; y < a.LineNum; ++y)
            for (uint32_t i = 0; i < a.BytesPerLine; ++i)
                want.push_back(i < keep ? (*s.bytes)[size_t{y} * s.bpl + i] : 0);
        const Distance d = Compare(page, want, jpeg ? 48 : 0);
        // The comparison is strict, so a tiny limit stands for a mean of exactly 0 on raw pages.
        EXPECT_LT(d.mean, jpeg ? meanLimit : 1e-9);
        EXPECT_LE(d.farShare, jpeg ? farLimit : 0.0);
        break;
    }
    case Check::Halftone: {
        const uint8_t *pattern = CImageProcess_HalftoneTable;  // pattern 0: DitherIndex 1
        const auto want = BitsReference(
            a, [&](uint32_t x, uint32_t y) { return s.At(x, y, 0) <= pattern[8 * (y % 8) + x % 8]; });
        EXPECT_LT(BitDifference(page, want), jpeg ? 0.05 : 1e-9);
        break;
    }
    case Check::ToGray: {
        std::vector<int> want;
        for (uint32_t y = 0; y < a.LineNum; ++y)
            for (uint32_t x = 0; x < a.PixelNum; ++x)
                want.push_back(
                    static_cast<int>(0.212671 * s.At(x, y, 0) + 0.71516 * s.At(x, y, 1) + 0.072169 * s.At(x, y, 2)));
        // The reference cuts its weighted sum to a whole level, so one level either way is
        // allowed, but not a single sample may be off by two.
        const Distance d = Compare(page, want, 1);
        EXPECT_EQ(d.farShare, 0.0);
        break;
    }
    case Check::ToLineart: {
        // The cut includes 128: a sample of 128 is dark, one of 129 is white.
        const auto want = BitsReference(a, [&](uint32_t x, uint32_t y) { return s.At(x, y, 0) <= 128; });
        EXPECT_EQ(BitDifference(page, want), 0.0);
        break;
    }
    case Check::Diffusion: {
        // Each 32 x 20 tile is about as dark as its gray.
        for (uint32_t ty = 0; ty + 20 <= a.LineNum; ty += 20)
            for (uint32_t tx = 0; tx + 32 <= a.PixelNum; tx += 32) {
                double dark = 0, level = 0;
                for (uint32_t y = ty; y < ty + 20; ++y)
                    for (uint32_t x = tx; x < tx + 32; ++x) {
                        dark += (page[size_t{y} * a.BytesPerLine + x / 8] >> (7 - x % 8)) & 1;
                        level += (255.0 - s.At(x, y, 0)) / 255.0;
                    }
                // Both sums run over 640 pixels. A flat gray of 51 has a level of 0.8, so between
                // 384 and 640 dark pixels pass. Strips at the right and bottom too small for a
                // tile are not looked at.
                EXPECT_NEAR(dark / 640, level / 640, 0.2) << "tile at " << tx << ", " << ty;
            }
        break;
    }
    }
}
