// Batches of several sheets in every mode, one side and both, raw and as
// device JPEG, read in blocks and as whole pages: every page arrives whole,
// as the device rendered it, and its last callback carries the end of page.
#include <gtest/gtest.h>

#include "tests/e2e/scan_fixture.h"

namespace {

enum class ReadStyle : uint8_t { Blocks, WholePage };

struct BatchCase {
    const char *name;
    ScanKind kind;
    bool blDuplex;
    Transfer transfer;
    uint8_t bDuplexMode;
    ReadStyle read;
};

constexpr unsigned long kBlockBytes = 16384;

// Two-sided device JPEG in every mode: in the two-buffer mode (0) each
// side's stream goes into its pipe as packets of its own, the sides being
// of different lengths; raw pages come block by block beside each other.
const BatchCase kCases[] = {
    {"LineartSimplexRawBlocks", ScanKind::Lineart, false, Transfer::RawByConfig, 0, ReadStyle::Blocks},
    {"LineartSimplexRawWhole", ScanKind::Lineart, false, Transfer::RawByConfig, 0, ReadStyle::WholePage},
    {"LineartDuplexRawBlocks", ScanKind::Lineart, true, Transfer::RawByConfig, 0, ReadStyle::Blocks},
    {"LineartDuplexRawWhole", ScanKind::Lineart, true, Transfer::RawByProfile, 7, ReadStyle::WholePage},
    {"GraySimplexRawBlocks", ScanKind::Gray, false, Transfer::RawByConfig, 0, ReadStyle::Blocks},
    {"GraySimplexRawWhole", ScanKind::Gray, false, Transfer::RawByProfile, 0, ReadStyle::WholePage},
    {"GrayDuplexRawBlocks", ScanKind::Gray, true, Transfer::RawByConfig, 0, ReadStyle::Blocks},
    {"GrayDuplexRawWhole", ScanKind::Gray, true, Transfer::RawByProfile, 7, ReadStyle::WholePage},
    {"ColorSimplexRawBlocks", ScanKind::Color, false, Transfer::RawByProfile, 0, ReadStyle::Blocks},
    {"ColorSimplexRawWhole", ScanKind::Color, false, Transfer::RawByConfig, 0, ReadStyle::WholePage},
    {"ColorDuplexRawBlocks", ScanKind::Color, true, Transfer::RawByProfile, 7, ReadStyle::Blocks},
    {"ColorDuplexRawWhole", ScanKind::Color, true, Transfer::RawByConfig, 0, ReadStyle::WholePage},
    {"GraySimplexJpegBlocks", ScanKind::Gray, false, Transfer::DeviceJpeg, 0, ReadStyle::Blocks},
    {"GraySimplexJpegWhole", ScanKind::Gray, false, Transfer::DeviceJpeg, 0, ReadStyle::WholePage},
    {"GrayDuplexJpegBlocks", ScanKind::Gray, true, Transfer::DeviceJpeg, 7, ReadStyle::Blocks},
    {"GrayDuplexJpegWhole", ScanKind::Gray, true, Transfer::DeviceJpeg, 6, ReadStyle::WholePage},
    {"ColorSimplexJpegBlocks", ScanKind::Color, false, Transfer::DeviceJpeg, 0, ReadStyle::Blocks},
    {"ColorSimplexJpegWhole", ScanKind::Color, false, Transfer::DeviceJpeg, 0, ReadStyle::WholePage},
    {"ColorDuplexJpegBlocks", ScanKind::Color, true, Transfer::DeviceJpeg, 7, ReadStyle::Blocks},
    {"ColorDuplexJpegWhole", ScanKind::Color, true, Transfer::DeviceJpeg, 7, ReadStyle::WholePage},
    {"GrayDuplexJpegBlocksTwoBuffers", ScanKind::Gray, true, Transfer::DeviceJpeg, 0, ReadStyle::Blocks},
    {"ColorDuplexJpegWholeTwoBuffers", ScanKind::Color, true, Transfer::DeviceJpeg, 0, ReadStyle::WholePage},
    {"ColorDuplexJpegBlocksTwoBuffers", ScanKind::Color, true, Transfer::DeviceJpeg, 0, ReadStyle::Blocks},
    // Each side ends with an end-of-file mark, read in blocks that do not
    // hold whole lines: the mark that completes a page ends it.
    {"ColorDuplexJpegBlocksEndOfFileMode", ScanKind::Color, true, Transfer::DeviceJpeg, 6, ReadStyle::Blocks},
    {"GrayDuplexRawBlocksEndOfFileMode", ScanKind::Gray, true, Transfer::RawByConfig, 6, ReadStyle::Blocks},
    // Page step: the whole front, then the whole rear, each a page of its
    // own (mode 4 releases the unit after each).
    {"GrayPageStepReleaseRawBlocks", ScanKind::Gray, true, Transfer::RawByProfile, 4, ReadStyle::Blocks},
    {"ColorPageStepReleaseJpegWhole", ScanKind::Color, true, Transfer::DeviceJpeg, 4, ReadStyle::WholePage},
    {"ColorPageStepRawWhole", ScanKind::Color, true, Transfer::RawByConfig, 5, ReadStyle::WholePage},
    {"GrayPageStepJpegBlocks", ScanKind::Gray, true, Transfer::DeviceJpeg, 5, ReadStyle::Blocks},
};

void PrintTo(const BatchCase &c, std::ostream *os) { *os << c.name; }

class BatchTest : public ScanTest, public ::testing::WithParamInterface<BatchCase> {};

TEST_P(BatchTest, EveryPageArrivesWholeAsRendered)
{
    const BatchCase &c = GetParam();
    constexpr uint32_t kSheets = 3;
    StartScanner({c.transfer, c.bDuplexMode, kSheets});
    PageRequest request;
    request.kind = c.kind;
    request.blDuplex = c.blDuplex;
    SetRequest(request);
    const SCANPARAMETER_UNION p = MakeRequest(request);
    const uint64_t pageBytes = uint64_t{p.BytesPerLine} * p.LineNum;
    const unsigned long block = c.read == ReadStyle::Blocks ? kBlockBytes : 0;

    std::vector<ScannedPage> got = ScanJob(block);
    const uint32_t expected = c.blDuplex ? 2 * kSheets : kSheets;
    EXPECT_EQ(got.size(), expected);
    EXPECT_FALSE(JobRunning()) << "the empty feeder ends the job";
    for (uint32_t n = 1; n <= got.size(); ++n) {
        const ScannedPage &page = got[n - 1];
        SCOPED_TRACE("page " + std::to_string(n) + ", calls:\n" + DescribeCalls(page.calls));
        EXPECT_EQ(page.lStopResult, 0);
        ASSERT_FALSE(page.calls.empty());
        EXPECT_EQ(page.data.size(), pageBytes);
        EXPECT_TRUE(page.calls.back().Has(KQ_ERR_END_OF_PAGE)) << "the last callback carries the end of page";
        for (size_t i = 0; i + 1 < page.calls.size(); ++i) {
            EXPECT_FALSE(page.calls[i].HasEndMark()) << "call " << i;
            if (c.read == ReadStyle::Blocks) {
                EXPECT_EQ(page.calls[i].dwSize, kBlockBytes) << "call " << i;
            }
        }
        std::optional<kqsim::SideImage> side = Reference(n);
        ASSERT_TRUE(side.has_value());
        EXPECT_EQ(side->blJpeg, c.transfer == Transfer::DeviceJpeg && c.kind != ScanKind::Lineart);
        ExpectSameAsRendered(page, *side, n);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BatchTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<BatchCase> &i) { return std::string(i.param.name); });

}  // namespace

namespace {

// Pages of unknown length (line count and length both unknown), raw and
// device JPEG, in every two-sided mode but the interleaved ones (their own
// suite has them): each page ends where its sheet does,
// the read that meets the end zero-filled after the image bytes. In the
// end-of-file mode a side's end of file ends its page (no empty page of
// what an end of file leaves to carry over follows it).
struct UnknownLengthCase {
    const char *name;
    ScanKind kind;
    uint8_t bDuplexMode;
    unsigned long block;
    Transfer transfer = Transfer::RawByProfile;
};

const UnknownLengthCase kUnknownLength[] = {
    {"Mode0GrayBlocks", ScanKind::Gray, 0, 7000},
    {"Mode4ColorWhole", ScanKind::Color, 4, 0},
    {"Mode5GrayBlocks", ScanKind::Gray, 5, 7000},
    {"Mode6ColorBlocks", ScanKind::Color, 6, 16384},
    {"Mode7GrayWhole", ScanKind::Gray, 7, 0},
    // Device JPEG, decoded: each side's stream ends its page.
    {"Mode0ColorJpegBlocks", ScanKind::Color, 0, 7000, Transfer::DeviceJpeg},
    {"Mode4GrayJpegWhole", ScanKind::Gray, 4, 0, Transfer::DeviceJpeg},
    {"Mode5ColorJpegBlocks", ScanKind::Color, 5, 16384, Transfer::DeviceJpeg},
    {"Mode6GrayJpegBlocks", ScanKind::Gray, 6, 7000, Transfer::DeviceJpeg},
    {"Mode7ColorJpegWhole", ScanKind::Color, 7, 0, Transfer::DeviceJpeg},
};

void PrintTo(const UnknownLengthCase &c, std::ostream *os) { *os << c.name; }

class UnknownLengthTest : public ScanTest, public ::testing::WithParamInterface<UnknownLengthCase> {};

TEST_P(UnknownLengthTest, EveryPageEndsWithItsSheet)
{
    const UnknownLengthCase &c = GetParam();
    constexpr uint32_t kSheets = 2, kLines = 400;
    StartScanner({c.transfer, c.bDuplexMode, 0});
    pages->LoadSheets(std::vector<kqsim::PaperSheet>(kSheets, kqsim::PaperSheet{true, false, kLines}));
    PageRequest request;
    request.kind = c.kind;
    request.blDuplex = true;
    request.dwLines = kLines;
    SCANPARAMETER_UNION p = MakeRequest(request);
    p.LineNum = p.Length = 0xFFFFFFFF;
    SetRecord(p);
    const uint64_t pageBytes = uint64_t{p.BytesPerLine} * kLines;

    std::vector<ScannedPage> got = ScanJob(c.block, 3 * kSheets);
    ASSERT_EQ(got.size(), 2 * kSheets);
    EXPECT_FALSE(JobRunning());
    for (uint32_t n = 1; n <= got.size(); ++n) {
        ScannedPage page = got[n - 1];
        SCOPED_TRACE("page " + std::to_string(n) + ", calls:\n" + DescribeCalls(page.calls));
        EXPECT_EQ(page.lStopResult, 0);
        ASSERT_FALSE(page.calls.empty());
        EXPECT_TRUE(page.calls.back().HasEndMark());
        ASSERT_GE(page.data.size(), pageBytes);
        const std::vector<uint8_t> rest(page.data.begin() + static_cast<std::ptrdiff_t>(pageBytes), page.data.end());
        EXPECT_EQ(rest, std::vector<uint8_t>(rest.size(), 0)) << "past the image";
        page.data.resize(pageBytes);
        std::optional<kqsim::SideImage> side = Reference(n);
        ASSERT_TRUE(side.has_value());
        ExpectSameAsRendered(page, *side, n);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, UnknownLengthTest, ::testing::ValuesIn(kUnknownLength),
                         [](const ::testing::TestParamInfo<UnknownLengthCase> &i) {
                             return std::string(i.param.name);
                         });

}  // namespace

namespace {

// Device JPEG in the two-buffer mode when one side's stream is shorter than
// the other's (a blank rear): the short side ends reads before the long
// one, which goes on alone to its end; both pages arrive whole.
class TwoBufferJpegTest : public ScanTest {};

TEST_F(TwoBufferJpegTest, SidesOfDifferentLengthEndOneAfterTheOther)
{
    constexpr uint32_t kSheets = 2;
    StartScanner({Transfer::DeviceJpeg, 0, 0});
    kqsim::PaperSheet printedFront;
    printedFront.blTwoSided = false;  // the rear is blank paper
    pages->LoadSheets(std::vector<kqsim::PaperSheet>(kSheets, printedFront));
    PageRequest request;
    request.kind = ScanKind::Color;
    request.blDuplex = true;
    request.dwPixels = 1280;
    request.dwLines = 1600;
    SetRequest(request);
    const SCANPARAMETER_UNION p = MakeRequest(request);

    std::vector<ScannedPage> got = ScanJob(65536);
    ASSERT_EQ(got.size(), 2 * kSheets);
    EXPECT_FALSE(JobRunning());
    for (uint32_t n = 1; n <= got.size(); ++n) {
        SCOPED_TRACE("page " + std::to_string(n));
        EXPECT_EQ(got[n - 1].lStopResult, 0);
        EXPECT_EQ(got[n - 1].data.size(), uint64_t{p.BytesPerLine} * p.LineNum);
        std::optional<kqsim::SideImage> side = Reference(n);
        ASSERT_TRUE(side.has_value());
        ExpectSameAsRendered(got[n - 1], *side, n);
    }
    const std::vector<kqsim::ScannedSide> sent = pages->ScannedSides();
    ASSERT_EQ(sent.size(), 2 * kSheets);
    // The sides end in different reads of the transfer size.
    EXPECT_GT(sent[0].facts.dwSize / 262144, sent[1].facts.dwSize / 262144);
}

}  // namespace
