// Requests the device does not scan as asked, end to end: the driver's plans
// bring each page back in software (scaling up and down, cutting, a wider
// line, halftone, colour to gray, gray to line art, error diffusion), in
// one-sided and two-sided jobs, raw and from device JPEG. Every page has the
// size the application asked for, and its content matches a reference the
// test computes from the simulator's render on its own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>

#include "driver/core/test_seams.h"
#include "driver/image/stages/binarise/Halftone.h"
#include "driver/models/lines/ModelClasses.h"
#include "tests/e2e/scan_fixture.h"

namespace {

// The live model, but scanning colour for a gray request and gray for line
// art and error diffusion. No model class of the driver substitutes these
// modes: this stand-in lets the conversions the plans have for them run
// through the whole pipeline.
class SubstitutingModel : public CRavusk_DynamicRes {
public:
    static CScanner *Create() { return new SubstitutingModel; }
    void InitializeNewScanParameter() override
    {
        CRavusk_DynamicRes::InitializeNewScanParameter();
        SCANPARAMETER_UNION &d = newScanParameter;
        const SCANPARAMETER_UNION &a = apScanParameter;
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
        d.BytesPerLine = d.PixelNum * d.BitsPerPixel / 8;
    }
};

enum class Check : uint8_t { Bilinear, NearestBits, Cut, Width, Halftone, ToGray, ToLineart, Diffusion };

struct SoftwareCase {
    const char *name;
    CScanner *(*model)();  // null: the live model
    kqsim::ScannerProfile (*profile)();
    Transfer transfer;
    bool blDuplex;
    uint8_t bDuplexMode;
    ScanKind kind;
    uint16_t wDpi;
    uint32_t dwPixels;
    uint32_t dwLines;
    uint8_t bRequestMode;   // 1 halftone, 5 error diffusion, 0: the kind's own
    uint32_t dwExtraBytes;  // added to the packed line
    uint32_t dwPlan;
    Check check;
};

kqsim::ScannerProfile Document() { return kqsim::DocumentScannerProfile(); }
kqsim::ScannerProfile WithDiffusion()
{
    kqsim::ScannerProfile p = kqsim::DocumentScannerProfile();
    p.head[53] |= 0x04;
    return p;
}

using Transfer::DeviceJpeg, Transfer::RawByConfig, Transfer::RawByProfile;
const SoftwareCase kCases[] = {
    // Scaling: 250 dpi scans at 300 and shrinks; on a device listing up to
    // 300, 400 dpi scans at 300 and grows.
    {"GrayDownRaw", nullptr, Document, RawByConfig, false, 0, ScanKind::Gray, 250, 320, 300, 0, 0, 1, Check::Bilinear},
    {"ColorUpRaw", nullptr, kqsim::SparseResolutionProfile, RawByProfile, false, 0, ScanKind::Color, 400, 320, 400, 0,
     0, 1, Check::Bilinear},
    {"GrayDownJpeg", nullptr, Document, DeviceJpeg, false, 0, ScanKind::Gray, 250, 320, 300, 0, 0, 161,
     Check::Bilinear},
    {"ColorUpJpeg", nullptr, kqsim::SparseResolutionProfile, DeviceJpeg, false, 0, ScanKind::Color, 400, 320, 400, 0, 0,
     161, Check::Bilinear},
    {"GrayUpRawDuplexBareRear", nullptr, kqsim::SparseResolutionProfile, RawByProfile, true, 0, ScanKind::Gray, 400,
     320, 400, 0, 0, 5, Check::Bilinear},
    {"ColorDownRawDuplexOwnPackets", nullptr, Document, RawByConfig, true, 7, ScanKind::Color, 250, 320, 300, 0, 0, 5,
     Check::Bilinear},
    {"ColorDownJpegDuplex", nullptr, Document, DeviceJpeg, true, 7, ScanKind::Color, 250, 320, 300, 0, 0, 165,
     Check::Bilinear},
    {"GrayUpJpegDuplex", nullptr, kqsim::SparseResolutionProfile, DeviceJpeg, true, 6, ScanKind::Gray, 400, 320, 400, 0,
     0, 165, Check::Bilinear},
    {"LineartDownRaw", nullptr, Document, RawByConfig, false, 0, ScanKind::Lineart, 250, 320, 300, 0, 0, 1,
     Check::NearestBits},
    {"LineartUpRawDuplex", nullptr, kqsim::SparseResolutionProfile, RawByProfile, true, 0, ScanKind::Lineart, 400, 320,
     400, 0, 0, 5, Check::NearestBits},
    // Cutting: the device scans to its boundary of 32 and the lines are cut.
    {"GrayCutRaw", nullptr, kqsim::WideBoundaryProfile, RawByProfile, false, 0, ScanKind::Gray, 300, 330, 200, 0, 0, 1,
     Check::Cut},
    {"LineartCutRawDuplex", nullptr, kqsim::WideBoundaryProfile, RawByProfile, true, 0, ScanKind::Lineart, 300, 328,
     200, 0, 0, 5, Check::Cut},
    {"ColorCutJpegDuplex", nullptr, kqsim::WideBoundaryProfile, DeviceJpeg, true, 7, ScanKind::Color, 300, 330, 200, 0,
     0, 165, Check::Cut},
    // A line wider than its pixels.
    {"GrayWidthRaw", nullptr, Document, RawByConfig, false, 0, ScanKind::Gray, 300, 320, 200, 0, 16, 1, Check::Width},
    {"ColorWidthJpeg", nullptr, Document, DeviceJpeg, false, 0, ScanKind::Color, 300, 320, 200, 0, 6, 161,
     Check::Width},
    // Halftone made from gray by the model that has no halftone of its own.
    {"HalftoneRaw", CSindra::Create, kqsim::SoftwareHalftoneProfile, RawByProfile, false, 0, ScanKind::Lineart, 300,
     320, 200, 1, 0, 1, Check::Halftone},
    {"HalftoneRawDuplex", CSindra::Create, kqsim::SoftwareHalftoneProfile, RawByProfile, true, 0, ScanKind::Lineart,
     300, 320, 200, 1, 0, 5, Check::Halftone},
    {"HalftoneJpeg", CSindra::Create, kqsim::SoftwareHalftoneProfile, DeviceJpeg, false, 0, ScanKind::Lineart, 300, 320,
     200, 1, 0, 161, Check::Halftone},
    // The conversions of the stand-in model.
    {"ColorToGrayRaw", SubstitutingModel::Create, Document, RawByConfig, false, 0, ScanKind::Gray, 300, 320, 200, 0, 0,
     1, Check::ToGray},
    {"ColorToGrayRawDuplex", SubstitutingModel::Create, Document, RawByConfig, true, 0, ScanKind::Gray, 300, 320, 200,
     0, 0, 5, Check::ToGray},
    {"GrayToLineartRaw", SubstitutingModel::Create, Document, RawByConfig, false, 0, ScanKind::Lineart, 300, 320, 200,
     0, 0, 1, Check::ToLineart},
    {"ErrorDiffusionRaw", SubstitutingModel::Create, WithDiffusion, RawByConfig, false, 0, ScanKind::Lineart, 300, 320,
     200, 5, 0, 1, Check::Diffusion},
};

void PrintTo(const SoftwareCase &c, std::ostream *os) { *os << c.name; }

SCANPARAMETER_UNION RequestOf(const SoftwareCase &c)
{
    PageRequest r;
    r.kind = c.kind;
    r.blDuplex = c.blDuplex;
    r.wDpi = c.wDpi;
    r.dwPixels = c.dwPixels;
    r.dwLines = c.dwLines;
    SCANPARAMETER_UNION p = MakeRequest(r);
    if (c.bRequestMode != 0) p.ScanMode = c.bRequestMode;
    if (c.bRequestMode == 1) p.DitherIndex = 1;
    p.BytesPerLine += c.dwExtraBytes;
    return p;
}

// The device's lines of a side: raw bytes, or the lines it coded as JPEG.
struct Source {
    const std::vector<uint8_t> *bytes;
    uint32_t width, height, bpl, channels;
    bool jpeg;
    int At(uint32_t x, uint32_t y, uint32_t c) const { return (*bytes)[size_t{y} * bpl + size_t{x} * channels + c]; }
    bool Bit(uint32_t x, uint32_t y) const { return ((*bytes)[size_t{y} * bpl + x / 8] & (0x80 >> (x % 8))) != 0; }
};

// How far a page is from its reference: the mean difference per sample and
// the share of samples off by more than `slack`.
struct Distance {
    double mean = 0, farShare = 0;
};

Distance Compare(const std::vector<uint8_t> &got, const std::vector<int> &want, int slack)
{
    Distance d;
    if (want.empty() || got.size() != want.size()) return {1e9, 1};
    uint64_t sum = 0, far = 0;
    for (size_t i = 0; i < want.size(); ++i) {
        const int diff = std::abs(int{got[i]} - want[i]);
        sum += static_cast<uint64_t>(diff);
        far += diff > slack ? 1 : 0;
    }
    d.mean = static_cast<double>(sum) / static_cast<double>(want.size());
    d.farShare = static_cast<double>(far) / static_cast<double>(want.size());
    return d;
}

// Linear interpolation at pixel x of the request's width and line y of its
// length, positions spread evenly over the source, in floating point.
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
            double px = double(x) * s.width / a.PixelNum;
            if (px > s.width - 1) px = s.width - 1;
            const auto x0 = static_cast<uint32_t>(px);
            const uint32_t x1 = std::min(x0 + 1, s.width - 1);
            const double fx = px - x0;
            // Each direction keeps whole levels, as a device's scaler would.
            for (uint32_t c = 0; c < s.channels; ++c) {
                const double top = std::floor(s.At(x0, y0, c) * (1 - fx) + s.At(x1, y0, c) * fx);
                const double bottom = std::floor(s.At(x0, y1, c) * (1 - fx) + s.At(x1, y1, c) * fx);
                out.push_back(static_cast<int>(top * (1 - fy) + bottom * fy));
            }
        }
    }
    return out;
}

// Bits of the request's lines, as packed bytes, from a rule per pixel.
std::vector<int> BitsReference(const SCANPARAMETER_UNION &a, const std::function<bool(uint32_t, uint32_t)> &dark)
{
    std::vector<int> out(size_t{a.BytesPerLine} * a.LineNum, 0);
    for (uint32_t y = 0; y < a.LineNum; ++y)
        for (uint32_t x = 0; x < a.PixelNum; ++x)
            if (dark(x, y)) out[size_t{y} * a.BytesPerLine + x / 8] |= 0x80 >> (x % 8);
    return out;
}

// Share of bits that differ.
double BitDifference(const std::vector<uint8_t> &got, const std::vector<int> &want)
{
    if (got.size() != want.size() || want.empty()) return 1;
    uint64_t differ = 0;
    for (size_t i = 0; i < want.size(); ++i) differ += __builtin_popcount(unsigned(got[i] ^ want[i]) & 0xFF);
    return static_cast<double>(differ) / (8.0 * static_cast<double>(want.size()));
}

// The thread plan the job start logged, or -1.
long PlanOfLog(const std::string &log)
{
    const std::string mark = " - Thread plan number = ";
    const size_t at = log.find(mark);
    return at == std::string::npos ? -1 : std::strtol(log.c_str() + at + mark.size(), nullptr, 10);
}

class SoftwareImageTest : public ScanTest, public ::testing::WithParamInterface<SoftwareCase> {
protected:
    void CheckPage(const SoftwareCase &c, const SCANPARAMETER_UNION &a, const ScannedPage &page,
                   const kqsim::SideImage &side)
    {
        const bool jpeg = side.blJpeg;
        const uint32_t channels = side.facts.dwBytesPerLine / std::max(side.facts.dwWidth, 1u);
        const Source s{jpeg ? &side.source : &side.bytes, side.facts.dwWidth,     side.facts.dwHeight,
                       side.facts.dwBytesPerLine,         std::max(channels, 1u), jpeg};
        // A decoded page is near the lines the device coded; raw pages are
        // exact where the reference is, or within the rounding of the
        // fixed-point interpolation (its truncated weights may lose a level
        // in each direction).
        const double meanLimit = jpeg ? 4.0 : 2.5;
        const double farLimit = jpeg ? 0.01 : 0.001;
        switch (c.check) {
        case Check::Bilinear: {
            const Distance d = Compare(page.data, BilinearReference(s, a), jpeg ? 48 : 2);
            EXPECT_LT(d.mean, meanLimit);
            EXPECT_LE(d.farShare, farLimit);
            break;
        }
        case Check::NearestBits: {
            const auto want = BitsReference(a, [&](uint32_t x, uint32_t y) {
                const uint32_t sx = std::min<uint32_t>(std::lround(double(x) * s.width / a.PixelNum), s.width - 1);
                const uint32_t sy = std::min<uint32_t>(std::lround(double(y) * s.height / a.LineNum), s.height - 1);
                return s.Bit(sx, sy);
            });
            // Positions on a rounding edge may pick the neighbour.
            EXPECT_LT(BitDifference(page.data, want), 0.05);
            break;
        }
        case Check::Cut:
        case Check::Width: {
            std::vector<int> want;
            const uint32_t keep = std::min(a.BitsPerPixel * a.PixelNum / 8, s.bpl);
            for (uint32_t y = 0; y < a.LineNum; ++y)
                for (uint32_t i = 0; i < a.BytesPerLine; ++i)
                    want.push_back(i < keep ? (*s.bytes)[size_t{y} * s.bpl + i] : 0);
            const Distance d = Compare(page.data, want, jpeg ? 48 : 0);
            EXPECT_LT(d.mean, jpeg ? meanLimit : 1e-9);
            EXPECT_LE(d.farShare, jpeg ? farLimit : 0.0);
            break;
        }
        case Check::Halftone: {
            const uint8_t *pattern = CImageProcess_HalftoneTable;  // pattern 0: DitherIndex 1
            const auto want = BitsReference(
                a, [&](uint32_t x, uint32_t y) { return s.At(x, y, 0) <= pattern[8 * (y % 8) + x % 8]; });
            EXPECT_LT(BitDifference(page.data, want), jpeg ? 0.05 : 1e-9);
            break;
        }
        case Check::ToGray: {
            std::vector<int> want;
            for (uint32_t y = 0; y < a.LineNum; ++y)
                for (uint32_t x = 0; x < a.PixelNum; ++x)
                    want.push_back(static_cast<int>(0.212671 * s.At(x, y, 0) + 0.71516 * s.At(x, y, 1) +
                                                    0.072169 * s.At(x, y, 2)));
            const Distance d = Compare(page.data, want, 1);
            EXPECT_EQ(d.farShare, 0.0);
            break;
        }
        case Check::ToLineart: {
            const auto want = BitsReference(a, [&](uint32_t x, uint32_t y) { return s.At(x, y, 0) <= 128; });
            EXPECT_EQ(BitDifference(page.data, want), 0.0);
            break;
        }
        case Check::Diffusion: {
            // Each 32 x 20 tile is about as dark as its gray.
            for (uint32_t ty = 0; ty + 20 <= a.LineNum; ty += 20)
                for (uint32_t tx = 0; tx + 32 <= a.PixelNum; tx += 32) {
                    double dark = 0, level = 0;
                    for (uint32_t y = ty; y < ty + 20; ++y)
                        for (uint32_t x = tx; x < tx + 32; ++x) {
                            dark += (page.data[size_t{y} * a.BytesPerLine + x / 8] >> (7 - x % 8)) & 1;
                            level += (255.0 - s.At(x, y, 0)) / 255.0;
                        }
                    EXPECT_NEAR(dark / 640, level / 640, 0.2) << "tile at " << tx << ", " << ty;
                }
            break;
        }
        }
    }
};

TEST_P(SoftwareImageTest, PagesHaveTheAskedSizeAndMatchTheRender)
{
    const SoftwareCase &c = GetParam();
    constexpr uint32_t kSheets = 2;
    UseProfile(c.profile());
    UseModel(c.model);
    StartScanner({c.transfer, c.bDuplexMode, kSheets});
    const SCANPARAMETER_UNION a = RequestOf(c);
    SetRecord(a);

    std::vector<ScannedPage> got = ScanJob(0);
    EXPECT_EQ(PlanOfLog(LogText()), c.dwPlan);
    if (c.check == Check::Bilinear) {
        // The stage list in the log names each record's fields.
        EXPECT_NE(LogText().find("ImageProcess Stage 19 : Bilinear Scale"), std::string::npos);
        EXPECT_NE(LogText().find("    dwDestWidth = " + std::to_string(a.PixelNum)), std::string::npos);
    }
    ASSERT_EQ(got.size(), c.blDuplex ? 2 * kSheets : kSheets);
    for (uint32_t n = 1; n <= got.size(); ++n) {
        const ScannedPage &page = got[n - 1];
        SCOPED_TRACE("page " + std::to_string(n) + ", calls:\n" + DescribeCalls(page.calls));
        EXPECT_EQ(page.lStopResult, 0);
        ASSERT_EQ(page.data.size(), uint64_t{a.BytesPerLine} * a.LineNum);
        std::optional<kqsim::SideImage> side = Reference(n);
        ASSERT_TRUE(side.has_value());
        CheckPage(c, a, page, *side);
    }
}

INSTANTIATE_TEST_SUITE_P(Requests, SoftwareImageTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SoftwareCase> &param) { return param.param.name; });

}  // namespace

namespace {

class SoftwareFailureTest : public ScanTest {};

// A stage that runs out of memory in the middle of the first page: that
// page fails with the stage's code, the job drains and ends, no pipeline
// thread is left, and the scanner scans the next job.
TEST_F(SoftwareFailureTest, AStageFailureMidPageFailsThePageAndDrainsTheJob)
{
    StartScanner({Transfer::RawByConfig, 0, 3});
    PageRequest r;
    r.wDpi = 250;
    r.dwLines = 600;  // four device reads a page
    const size_t baseline = ThreadCount();
    SetRequest(r);
    // The first growth is the backing plate's, read before the first page;
    // the third is the page's second block.
    kq::seams::FailNthStageBuffer(3);
    std::vector<ScannedPage> got = ScanJob(16384);
    kq::seams::FailNthStageBuffer(0);
    const uint64_t pageBytes = uint64_t{MakeRequest(r).BytesPerLine} * r.dwLines;
    ASSERT_EQ(got.size(), 1u);
    const ScannedPage &page = got[0];
    SCOPED_TRACE("calls:\n" + DescribeCalls(page.calls));
    EXPECT_EQ(page.lStopResult, KQ_ERR_NO_MEMORY);
    ASSERT_FALSE(page.calls.empty());
    EXPECT_TRUE(page.calls.back().Has(KQ_ERR_NO_MEMORY));
    EXPECT_GT(page.data.size(), 0u) << "the lines before the failure arrive";
    EXPECT_LT(page.data.size(), pageBytes);
    EXPECT_FALSE(JobRunning());
    EXPECT_LE(ThreadCount(), baseline) << "a pipeline thread outlived the job";

    // The next job builds its chain afresh and scans a whole page.
    if (pages->SheetsLeft() == 0) pages->LoadBatch(1);
    SetRequest(r);
    ScannedPage next;
    ASSERT_TRUE(ScanPage(16384, &next));
    EXPECT_EQ(next.lStopResult, 0);
    EXPECT_EQ(next.data.size(), pageBytes);
    KQStopJob(0, &handle);
    EXPECT_LE(ThreadCount(), baseline);
}

}  // namespace
