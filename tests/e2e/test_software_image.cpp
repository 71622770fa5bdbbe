// Requests the device does not scan as asked, end to end: the driver's plans
// bring each page back in software (scaling up and down, cutting, a wider
// line, halftone, colour to gray, gray to line art, error diffusion), in
// one-sided and two-sided jobs, raw and from device JPEG. Every page has the
// size the application asked for, and its content matches a reference the
// test computes from the simulator's render on its own.
#include <gtest/gtest.h>

#include "driver/core/test_seams.h"
#include "driver/models/lines/ModelClasses.h"
#include "tests/e2e/page_reference.h"
#include "tests/e2e/scan_fixture.h"

namespace {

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

class SoftwareImageTest : public ScanTest, public ::testing::WithParamInterface<SoftwareCase> {};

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
        ExpectSoftwareResult(c.check, a, page.data, *side);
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
