// The strip JFIF writer: strips joined into one stream decode to the strips
// decoded one by one; hand-made streams show what it refuses and how.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "imagelib/codec/JPGCommon.h"
#include "imagelib/crop/JPGInfoSettings.h"
#include "imagelib/crop/JPGStripSegments.h"
#include "tests/imagelib/crop/crop_fixture.h"

namespace {

// Feeds encoded JPEG strips to a writer that joins them into one JFIF stream, and compares its
// decoded pixels with those of the strips decoded separately. A JPGJFIFWriterState carries the
// stream between calls: it is set up first, takes strips in page order, is finished by a call
// whose last argument is 1, and is then freed. The table-driven tests damage or vary single strips
// and expect a given code for each; the others look at markers, restart intervals, buffers and
// headers. Joining relies on restart markers between strips, so strip height and sampling matter
// throughout.
enum class Change { None, CutEOI, HostileLength, TinyLength, RestartIntervals, OtherTables };

struct StripMade {
    int lines;
    Change change;
    JPGMsg result;  // of writing it
};

struct WriterCase {
    const char *name;
    // Matches the accepted strips in most cases, since refused ones add no lines; TallerStrip
    // declares 128 although just 64 are joined.
    int height;  // nHeight of the state
    std::vector<StripMade> strips;
    JPGMsg finish;
};

// gtest finds this by its name and prints the case name in messages instead of the raw bytes of
// the struct.
void PrintTo(const WriterCase &c, std::ostream *os) { *os << c.name; }

constexpr int kWidth = 96;

// Encodes the given lines as a complete JPEG and then applies the change. OtherTables and
// RestartIntervals alter the encoder options, since their result must be a valid stream; the
// remaining changes edit the finished bytes.
Bytes MakeStrip(const Bytes &pixels, int top, int lines, Change change)
{
    RefEncodeOptions o;
    o.quality = change == Change::OtherTables ? 40 : 85;
    o.restartRows = change == Change::RestartIntervals ? 1 : 0;
    o.dotsPerInch = 200;
    Bytes s = RefEncode(Bytes(pixels.begin() + top * kWidth, pixels.begin() + (top + lines) * kWidth), kWidth, lines,
                        o);
    JPGStripLayout layout;
    // Runs before the bytes are edited, so a later refusal is down to the edit and not to the
    // encoder's output.
    EXPECT_EQ(jpgReadStripLayout(s.data(), s.size(), 258, &layout), JPGMsg_Ok);
    const size_t first = 2;  // the first segment behind SOI
    switch (change) {
    case Change::CutEOI: s.resize(s.size() - 2); break;
    case Change::HostileLength:
        // The segment length sits in two bytes behind the two marker bytes. 0xFFFF claims 65535
        // bytes, far beyond the end of the strip.
        s[first + 2] = 0xFF;
        s[first + 3] = 0xFF;
        break;
    case Change::TinyLength:
        // A segment length includes its own two bytes, so 1 is impossible; a reader that trusted
        // it would step to a place inside the same segment.
        s[first + 2] = 0x00;
        s[first + 3] = 0x01;
        break;
    default: break;
    }
    // Exactly as long as the stream: a read past it is a sanitizer finding.
    s.shrink_to_fit();
    return s;
}

// A null pJFIF makes the writer use a buffer of its own. The restart interval of -1 asks it to
// work the value out from the strips, which happens by the time the stream is finished.
JPGJFIFWriterState WorkerState(int height)
{
    JPGJFIFWriterState st{};
    st.nBitsPerPixel = 8;
    st.nWidth = kWidth;
    st.nHeight = height;
    st.nStripHeight = 128;
    st.nResolutionX = st.nResolutionY = 200;
    st.nRestartInterval = -1;
    return st;
}

// One header serves the whole stream, so a later strip must share the first one's tables and
// restart setting, whichever of the two is unusual. A strip shorter than the first can come last,
// as 128 + 128 + 44 = 300 shows, but nothing can follow it. A refused later strip leaves the
// stream intact, so finishing still succeeds. The height limit comes from the 16-bit height field
// of a JPEG frame.
const WriterCase kCases[] = {
    {"PlainStrips",
     384,
     {{128, Change::None, JPGMsg_Ok}, {128, Change::None, JPGMsg_Ok}, {128, Change::None, JPGMsg_Ok}},
     JPGMsg_Ok},
    {"LastShortStrip",
     300,
     {{128, Change::None, JPGMsg_Ok}, {128, Change::None, JPGMsg_Ok}, {44, Change::None, JPGMsg_Ok}},
     JPGMsg_Ok},
    {"StripWithRestartIntervalsOfItsOwn",
     128,
     {{128, Change::None, JPGMsg_Ok}, {128, Change::RestartIntervals, JPGMsg_NotSupported}},
     JPGMsg_Ok},
    {"FirstStripWithRestartIntervalsOfItsOwn",
     128,
     {{128, Change::RestartIntervals, JPGMsg_Ok}, {128, Change::None, JPGMsg_NotSupported}},
     JPGMsg_Ok},
    {"StripWithOtherTables",
     128,
     {{128, Change::None, JPGMsg_Ok}, {128, Change::OtherTables, JPGMsg_NotSupported}},
     JPGMsg_Ok},
    {"HostileSegmentLengthInALaterStrip",
     128,
     {{128, Change::None, JPGMsg_Ok}, {128, Change::HostileLength, JPGMsg_DamagedHeader}},
     JPGMsg_Ok},
    {"SegmentLengthBelowTwo",
     128,
     {{128, Change::None, JPGMsg_Ok}, {128, Change::TinyLength, JPGMsg_DamagedHeader}},
     JPGMsg_Ok},
    {"HostileFirstStripLeavesNothingToFinish",
     128,
     {{128, Change::HostileLength, JPGMsg_DamagedHeader}},
     JPGMsg_BadImageId},
    {"MissingEOI", 256, {{128, Change::CutEOI, JPGMsg_Ok}, {128, Change::CutEOI, JPGMsg_Ok}}, JPGMsg_Ok},
    {"TallerStrip", 128, {{64, Change::None, JPGMsg_Ok}, {128, Change::None, JPGMsg_NotSupported}}, JPGMsg_Ok},
    {"StripBehindAShorterOne",
     192,
     {{128, Change::None, JPGMsg_Ok}, {64, Change::None, JPGMsg_Ok}, {128, Change::None, JPGMsg_NotSupported}},
     JPGMsg_Ok},
    {"HeightAbove65535", 70000, {{128, Change::None, JPGMsg_WrongParameters}}, JPGMsg_WrongParameters},
};

class StripWriter : public ::testing::TestWithParam<WriterCase> {
protected:
    void SetUp() override { InitializeLib(); }
    void TearDown() override { TerminateLib(); }
};

TEST_P(StripWriter, JoinsWhatFitsAndRefusesTheRestWithItsCode)
{
    const WriterCase &c = GetParam();
    int lines = 0;
    for (const StripMade &s : c.strips) lines += s.lines;
    const Bytes pixels = MakeTestImage(kWidth, lines, 1, 5);
    JPGJFIFWriterState st = WorkerState(c.height);
    std::vector<Bytes> accepted;
    int top = 0;
    for (const StripMade &s : c.strips) {
        const Bytes strip = MakeStrip(pixels, top, s.lines, s.change);
        // Advances past refused strips too, so each strip shows its own part of the test image.
        top += s.lines;
        EXPECT_EQ(jpgJFIFWrite(&st, strip.data(), static_cast<long>(strip.size()), 0), s.result);
        if (s.result == JPGMsg_Ok) accepted.push_back(strip);
    }
    // No data and a last argument of 1 finish the stream. After a refused first strip there is no
    // stream to finish, which has its own code.
    EXPECT_EQ(jpgJFIFWrite(&st, nullptr, 0, 1), c.finish);
    if (c.finish == JPGMsg_Ok) {
        const Bytes stream(st.pJFIF, st.pJFIF + st.nLength);
        JPGStripLayout layout;
        ASSERT_EQ(jpgReadStripLayout(stream.data(), stream.size(), 258, &layout), JPGMsg_Ok);
        EXPECT_EQ(layout.nHeight, c.height);
        const Bytes joined = DecodePixels(stream, false);
        const Bytes each = DecodeEach(accepted, false);
        ASSERT_FALSE(each.empty());
        ASSERT_FALSE(joined.empty()) << "the joined stream does not decode cleanly";
        // The frame's height may exceed what was joined; the lines joined agree.
        ASSERT_GE(joined.size(), each.size());
        EXPECT_TRUE(std::equal(each.begin(), each.end(), joined.begin()));
    }
    // Also needed where finishing failed, because the writer may already hold a buffer by then.
    jpgJFIFFree(&st);
    EXPECT_EQ(st.pOwnBuffer, nullptr);
}

// The case name becomes part of the test name, so gtest needs it to be unique and made of letters
// and digits.
INSTANTIATE_TEST_SUITE_P(Streams, StripWriter, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<WriterCase> &p) { return std::string(p.param.name); });

class StripWriterStreams : public ::testing::Test {
protected:
    void SetUp() override { InitializeLib(); }
    void TearDown() override { TerminateLib(); }
};

// Lists restart markers, SOI and EOI in stream order. In entropy-coded data a 0xFF that belongs to
// the data is followed by 0x00, so a match there is a real marker. Starting at the scan data keeps
// table bytes in the header from matching by chance.
std::vector<int> Markers(const uchar *p, int n, size_t from)
{
    std::vector<int> m;
    for (size_t i = from; i + 1 < static_cast<size_t>(n); ++i)
        if (p[i] == 0xFF && p[i + 1] >= 0xD0 && p[i + 1] <= 0xD9) m.push_back(p[i + 1]);
    return m;
}

// A line of 1000 pixels has 125 blocks, and 128 lines have 16 rows of them, which gives 125 x 16 =
// 2000 blocks per strip. Ten strips need nine markers between them, so the numbering runs from 0
// to 7 and starts again at 0 before the EOI.
TEST_F(StripWriterStreams, TenGrayStripsOfWidth1000GetInterval2000AndRestartMarkersCyclingThroughEight)
{
    StripSpec spec;
    spec.width = 1000;
    const Bytes pixels = MakeTestImage(1000, 1280, 1);
    JPGJFIFWriterState st = WorkerState(1280);
    st.nWidth = 1000;
    const std::vector<Bytes> strips = EncodeStrips(pixels, std::vector<int>(10, 128), spec);
    for (const Bytes &s : strips) ASSERT_EQ(jpgJFIFWrite(&st, s.data(), static_cast<long>(s.size()), 0), JPGMsg_Ok);
    ASSERT_EQ(jpgJFIFWrite(&st, nullptr, 0, 1), JPGMsg_Ok);
    JPGStripLayout layout;
    ASSERT_EQ(jpgReadStripLayout(st.pJFIF, static_cast<size_t>(st.nLength), 258, &layout), JPGMsg_Ok);
    EXPECT_EQ(layout.nRestartInterval, 2000u);
    EXPECT_EQ(layout.nHeight, 1280);
    EXPECT_EQ(Markers(st.pJFIF, st.nLength, layout.ulDataStart),
              (std::vector<int>{0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD0, 0xD9}));
    // The writer's own leading segments: SOI, APP0, COM, then the DRI.
    EXPECT_EQ(st.pJFIF[3], JPG_APP0);
    // Each index skips the segments before it and the 0xFF of the marker: 2 bytes of SOI, 18 of
    // APP0 and 60 of COM put the DRI at offset 80.
    EXPECT_EQ(st.pJFIF[2 + 18 + 1], JPG_COM);
    EXPECT_EQ(st.pJFIF[2 + 18 + 60 + 1], JPG_DRI);
    EXPECT_TRUE(DecodePixels(Bytes(st.pJFIF, st.pJFIF + st.nLength), false) == DecodeEach(strips, false));
    jpgJFIFFree(&st);
}

// With luma factors 1x2 a coding unit covers 8 x 16 pixels, so a strip holds 125 x 8 = 1000 units.
// The sampling is known as soon as strips are written, the interval is checked after the finish.
TEST_F(StripWriterStreams, AColourFirstStripWithFactors1x2SetsSampling32AndInterval1000)
{
    StripSpec spec;
    spec.width = 1000;
    spec.components = 3;
    spec.lumaV = 2;
    const Bytes pixels = MakeTestImage(1000, 256, 3);
    JPGJFIFWriterState st = WorkerState(256);
    st.nWidth = 1000;
    st.nBitsPerPixel = 24;
    const std::vector<Bytes> strips = EncodeStrips(pixels, {128, 128}, spec);
    for (const Bytes &s : strips) ASSERT_EQ(jpgJFIFWrite(&st, s.data(), static_cast<long>(s.size()), 0), JPGMsg_Ok);
    EXPECT_EQ(st.nSampling, 32);
    ASSERT_EQ(jpgJFIFWrite(&st, nullptr, 0, 1), JPGMsg_Ok);
    EXPECT_EQ(st.nRestartInterval, 1000);
    EXPECT_TRUE(DecodePixels(Bytes(st.pJFIF, st.pJFIF + st.nLength), true) == DecodeEach(strips, true));
    jpgJFIFFree(&st);
}

// 100 lines are 12.5 block rows, so no whole interval describes the strip. The strips themselves
// are accepted; the error appears at the finish, and the interval stays at -1.
TEST_F(StripWriterStreams, AFirstStripOf100LinesMakesTheIntervalAndSoTheFinishFail)
{
    StripSpec spec;
    spec.width = kWidth;
    const Bytes pixels = MakeTestImage(kWidth, 200, 1);
    JPGJFIFWriterState st = WorkerState(200);
    for (const Bytes &s : EncodeStrips(pixels, {100, 100}, spec))
        ASSERT_EQ(jpgJFIFWrite(&st, s.data(), static_cast<long>(s.size()), 0), JPGMsg_Ok);
    EXPECT_EQ(jpgJFIFWrite(&st, nullptr, 0, 1), JPGMsg_WrongParameters);
    EXPECT_EQ(st.nRestartInterval, -1);
    jpgJFIFFree(&st);
}

TEST_F(StripWriterStreams, AnAdobeFirstStripGivesAnAdobeStream)
{
    StripSpec spec;
    spec.width = kWidth;
    Bytes strip = EncodeStrip(MakeTestImage(kWidth, 64, 1), 0, 64, spec);
    // The length 0x000E counts its own two bytes and 12 of payload, so the whole segment is 16
    // bytes with its marker. That is the 16 in the COM offset checked below.
    const uchar app14[] = {0xFF, 0xEE, 0x00, 0x0E, 'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 0};
    strip.insert(strip.begin() + 2, app14, app14 + sizeof app14);
    JPGJFIFWriterState st = WorkerState(0);
    st.nRestartInterval = 0;
    // Passing the strip with a last argument of 1 writes and finishes in one call. The state came
    // in with height 0, and the writer fills in the 64 lines it was given.
    ASSERT_EQ(jpgJFIFWrite(&st, strip.data(), static_cast<long>(strip.size()), 1), JPGMsg_Ok);
    EXPECT_EQ(st.nAdobe, 1);
    EXPECT_EQ(st.nHeight, 64);
    EXPECT_EQ(st.pJFIF[3], JPG_APP14);
    EXPECT_EQ(st.pJFIF[2 + 16 + 1], JPG_COM);
    jpgJFIFFree(&st);
}

TEST_F(StripWriterStreams, ACallersBufferCannotGrowTheWritersOwnDoes)
{
    StripSpec spec;
    spec.width = kWidth;
    const Bytes strip = EncodeStrip(MakeTestImage(kWidth, 128, 1), 0, 128, spec);
    // Room for the reserve and one strip, with too little left for a second. The refused second
    // strip must leave the first one finishable.
    std::vector<uchar> buffer(JPGJFIFReserve + strip.size() + 100);
    JPGJFIFWriterState st = WorkerState(256);
    st.pJFIF = buffer.data();
    st.nCapacity = static_cast<int32_t>(buffer.size());
    EXPECT_EQ(jpgJFIFWrite(&st, strip.data(), static_cast<long>(strip.size()), 0), JPGMsg_Ok);
    EXPECT_EQ(jpgJFIFWrite(&st, strip.data(), static_cast<long>(strip.size()), 0), JPGMsg_BadImageId);
    EXPECT_EQ(jpgJFIFWrite(&st, nullptr, 0, 1), JPGMsg_Ok);
    EXPECT_EQ(st.pJFIF, buffer.data()) << "the finished stream moved to the start of the caller's buffer";
    EXPECT_EQ(buffer[0], 0xFF);
    EXPECT_EQ(buffer[1], JPG_SOI);

    JPGJFIFWriterState own = WorkerState(0);
    own.nRestartInterval = -1;
    own.nStripHeight = 128;
    // This stream is left unfinished on purpose of growth alone: 2000 x 128 = 256000 lines would
    // not fit the height field of a frame.
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ(jpgJFIFWrite(&own, strip.data(), static_cast<long>(strip.size()), 0), JPGMsg_Ok) << i;
    EXPECT_GT(own.nCapacity, 4 * 1024 * 1024);
    jpgJFIFFree(&own);
}

TEST_F(StripWriterStreams, StripsOfEntropyDataOnlyGetAHeaderFromTheTemplates)
{
    StripSpec spec;
    spec.width = kWidth;
    const Bytes pixels = MakeTestImage(kWidth, 256, 1);
    const std::vector<Bytes> strips = EncodeStrips(pixels, {128, 128}, spec);
    JPGJFIFWriterState st = WorkerState(256);
    uchar quant[64];
    for (const Bytes &s : strips) {
        JPGStripLayout layout;
        ASSERT_EQ(jpgReadStripLayout(s.data(), s.size(), 258, &layout), JPGMsg_Ok);
        // The strip's DQT, in zigzag order as it stands in the stream.
        JPGHeaderWalk walk(s.data(), s.size(), 2);
        JPGSegment seg;
        while (walk.Next(&seg))
            if (seg.nMarker == JPG_DQT) std::memcpy(quant, s.data() + seg.ulPos + 5, 64);
        const Bytes data(s.begin() + static_cast<long>(layout.ulDataStart),
                         s.begin() + static_cast<long>(layout.ulDataEnd));
        ASSERT_EQ(jpgJFIFWrite(&st, data.data(), static_cast<long>(data.size()), 0), JPGMsg_Ok);
    }
    // The tables can be supplied after the strips because they are needed for the header made at
    // the finish. The state keeps a pointer to quant, which must stay alive until then.
    st.pQuantLum = quant;
    st.nZigzagTables = 1;
    ASSERT_EQ(jpgJFIFWrite(&st, nullptr, 0, 1), JPGMsg_Ok);
    EXPECT_EQ(st.nHeaderFromStrip, 0);
    EXPECT_TRUE(DecodePixels(Bytes(st.pJFIF, st.pJFIF + st.nLength), false) == DecodeEach(strips, false));
    jpgJFIFFree(&st);
}

TEST(StripWriterInterval, McuCountsBySampling)
{
    // The count is units across, rounded up, times unit rows. Gray ignores the sampling and uses 8
    // x 8 units. For colour, 16 means units 16 wide and 8 high: 63 x 16 = 1008; 48 means 16 x 16:
    // 63 x 8 = 504. In the last case 1024 x 66 = 67584 exceeds the 16-bit interval field, yet the
    // count is still reported.
    struct Case {
        long sampling, bits, width, height;
        JPGMsg result;
        long mcus;
    } cases[] = {
        {0, 8, 1000, 128, JPGMsg_Ok, 2000},
        {48, 8, 1000, 128, JPGMsg_Ok, 2000},
        {16, 24, 1000, 128, JPGMsg_Ok, 1008},
        {32, 24, 1000, 128, JPGMsg_Ok, 1000},
        {48, 24, 1000, 128, JPGMsg_Ok, 504},
        {8, 24, 1000, 128, JPGMsg_WrongParameters, 0},
        {0, 1, 1000, 128, JPGMsg_NotSupported, 0},
        {0, 8, 1000, 100, JPGMsg_WrongParameters, 0},
        {0, 8, 8192, 528, JPGMsg_WrongParameters, 67584},
    };
    for (const Case &c : cases) {
        // Starts at -1, so the zeros expected from refused calls show that the function writes the
        // count even when it fails.
        long mcus = -1;
        EXPECT_EQ(jpgJFIFGetDRI(c.sampling, c.bits, c.width, c.height, &mcus), c.result) << c.sampling << " " << c.bits;
        EXPECT_EQ(mcus, c.mcus) << c.sampling << " " << c.bits << " " << c.height;
    }
}

}  // namespace
