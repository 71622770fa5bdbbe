/*
 * Checks how a model turns an application's scan request into the record sent to the device, and
 * which job values it notes for undoing the difference afterwards. The first half tests the two
 * ways of choosing a resolution directly: fixed tables, and a search through resolution pairs. The
 * second half stores inquiry data in a model, passes it a request through Derive() and compares
 * the resulting resolution, width, line count, mode and compression with the cut, padding and
 * scale values. Inquiry data must be stored before a request is derived, and job values are read
 * after it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "driver/core/KQDrvByteOrder.h"
#include "driver/core/log/dbg.h"
#include "driver/models/lines/ModelClasses.h"
#include "driver/models/lines/ResolutionPairSearch.h"
#include "tests/driver/models/case_name.h"
#include "tests/driver/models/inquiry_builder.h"
#include "tests/support/temp_dir.h"

namespace {

using Pairs = std::vector<std::pair<uint16_t, uint16_t>>;

// The device record a model derives from a request.
SCANPARAMETER_UNION Derive(CScanner &model, const SCANPARAMETER_UNION &request)
{
    // The request has to be set before the transform, and the record is read after it. The same
    // model can be taken through this again, and the result then belongs to the latest request.
    model.SetAPScanParameter(&request);
    model.TransformScanParameter(nullptr);
    SCANPARAMETER_UNION device;
    model.GetNewScanParameter(&device);
    return device;
}

}  // namespace

// ---- Fixed resolution tables ------------------------------------------------

struct TableCase {
    char table;
    uint16_t x, y;
    uint16_t wantX, wantY;
    // True when the table did not keep the request, even if the replacement has the same numbers:
    // table B answers 200 x 200 with 200 x 200 and still reports a change.
    bool changed;
    friend void PrintTo(const TableCase &c, std::ostream *os) { *os << c.table << " " << c.x << "x" << c.y; }
};

// Maps the letter in a test row to its table. A letter outside A to F ends in the default and
// gives table G.
const ResolutionTable &TableNamed(char name)
{
    switch (name) {
    case 'A': return kResolutionTableA;
    case 'B': return kResolutionTableB;
    case 'C': return kResolutionTableC;
    case 'D': return kResolutionTableD;
    case 'E': return kResolutionTableE;
    case 'F': return kResolutionTableF;
    default: return kResolutionTableG;
    }
}

class FixedTableTest : public ::testing::TestWithParam<TableCase> {};

TEST_P(FixedTableTest, RequestIsKeptOrReplaced)
{
    const TableCase &c = GetParam();
    ResolutionChoice got = ChooseFixedResolution(TableNamed(c.table), c.x, c.y);
    EXPECT_EQ(got.x, c.wantX);
    EXPECT_EQ(got.y, c.wantY);
    EXPECT_EQ(got.changed, c.changed);
}

// The rows probe exact hits, values between entries and values beyond both ends. In table A 250
// goes up to 300, 301 goes up to 600, 75 goes up to 200 and 1200 comes down to 600. A kept request
// keeps its own Y, as 300 x 150 shows in table A. Going up is not a general rule: table F sends
// 300 down to 200. X and Y may also differ in a replacement, as table C turns 200 x 200 into 300 x
// 200.
INSTANTIATE_TEST_SUITE_P(
    Tables, FixedTableTest,
    ::testing::Values(TableCase{'A', 200, 200, 200, 200, false}, TableCase{'A', 300, 150, 300, 150, false},
                      TableCase{'A', 600, 600, 600, 600, false}, TableCase{'A', 1200, 1200, 600, 600, true},
                      TableCase{'A', 301, 301, 600, 600, true}, TableCase{'A', 250, 250, 300, 300, true},
                      TableCase{'A', 199, 199, 200, 200, true}, TableCase{'A', 75, 75, 200, 200, true},
                      TableCase{'B', 200, 200, 200, 200, true}, TableCase{'B', 300, 300, 300, 300, false},
                      TableCase{'B', 250, 250, 300, 300, true}, TableCase{'B', 100, 100, 200, 200, true},
                      TableCase{'B', 900, 900, 600, 600, true}, TableCase{'C', 150, 150, 300, 200, true},
                      TableCase{'C', 200, 200, 300, 200, true}, TableCase{'C', 250, 250, 300, 300, true},
                      TableCase{'C', 300, 600, 300, 600, false}, TableCase{'C', 400, 400, 600, 600, true},
                      TableCase{'C', 600, 600, 600, 600, false}, TableCase{'C', 800, 800, 1200, 1200, true},
                      TableCase{'C', 1200, 1200, 1200, 1200, false}, TableCase{'C', 2400, 2400, 1200, 1200, true},
                      TableCase{'D', 200, 200, 300, 300, true}, TableCase{'D', 299, 299, 300, 300, true},
                      TableCase{'D', 450, 450, 600, 600, true}, TableCase{'D', 1200, 1200, 1200, 1200, false},
                      TableCase{'E', 200, 200, 300, 300, true}, TableCase{'E', 300, 300, 300, 300, false},
                      TableCase{'E', 400, 400, 600, 600, true}, TableCase{'E', 1200, 1200, 600, 600, true},
                      TableCase{'F', 300, 300, 200, 200, true}, TableCase{'F', 200, 200, 200, 200, false},
                      TableCase{'F', 400, 400, 600, 600, true}, TableCase{'F', 600, 600, 600, 600, false},
                      TableCase{'F', 100, 100, 200, 200, true}, TableCase{'G', 300, 300, 300, 200, true},
                      TableCase{'G', 200, 200, 300, 200, true}, TableCase{'G', 400, 400, 600, 600, true},
                      TableCase{'G', 600, 600, 600, 600, false}, TableCase{'G', 1000, 1000, 1200, 1200, true}));

// ---- Resolution-pair search --------------------------------------------------

struct SearchCase {
    const char *name;
    friend void PrintTo(const SearchCase &c, std::ostream *os) { *os << c.name; }
    Pairs pairs;
    // The limits a chosen pair must respect, followed by the requested resolution.
    uint16_t lowest, highest, x, y;
    // When false, the search must report that it chose nothing, and the expected values after this
    // field are not looked at.
    bool found;
    uint16_t wantX, wantY;
    bool changed;
};

class PairSearchTest : public ::testing::TestWithParam<SearchCase> {};

TEST_P(PairSearchTest, PairIsChosen)
{
    const SearchCase &c = GetParam();
    // Lays the pairs out in the byte form the search reads: two big-endian 16-bit numbers, X then
    // Y. The pair 300 x 200 becomes 01 2C 00 C8.
    std::vector<uint8_t> bytes;
    for (const auto &[px, py] : c.pairs) {
        uint8_t item[4];
        WriteBE16(item, px);
        WriteBE16(item + 2, py);
        bytes.insert(bytes.end(), item, item + 4);
    }
    // The second field counts pairs, not bytes. The list only points into `bytes`, so the vector
    // must stay unchanged until the search is done.
    InquiryList list{bytes.data(), static_cast<uint32_t>(c.pairs.size())};
    ResolutionChoice got{1, 1, false};
    ASSERT_EQ(SearchResolutionPairs(list, c.lowest, c.highest, c.x, c.y, &got), c.found);
    if (!c.found) return;
    EXPECT_EQ(got.x, c.wantX);
    EXPECT_EQ(got.y, c.wantY);
    EXPECT_EQ(got.changed, c.changed);
}

// Also serves as the sheet feeder's list in the device tests further down.
const Pairs kSquare = {{150, 150}, {300, 300}, {600, 600}};

// The search goes through the pairs in order. For 200 x 200 the first pair that is large enough is
// 300 x 300. For 200 x 400 that pair fails on Y, so 600 x 600 is taken. With the pairs 100 and 900
// and limits 150 to 600, the first lies below the minimum and the second exceeds the maximum,
// which gives 600 x 600 itself. Among pairs with the requested X, an exact Y wins, otherwise the
// last of them is used.
INSTANTIATE_TEST_SUITE_P(
    Lists, PairSearchTest,
    ::testing::Values(
        SearchCase{"BetweenPairsTakesTheNextUp", kSquare, 150, 600, 200, 200, true, 300, 300, true},
        SearchCase{"ExactPairIsKept", kSquare, 150, 600, 300, 300, true, 300, 300, false},
        SearchCase{"AboveEveryPairTakesTheLast", kSquare, 150, 600, 1200, 1200, true, 600, 600, true},
        SearchCase{
            "PairAboveTheMaximumGivesTheMaximum", {{100, 100}, {900, 900}}, 150, 600, 300, 300, true, 600, 600, true},
        SearchCase{"LaterPairWithTheSameXMatchesY",
                   {{300, 200}, {300, 300}, {600, 600}},
                   150,
                   600,
                   300,
                   300,
                   true,
                   300,
                   300,
                   false},
        SearchCase{"SameXWithoutMatchingYKeepsTheLast",
                   {{300, 200}, {300, 400}, {600, 600}},
                   150,
                   600,
                   300,
                   300,
                   true,
                   300,
                   400,
                   true},
        SearchCase{"YAboveThePairIsNotTakenLower", {{300, 300}, {600, 600}}, 150, 600, 200, 400, true, 600, 600, true},
        SearchCase{"PairsBelowTheMinimumSelectNothing", {{50, 50}, {100, 100}}, 150, 600, 300, 300, false, 0, 0, false},
        SearchCase{"EmptyListSelectsNothing", {}, 150, 600, 300, 300, false, 0, 0, false}),
    CaseName());

// ---- The model form on the live model and others ----------------------------

class ModelFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Directs the driver's configuration to the temporary directory, where some tests write a
        // Debug.conf. The variable must be set before FormatConfigFilePath() runs.
        setenv("KQDRV_LOG_DIR", dir.path().c_str(), 1);
        ASSERT_TRUE(FormatConfigFilePath());
    }
    void TearDown() override { unsetenv("KQDRV_LOG_DIR"); }

    // The live model on a device described by `inquiry`.
    std::unique_ptr<CScanner> Live(const InquiryBuilder &inquiry = InquiryBuilder())
    {
        std::unique_ptr<CScanner> model(CRavusk_DynamicRes::Create());
        inquiry.StoreIn(*model);
        return model;
    }

    // Constructed before SetUp() and destroyed after TearDown(), so the environment variable does
    // not point at a removed directory while a test runs.
    TempDir dir;
};

TEST_F(ModelFormTest, LiveModelWithoutListScansLowRequestsAt300By200)
{
    auto model = Live();
    SCANPARAMETER_UNION request = MakeRequest(0, 1, 150);
    SCANPARAMETER_UNION device = Derive(*model, request);
    EXPECT_EQ(device.XRes, 300);
    EXPECT_EQ(device.YRes, 200);
    EXPECT_TRUE(model->GetJobValues().blScale);
    // The requested 150 dpi line is 8.5 inches wide, and 8.5 x 300 = 2550.
    EXPECT_EQ(device.PixelNum, 2550u) << "recomputed from the width at the device resolution";
    // One bit a pixel: 2550 / 8 = 318.75, cut to whole bytes.
    EXPECT_EQ(device.BytesPerLine, 318u);
    // The 11 inches of the page at the device's 200 lines an inch.
    EXPECT_EQ(device.LineNum, 2200u);
    // The scaling stage brings the width back to the request, so there is nothing left to cut.
    EXPECT_EQ(model->GetJobValues().dwCutRight, 0u);
}

TEST_F(ModelFormTest, LiveModelKeepsAResolutionOfItsTableWhateverY)
{
    auto model = Live();
    SCANPARAMETER_UNION request = MakeRequest(0, 1, 300);
    // Only X is looked up: 300 is an entry, so a Y of 600 that differs from it is kept too, and no
    // scaling is needed.
    request.YRes = 600;
    SCANPARAMETER_UNION device = Derive(*model, request);
    EXPECT_EQ(device.XRes, 300);
    EXPECT_EQ(device.YRes, 600);
    EXPECT_FALSE(model->GetJobValues().blScale);
    EXPECT_EQ(device.PixelNum, request.PixelNum);
}

struct LiveListCase {
    const char *name;
    friend void PrintTo(const LiveListCase &c, std::ostream *os) { *os << c.name; }
    uint16_t method;  // 0 flatbed, 1 sheet feeder
    uint16_t x, y;
    uint16_t wantX, wantY;
    // True exactly in the rows where the device resolution differs from the requested one.
    bool scale;
};

// WithParamInterface adds parameters to the existing fixture. TestWithParam would bring in a
// second ::testing::Test base.
class LiveListTest : public ModelFormTest, public ::testing::WithParamInterface<LiveListCase> {};

TEST_P(LiveListTest, DeviceListDecidesTheResolution)
{
    const LiveListCase &c = GetParam();
    InquiryBuilder inquiry;
    // The two lists sit at separate offsets, 12 bytes from 300 and 8 bytes from 400, so they do
    // not overlap. They differ in content, which lets a result show which list was used.
    inquiry.Resolutions(150, 600, 400).SheetPairs(300, kSquare).FlatbedPairs(400, {{200, 200}, {400, 400}});
    auto model = Live(inquiry);
    SCANPARAMETER_UNION request = MakeRequest(0, 1, c.x);
    request.YRes = c.y;
    request.ScanMethod = c.method;
    SCANPARAMETER_UNION device = Derive(*model, request);
    EXPECT_EQ(device.XRes, c.wantX);
    EXPECT_EQ(device.YRes, c.wantY);
    EXPECT_EQ(model->GetJobValues().blScale, c.scale);
}

// The same request can end differently by source: 300 x 300 is an exact pair for the sheet feeder,
// but on the flatbed it lies between 200 and 400 and goes up to 400.
INSTANTIATE_TEST_SUITE_P(Requests, LiveListTest,
                         ::testing::Values(LiveListCase{"SheetBetween", 1, 200, 200, 300, 300, true},
                                           LiveListCase{"SheetExact", 1, 300, 300, 300, 300, false},
                                           LiveListCase{"SheetAboveAll", 1, 1200, 1200, 600, 600, true},
                                           LiveListCase{"FlatbedListAndMaximum", 0, 300, 300, 400, 400, true},
                                           LiveListCase{"FlatbedExact", 0, 200, 200, 200, 200, false}),
                         CaseName());

TEST_F(ModelFormTest, ListOutsideTheStoredRecordFallsBackToTheTable)
{
    InquiryBuilder inquiry;
    // Three pairs of 4 bytes from offset 300 would end at 312, beyond a record of 305 bytes. The
    // list holds 150 x 150, so a result of 300 x 200 shows that it was not used.
    inquiry.SheetPairs(300, kSquare).Length(305);
    auto model = Live(inquiry);
    SCANPARAMETER_UNION device = Derive(*model, MakeRequest(0, 1, 150));
    EXPECT_EQ(device.XRes, 300);
    EXPECT_EQ(device.YRes, 200);
}

TEST_F(ModelFormTest, ListThatOffersNothingFallsBackToTheTable)
{
    InquiryBuilder inquiry;
    // Both pairs lie below the minimum of 150, so the search selects nothing and the fixed table
    // decides: 250 goes up to 300 x 300.
    inquiry.Resolutions(150, 600, 600).SheetPairs(300, {{50, 50}, {100, 100}});
    auto model = Live(inquiry);
    SCANPARAMETER_UNION device = Derive(*model, MakeRequest(0, 1, 250));
    EXPECT_EQ(device.XRes, 300);
    EXPECT_EQ(device.YRes, 300);
}

struct BackgroundCase {
    uint8_t lines;
    uint32_t mode;
    uint8_t want;
    friend void PrintTo(const BackgroundCase &c, std::ostream *os)
    {
        *os << int(c.lines) << " lines, mode 0x" << std::hex << c.mode;
    }
};

class BackgroundLinesTest : public ModelFormTest, public ::testing::WithParamInterface<BackgroundCase> {};

TEST_P(BackgroundLinesTest, ModelChoosesOrBoundsTheBackingPlateLines)
{
    const BackgroundCase &c = GetParam();
    auto model = Live();
    SCANPARAMETER_UNION request = MakeRequest(c.mode, 24, 300);
    // A value of 0 leaves the number to the model, while any other value is the application's own
    // choice and is merely bounded.
    request.byBackgroundLines = c.lines;
    EXPECT_EQ(Derive(*model, request).byBackgroundLines, c.want);
}

// The rows with 0 lines show the model's choice by mode, between 0 and 2. The others show an upper
// bound of 100: 150 is reduced to it, while 100 and 50 pass unchanged.
INSTANTIATE_TEST_SUITE_P(Lines, BackgroundLinesTest,
                         ::testing::Values(BackgroundCase{0, 0x1000004, 2}, BackgroundCase{0, 4, 1},
                                           BackgroundCase{0, 0x3000004, 0}, BackgroundCase{0, 0xB000000, 1},
                                           BackgroundCase{150, 4, 100}, BackgroundCase{100, 4, 100},
                                           BackgroundCase{50, 4, 50}));

TEST_F(ModelFormTest, WidthIsRoundedUpToThePixelBoundaryAndCutOffAgain)
{
    InquiryBuilder inquiry;
    // Byte 70 holds the pixel boundary for one-bit scans, byte 71 the one for gray and byte 72 the
    // one for colour.
    inquiry.Byte(70, 16);
    auto model = Live(inquiry);
    SCANPARAMETER_UNION request = MakeRequest(0, 1, 300, 1000);
    SCANPARAMETER_UNION device = Derive(*model, request);
    // 1000 lies between 62 x 16 = 992 and 63 x 16 = 1008 and goes up. That makes 126 bytes a line,
    // and the 8 extra pixels are noted as a cut on the right, so the application still gets 1000.
    EXPECT_EQ(device.PixelNum, 1008u);
    EXPECT_EQ(device.BytesPerLine, 126u);
    EXPECT_EQ(model->GetJobValues().dwCutRight, 8u);
    EXPECT_EQ(model->GetJobValues().dwCutLeft, 0u);
    EXPECT_FALSE(model->GetJobValues().blScale);
}

TEST_F(ModelFormTest, LineCountIsPaddedToTheLineBoundary)
{
    InquiryBuilder inquiry;
    // A line boundary of 8 takes 1001 lines to 126 x 8 = 1008, which is 7 lines of padding.
    inquiry.Byte(112, 8);
    auto model = Live(inquiry);
    SCANPARAMETER_UNION request = MakeRequest(0, 1, 300);
    request.LineNum = 1001;
    SCANPARAMETER_UNION device = Derive(*model, request);
    EXPECT_EQ(model->GetJobValues().dwPadLines, 7u);
    EXPECT_EQ(model->GetJobValues().dwLineCount, 1008u);
    EXPECT_EQ(device.LineNum, 1008u);
    // The padding appears in the line count alone; the length of the page stays as requested.
    EXPECT_EQ(device.Length, request.Length);
}

TEST_F(ModelFormTest, UnknownLengthStaysUnknownAndIsNeverPadded)
{
    InquiryBuilder inquiry;
    inquiry.Byte(119, 16);
    auto model = Live(inquiry);
    SCANPARAMETER_UNION request = MakeRequest(4, 24, 150);
    // 0xFFFFFFFF marks an unknown count and must pass through untouched. Rounding it up to a
    // multiple of 16 or converting it for the new resolution would turn the marker into an
    // ordinary, wrong number.
    request.LineNum = 0xFFFFFFFF;
    request.Length = 0xFFFFFFFF;
    SCANPARAMETER_UNION device = Derive(*model, request);
    EXPECT_EQ(device.LineNum, 0xFFFFFFFFu);
    EXPECT_EQ(device.Length, 0xFFFFFFFFu);
    EXPECT_EQ(model->GetJobValues().dwLineCount, 0xFFFFFFFFu);
    EXPECT_EQ(model->GetJobValues().dwPadLines, 0u);
    // The width still has to be scaled from the device's resolution, even though the length is
    // unknown.
    EXPECT_TRUE(model->GetJobValues().blScale);
}

TEST_F(ModelFormTest, HugeWidthSaturatesAtAWholeNumberOfBoundaries)
{
    InquiryBuilder inquiry;
    inquiry.Byte(72, 16);
    auto model = Live(inquiry);
    SCANPARAMETER_UNION request = MakeRequest(4, 24, 1200, 0xFFFFFFF0u, 3300);
    // Shows where the device's pixel count comes from: the result follows the enormous width and
    // not this 7.
    request.PixelNum = 7;
    SCANPARAMETER_UNION device = Derive(*model, request);
    // Saturating at 0xFFFFFFFF would break the boundary rule, as that is no multiple of 16; the
    // largest one in 32 bits is 0xFFFFFFF0. The bytes a line, three for each pixel, do not fit in
    // 32 bits and stop at the maximum.
    EXPECT_EQ(device.PixelNum % 16, 0u);
    EXPECT_GT(device.PixelNum, 0xFFFFFF00u);
    EXPECT_EQ(device.BytesPerLine, 0xFFFFFFFFu);
}

struct JpegCase {
    const char *name;
    friend void PrintTo(const JpegCase &c, std::ostream *os) { *os << c.name; }
    CScannerFactory create;
    uint32_t mode;
    uint8_t bitsPerPixel;
    // Stored at inquiry bytes 51 and 52, which decide whether the device can send gray and colour
    // as JPEG.
    uint8_t compressionByte51, colorByte52;
    const char *config;  // Debug.conf, or null for none
    uint32_t wantMode;
    uint8_t wantBits;
    uint16_t wantCompression;
};

class JpegChoiceTest : public ModelFormTest, public ::testing::WithParamInterface<JpegCase> {};

TEST_P(JpegChoiceTest, ModelChoosesJpegTransfer)
{
    const JpegCase &c = GetParam();
    // The first letter of the contents picks the file mode. Only the row that begins with U gets a
    // file that everybody may write, and that row expects the setting in it to be ignored. The
    // file must be in place before Derive(), since the setting is read while a job is prepared.
    if (c.config != nullptr) dir.Write("Debug.conf", c.config, c.config[0] == 'U' ? 0666 : 0600);
    std::unique_ptr<CScanner> model(c.create());
    InquiryBuilder inquiry;
    inquiry.Byte(51, c.compressionByte51).Byte(52, c.colorByte52);
    inquiry.StoreIn(*model);
    SCANPARAMETER_UNION device = Derive(*model, MakeRequest(c.mode, c.bitsPerPixel, 300));
    EXPECT_EQ(device.ScanMode, c.wantMode);
    EXPECT_EQ(device.BitsPerPixel, c.wantBits);
    EXPECT_EQ(device.Compression, c.wantCompression);
}

// Gray needs bit 0x01 of byte 51 and colour bit 0x10 of byte 52: the rows with 0xFE and 0xEF clear
// just that bit and stay raw. The JPEG mode for colour depends on the model, 0x5000004 for CRavusk
// and 0x4000004 for CHolvek and CZandor. One-bit scans stay raw in any case. In the configuration
// rows a value of 1 forces raw transfer, the last line wins over earlier ones, and a word that is
// no number leaves JPEG on.
INSTANTIATE_TEST_SUITE_P(
    Models, JpegChoiceTest,
    ::testing::Values(
        JpegCase{"LiveColour", CRavusk_DynamicRes::Create, 4, 24, 1, 0x10, nullptr, 0x5000004, 24, 0x84},
        JpegCase{"LiveGray", CRavusk_DynamicRes::Create, 2, 8, 1, 0x10, nullptr, 0x6000002, 8, 0x84},
        JpegCase{"LiveColourWithoutTheAbility", CRavusk_DynamicRes::Create, 4, 24, 1, 0xEF, nullptr, 4, 24, 0},
        JpegCase{"LiveGrayWithoutTheAbility", CRavusk_DynamicRes::Create, 2, 8, 0xFE, 0x10, nullptr, 2, 8, 0},
        JpegCase{"LiveLineartStaysRaw", CRavusk_DynamicRes::Create, 0, 1, 1, 0x10, nullptr, 0, 1, 0},
        JpegCase{"HolvekColour", CHolvek::Create, 4, 24, 1, 0x10, nullptr, 0x4000004, 24, 0x84},
        JpegCase{"RavuskColour", CRavusk::Create, 4, 24, 1, 0x10, nullptr, 0x5000004, 24, 0x84},
        JpegCase{"ZandorColour", CZandor::Create, 4, 24, 1, 0x10, nullptr, 0x4000004, 24, 0x84},
        JpegCase{"MiravoHasNoJpegFeature", CMiravo::Create, 4, 24, 1, 0x10, nullptr, 4, 24, 0},
        JpegCase{"GriselNeverChoosesJpeg", CGrisel::Create, 4, 24, 1, 0x10, nullptr, 4, 24, 0},
        JpegCase{"RealRawKeepsColour", CRavusk_DynamicRes::Create, 4, 24, 1, 0x10, "LLDScanRealRaw 1\n", 4, 24, 0},
        JpegCase{"RealRawZero", CRavusk_DynamicRes::Create, 4, 24, 1, 0x10, "LLDScanRealRaw 0\n", 0x5000004, 24, 0x84},
        JpegCase{"LastRealRawLineWins", CRavusk_DynamicRes::Create, 2, 8, 1, 0x10,
                 "LLDScanRealRaw 1\nLLDScanRealRaw 0\n", 0x6000002, 8, 0x84},
        JpegCase{"RealRawNotANumber", CRavusk_DynamicRes::Create, 2, 8, 1, 0x10, "LLDScanRealRaw yes\n", 0x6000002, 8,
                 0x84},
        JpegCase{"UntrustedConfigurationIsIgnored", CRavusk_DynamicRes::Create, 4, 24, 1, 0x10,
                 "UNTRUSTED 1\nLLDScanRealRaw 1\n", 0x5000004, 24, 0x84}),
    CaseName());

TEST_F(ModelFormTest, RealRawIsReadAgainAtEveryJob)
{
    auto model = Live();
    dir.Write("Debug.conf", "LLDScanRealRaw 1\n");
    EXPECT_EQ(Derive(*model, MakeRequest(4, 24, 300)).ScanMode, 4u);
    // Rewritten while the same model is in use, so a value remembered from the first job would
    // fail the next check.
    dir.Write("Debug.conf", "LLDScanRealRaw 0\n");
    EXPECT_EQ(Derive(*model, MakeRequest(4, 24, 300)).ScanMode, 0x5000004u);
}

TEST_F(ModelFormTest, SoftwareHalftoneScansEightBitGray)
{
    std::unique_ptr<CScanner> model(CSindra::Create());
    InquiryBuilder inquiry;
    inquiry.Byte(51, 0);  // no JPEG gray, so the gray scan stays raw
    // The gray boundary applies although the application asked for one bit, because the device
    // scans gray for this job.
    inquiry.Byte(71, 8);
    inquiry.StoreIn(*model);
    SCANPARAMETER_UNION request = MakeRequest(1, 1, 300, 2550);
    request.DitherIndex = 3;
    SCANPARAMETER_UNION device = Derive(*model, request);
    EXPECT_EQ(device.ScanMode, 2u);
    EXPECT_EQ(device.BitsPerPixel, 8);
    // The driver does the halftoning itself, so the device must not be told to dither as well.
    EXPECT_EQ(device.DitherIndex, 0);
    // 2550 goes up to 319 x 8 = 2552. Gray takes one byte a pixel, so the line has as many bytes,
    // and the 2 added pixels are cut again.
    EXPECT_EQ(device.PixelNum, 2552u);
    EXPECT_EQ(device.BytesPerLine, 2552u);
    EXPECT_EQ(model->GetJobValues().dwCutRight, 2u);
}

struct CutCase {
    const char *name;
    friend void PrintTo(const CutCase &c, std::ostream *os) { *os << c.name; }
    CScannerFactory create;
    uint16_t method;
    // The added pixels are expected on one side, so one of the two is 0 in every row.
    uint32_t wantLeft, wantRight;
};

class AddedWidthCutTest : public ModelFormTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(AddedWidthCutTest, AddedPixelsAreCutOnTheModelsSide)
{
    const CutCase &c = GetParam();
    std::unique_ptr<CScanner> model(c.create());
    InquiryBuilder inquiry;
    // The 2550 pixels of the default width at 300 dpi become 80 x 32 = 2560, which leaves 10 to
    // cut on one side or the other.
    inquiry.Byte(70, 32);
    inquiry.StoreIn(*model);
    SCANPARAMETER_UNION request = MakeRequest(0, 1, 300);
    request.ScanMethod = c.method;
    // The device record is not needed here; the call is made for the job values it leaves in the
    // model.
    Derive(*model, request);
    EXPECT_EQ(model->GetJobValues().dwCutLeft, c.wantLeft);
    EXPECT_EQ(model->GetJobValues().dwCutRight, c.wantRight);
}

// The side depends on both the model and the source: CZandor cuts on the left for a sheet and on
// the right for the flatbed, while the live model cuts a sheet on the right.
INSTANTIATE_TEST_SUITE_P(Models, AddedWidthCutTest,
                         ::testing::Values(CutCase{"ZandorSheet", CZandor::Create, 1, 10, 0},
                                           CutCase{"ZandorFlatbed", CZandor::Create, 0, 0, 10},
                                           CutCase{"LutemaSheet", CLutema::Create, 4, 10, 0},
                                           CutCase{"LiveSheet", CRavusk_DynamicRes::Create, 1, 0, 10}),
                         CaseName());

TEST_F(ModelFormTest, FewerPixelsThanRequestedScaleInsteadOfCutting)
{
    InquiryBuilder inquiry;
    inquiry.Byte(72, 16);
    auto model = Live(inquiry);
    SCANPARAMETER_UNION request = MakeRequest(4, 24, 300);
    request.PixelNum = 2600;  // more pixels than the width holds at 300 dpi
    SCANPARAMETER_UNION device = Derive(*model, request);
    // The width gives 8.5 x 300 = 2550, rounded up to 160 x 16 = 2560. That is still 40 short of
    // the 2600 requested, and a cut cannot add pixels, so the job is scaled.
    EXPECT_EQ(device.PixelNum, 2560u);
    EXPECT_TRUE(model->GetJobValues().blScale);
    EXPECT_EQ(model->GetJobValues().dwCutRight, 0u);
}

TEST_F(ModelFormTest, GriselRoundsTheWidthDownAndDovrinUp)
{
    InquiryBuilder inquiry;
    inquiry.Byte(71, 8);
    std::unique_ptr<CScanner> grisel(CGrisel::Create());
    std::unique_ptr<CScanner> dovrin(CDovrin::Create());
    inquiry.StoreIn(*grisel);
    inquiry.StoreIn(*dovrin);

    // A kept resolution changes nothing: neither model aligns widths itself.
    SCANPARAMETER_UNION kept = MakeRequest(2, 8, 600, 1275);
    // 1275 is no multiple of 8, so an unchanged count shows that the boundary in byte 71 was not
    // applied.
    EXPECT_EQ(Derive(*grisel, kept).PixelNum, kept.PixelNum);

    // Here the models do align: 1275 lies between 159 x 8 = 1272 and 160 x 8 = 1280, and the two
    // classes take opposite ends.
    SCANPARAMETER_UNION low = MakeRequest(2, 8, 200, 1275);
    EXPECT_EQ(Derive(*grisel, low).PixelNum, 1272u);
    EXPECT_EQ(Derive(*dovrin, low).PixelNum, 1280u);
    EXPECT_TRUE(grisel->GetJobValues().blScale);
}

TEST(BaseForm, CopiesTheRequestAndPadsTheLines)
{
    // Contrast to the live model: this class keeps the requested 150 dpi, mode and width, and only
    // the line count is adjusted.
    std::unique_ptr<CScanner> model(CKestova::Create());
    InquiryBuilder inquiry;
    // Byte 113 is the line boundary for a gray scan. 1001 goes up to 251 x 4 = 1004, which is 3
    // lines of padding.
    inquiry.Byte(113, 4);
    inquiry.StoreIn(*model);
    SCANPARAMETER_UNION request = MakeRequest(2, 8, 150);
    request.LineNum = 1001;
    SCANPARAMETER_UNION device = Derive(*model, request);
    EXPECT_EQ(device.XRes, 150);
    EXPECT_EQ(device.ScanMode, 2u);
    EXPECT_EQ(device.PixelNum, request.PixelNum);
    EXPECT_EQ(device.LineNum, 1004u);
    EXPECT_EQ(model->GetJobValues().dwPadLines, 3u);
    EXPECT_FALSE(model->GetJobValues().blScale);

    request.LineNum = 0xFFFFFFFF;
    request.Length = 0xFFFFFFFF;
    // A second job on the same model. The padding must drop from 3 to 0, so nothing may be carried
    // over from the job before.
    device = Derive(*model, request);
    EXPECT_EQ(device.LineNum, 0xFFFFFFFFu);
    EXPECT_EQ(model->GetJobValues().dwPadLines, 0u);
}
