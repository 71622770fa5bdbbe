// The rules of a crop slot: which strips share a chunk, the restart markers
// between them, raw lines kept raw or turned into JPEG strips through the
// tail, and the codes of refused input, which leave the other slots alone.
#include <gtest/gtest.h>

#include <string>

#include "imagelib/base/JPGEngineSwitch.h"
#include "imagelib/crop/JPGStripSegments.h"
#include "tests/imagelib/crop/crop_fixture.h"

namespace {

// These tests feed JPEG strips and raw lines into crop slots, then look into the slot itself, at
// its chunk list, tail and counters, as well as at the fetched output. A JPEG strip either joins
// the open chunk or starts a new one, and a chunk that can take no more is marked closed. Raw
// lines stay raw on a short page; in compact mode, or once the page is long enough, they pass
// through a tail that is cut into JPEG strips, and Finish encodes what is left there. Refused
// input releases its own page and sets that page's id to 0.
class CropSlots : public ::testing::Test {
protected:
    void SetUp() override { InitializeLib(); }
    void TearDown() override { TerminateLib(); }
};

// The restart markers in a chunk's data, in order.
std::vector<int> RestartMarkers(const JPGImageChunk *chunk, const JPGStripLayout &layout)
{
    std::vector<int> markers;
    // Starting at the coded data skips the header markers. Within coded data JPEG stuffs a 0x00
    // behind each 0xFF byte, so a pair found here is a real marker. The range runs up to 0xD9, so
    // the list also shows where the stream ends.
    for (size_t i = layout.ulDataStart; i + 1 < static_cast<size_t>(chunk->nImageSize); ++i)
        if (chunk->pMemory[i] == 0xFF && chunk->pMemory[i + 1] >= 0xD0 && chunk->pMemory[i + 1] <= 0xD9)
            markers.push_back(chunk->pMemory[i + 1]);
    return markers;
}

// A layout that cannot be read is recorded as a failure, but the test goes on with whatever the
// structure then holds.
JPGStripLayout LayoutOf(const JPGImageChunk *chunk)
{
    JPGStripLayout layout;
    EXPECT_EQ(jpgReadStripLayout(chunk->pMemory, static_cast<size_t>(chunk->nImageSize), 64, &layout), JPGMsg_Ok);
    return layout;
}

TEST_F(CropSlots, TenEqualStripsMakeOneStreamWithRestartMarkersZeroToSevenThenZero)
{
    StripSpec spec;
    spec.width = 80;
    const Bytes pixels = MakeTestImage(80, 10 * 32, 1);
    CropPage page;
    for (const Bytes &s : EncodeStrips(pixels, std::vector<int>(10, 32), spec)) ASSERT_EQ(page.AddJpeg(s).message, 0);
    ASSERT_EQ(page.ChunkCount(), 1);
    const JPGImageChunk *chunk = page.Slot().pFirst;
    const JPGStripLayout layout = LayoutOf(chunk);
    // The chunk has a single frame header, so its height has to grow with each joined strip, from
    // 32 to 320.
    EXPECT_EQ(layout.nHeight, 10 * 32);
    // Gray MCUs are 8 x 8 pixels: 80 / 8 = 10 across and 32 / 8 = 4 rows make 40 per strip. With
    // that interval each strip is exactly one restart interval, which is what lets independently
    // coded strips follow one another.
    EXPECT_EQ(layout.nRestartInterval, 10u * 4) << "the MCU count of one strip";
    // Ten strips have nine seams. Their markers count from 0xD0 to 0xD7 and wrap to 0xD0 for the
    // ninth; the closing 0xD9 is the end of the stream, not a restart.
    EXPECT_EQ(RestartMarkers(chunk, layout),
              (std::vector<int>{0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD0, 0xD9}));
    EXPECT_EQ(+chunk->nStripCount, 10);
    EXPECT_EQ(+chunk->nFirstStripHeight, 32);
}

// The first three lists hold one entry per strip, the last two one entry per resulting chunk, so
// their lengths differ when strips are joined.
struct ChunkCase {
    const char *name;
    std::vector<int> heights;
    std::vector<int> quality;      // per strip
    std::vector<int> restartRows;  // per strip: restart intervals of its own
    std::vector<int> chunkHeights;
    std::vector<int> closed;
};

void PrintTo(const ChunkCase &c, std::ostream *os) { *os << c.name; }

// One restart interval serves a whole chunk. A taller strip would not fit it; a shorter one fits,
// but only as the last, so 32 + 32 + 16 gives a closed chunk of 80 lines. Strips with other tables
// cannot share the header, and a strip with restart markers of its own can neither join nor be
// joined. The last chunk stays open in all four rows.
const ChunkCase kChunkCases[] = {
    {"TallerStripStartsAChunk", {32, 32, 48}, {80, 80, 80}, {0, 0, 0}, {64, 48}, {1, 0}},
    {"ShorterStripEndsTheChunk", {32, 32, 16, 32}, {80, 80, 80, 80}, {0, 0, 0, 0}, {80, 32}, {1, 0}},
    {"OtherTablesStartAChunk", {32, 32, 32}, {80, 80, 40}, {0, 0, 0}, {64, 32}, {1, 0}},
    {"OwnRestartIntervalsStartAndEndAChunk", {32, 32, 32, 32}, {80, 80, 80, 80}, {0, 0, 1, 0}, {64, 32, 32}, {1, 1, 0}},
};

class ChunkChoice : public CropSlots, public ::testing::WithParamInterface<ChunkCase> {};

TEST_P(ChunkChoice, StripsThatCannotJoinAreNeverJoined)
{
    const ChunkCase &c = GetParam();
    int lines = 0;
    for (int h : c.heights) lines += h;
    const Bytes pixels = MakeTestImage(64, lines, 3, 2);
    CropPage page;
    std::vector<Bytes> strips;
    int top = 0;
    for (size_t i = 0; i < c.heights.size(); ++i) {
        // RefEncode is called directly because StripSpec has no field for restart intervals inside
        // a strip.
        RefEncodeOptions o;
        o.components = 3;
        o.quality = c.quality[i];
        o.dotsPerInch = 300;
        o.restartRows = c.restartRows[i];
        strips.push_back(RefEncode(Bytes(pixels.begin() + top * 64 * 3, pixels.begin() + (top + c.heights[i]) * 64 * 3),
                                   64, c.heights[i], o));
        top += c.heights[i];
        ASSERT_EQ(page.AddJpeg(strips.back()).message, 0) << i;
    }
    std::vector<int> heights, closed;
    for (const JPGImageChunk *k = page.Slot().pFirst; k != nullptr; k = k->pNext) {
        heights.push_back(k->nHeight);
        closed.push_back(k->nIsClosed);
    }
    EXPECT_EQ(heights, c.chunkHeights);
    EXPECT_EQ(closed, c.closed);
    CropCall last;
    // The comparison is exact: joining must carry the coded data over without another lossy
    // encode.
    EXPECT_TRUE(DecodeEach(page.Fetch(true, &last), true) == DecodeEach(strips, true));
    EXPECT_EQ(last.status, 0);
}

INSTANTIATE_TEST_SUITE_P(Strips, ChunkChoice, ::testing::ValuesIn(kChunkCases),
                         [](const ::testing::TestParamInfo<ChunkCase> &p) { return std::string(p.param.name); });

TEST_F(CropSlots, AStripOfMoreThan65535MCUsHasAChunkOfItsOwnWithoutRestartInterval)
{
    StripSpec spec;
    spec.width = 8192;
    // At 8192 pixels a line has 1024 gray MCUs. The first strip has 2 rows, 2048 MCUs; the second
    // has 65 rows, 66560 MCUs, more than the 16-bit restart interval of JPEG can express.
    const Bytes pixels = MakeTestImage(8192, 16 + 520, 1);
    const std::vector<Bytes> strips = EncodeStrips(pixels, {16, 520}, spec);
    CropPage page;
    for (const Bytes &s : strips) ASSERT_EQ(page.AddJpeg(s).message, 0);
    ASSERT_EQ(page.ChunkCount(), 2);
    const JPGImageChunk *big = page.Slot().pFirst->pNext;
    // Without an interval no strip can follow, so the chunk is closed at once, although it is the
    // last one.
    EXPECT_EQ(+big->nIsClosed, 1);
    // A position of 0 means that the header holds no restart interval segment.
    EXPECT_EQ(LayoutOf(big).ulDRIPos, 0u);
    CropCall last;
    EXPECT_TRUE(DecodeEach(page.Fetch(true, &last), false) == DecodeEach(strips, false));
}

TEST_F(CropSlots, RefusedStripsGiveTheirCodeAndResetTheirSlot)
{
    StripSpec spec;
    const Bytes good = EncodeStrip(MakeTestImage(64, 32, 1), 0, 32, spec);
    Bytes hostile = good;
    // The first segment behind SOI claims more bytes than the strip holds.
    hostile[4] = 0xFF;
    // SOI and the next marker fill bytes 0 to 3, so bytes 4 and 5 are the segment length, high
    // byte first: 0xFFF0 is 65520.
    hostile[5] = 0xF0;
    const uchar lines[64 * 8] = {};
    struct Case {
        const char *name;
        const uchar *src;
        u64 size;
        long jpeg;
        long message, status;
    } cases[] = {
        {"null source", nullptr, 300, 1, KVMsg_IllegalBuffer, KVStatus_IllegalBuffer},
        {"255 bytes", good.data(), 255, 1, KVMsg_BadValue, KVStatus_BadValue},
        {"hostile segment length", hostile.data(), hostile.size(), 1, KVMsg_WrongSequence, KVStatus_BadValue},
        {"16 bits per pixel", lines, 0, 0, KVMsg_Unsupported, KVStatus_UnsupportedMode},
    };
    for (const Case &c : cases) {
        // Each case needs a page of its own, because the refusal releases it. The good strip added
        // first gives the slot contents to lose.
        CropPage page;
        ASSERT_EQ(page.AddJpeg(good).message, 0);
        long status = 0;
        // The function is called directly, with the address of the page's own id, so that odd
        // sizes and a null source can be passed and the id can be seen to change.
        const long message = jpgKVSetInput(&page.id, 0, c.jpeg, 1, 0, 1, 0x1A, c.src, c.size, 16, 0, 64, 8, 128, 300,
                                           300, &status);
        EXPECT_EQ(message, c.message) << c.name;
        EXPECT_EQ(status, c.status) << c.name;
        EXPECT_EQ(page.id, 0) << c.name << ": the page is released";
    }
}

TEST_F(CropSlots, AnUnknownIdOrAStripOfAnotherWidthLeavesTheOtherPagesAlone)
{
    StripSpec spec;
    const Bytes pixels = MakeTestImage(64, 64, 1);
    const std::vector<Bytes> strips = EncodeStrips(pixels, {32, 32}, spec);
    CropPage kept, other;
    // This page is complete before anything is refused; it is fetched at the end to show that
    // neither the refused strip nor the unknown ids touched it.
    for (const Bytes &s : strips) ASSERT_EQ(kept.AddJpeg(s).message, 0);
    ASSERT_EQ(other.AddJpeg(strips[0]).message, 0);

    StripSpec wider = spec;
    wider.width = 72;
    const Bytes otherWidth = EncodeStrip(MakeTestImage(72, 32, 1), 0, 32, wider);
    CropCall refused = other.AddJpeg(otherWidth);
    EXPECT_EQ(refused.message, KVMsg_BadValue);
    EXPECT_EQ(refused.status, KVStatus_BadValue);
    EXPECT_EQ(other.id, 0);

    // Three ways of being unknown: 0 is no page at all, 31 lies in the range of 1 to 32 but is not
    // held, and 40 lies beyond it.
    for (uchar unknown : {uchar(0), uchar(31), uchar(40)}) {
        long status = 0;
        EXPECT_EQ(jpgKVSetInput(&unknown, 0, 1, 1, 0, 1, 0x1A, strips[0].data(), strips[0].size(), 0, 0, 0, 0, 0, 0, 0,
                                &status),
                  KVMsg_Failed);
        EXPECT_EQ(status, KVStatus_IllegalId);
        EXPECT_EQ(jpgKVFinishInput(&unknown, 0, 1, 0x1A, &status), KVMsg_Failed);
    }
    CropCall last;
    EXPECT_TRUE(DecodeEach(kept.Fetch(true, &last), false) == DecodeEach(strips, false));
    EXPECT_EQ(last.status, 0);
}

TEST_F(CropSlots, AFlushWithoutTailChangesNothing)
{
    StripSpec spec;
    CropPage page;
    ASSERT_EQ(page.AddJpeg(EncodeStrip(MakeTestImage(64, 32, 1), 0, 32, spec)).message, 0);
    // The address is kept to show later that the flush left the very same chunk in place instead
    // of building an equal one.
    const JPGImageChunk *before = page.Slot().pFirst;
    CropCall c = page.Finish(1, 0x1A);
    EXPECT_EQ(c.message, 0);
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(page.Slot().pFirst, before);
    EXPECT_EQ(page.Slot().nImageHeight, 32);
}

// Selects the codec the library itself runs on, whereas StripEngine in the fixture selects who
// encodes the test's strips.
enum class Engine { LibJpegTurbo, OwnCodec };

class RawPages : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override
    {
        InitializeLib();
        // The library starts on libjpeg-turbo, so the switch has to come after InitializeLib; the
        // next line confirms that it took effect.
        if (GetParam() == Engine::OwnCodec) jpgDoRunLibJPEG(1);
        ASSERT_EQ(jpgLibJPEGInUse(), GetParam() == Engine::LibJpegTurbo);
    }
    void TearDown() override { TerminateLib(); }
};

std::string EngineName(const ::testing::TestParamInfo<Engine> &info)
{
    return info.param == Engine::LibJpegTurbo ? "LibJpegTurbo" : "OwnCodec";
}

TEST_P(RawPages, ShortPagesStayRawAndComeOutAsTheyWentIn)
{
    const Bytes pixels = MakeTestImage(50, 300, 3);
    CropPage page;
    // A line is 50 x 3 = 150 bytes. The page ends at 300 lines, one inch at 300 dpi, far from the
    // length at which raw lines become JPEG.
    for (int top = 0; top < 300; top += 100)
        ASSERT_EQ(page.AddRaw(pixels.data() + top * 150, 50, 100, 24, 1, 150, 300, 0, 0, 0).message, 0);
    EXPECT_EQ(page.Slot().nIsJpeg, 0);
    CropCall last;
    const std::vector<Bytes> out = page.Fetch(false, &last);
    EXPECT_EQ(last.message, 0);
    EXPECT_EQ(last.status, 0);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(out[0] == pixels);
}

TEST_P(RawPages, TheStripThatReaches32InchesTurnsTheStoredLinesIntoJpeg)
{
    const Bytes pixels = MakeTestImage(64, 10000, 1);
    CropPage page;
    for (int top = 0; top < 9000; top += 3000)
        ASSERT_EQ(page.AddRaw(pixels.data() + top * 64, 64, 3000, 8, 0, 64, 300, 0, 1, 0x1C).message, 0);
    EXPECT_EQ(page.Slot().nIsJpeg, 0) << "9000 lines at 300 dpi stay raw";
    // 32 inches at 300 dpi are 9600 lines. The page goes from 9000 to 10000 with this strip and so
    // crosses the limit, and the lines stored earlier have to move over too.
    ASSERT_EQ(page.AddRaw(pixels.data() + 9000 * 64, 64, 1000, 8, 0, 64, 300, 0, 1, 0x1C).message, 0);
    EXPECT_EQ(page.Slot().nTailHeight, 10000) << "all lines wait in the tail of 65528-line strips";
    // No tail strip is full at 10000 lines, so without this flush there would be no JPEG data to
    // fetch.
    ASSERT_EQ(page.Finish(1, 0x1C).message, 0);
    EXPECT_EQ(page.Slot().nIsJpeg, 1);
    CropCall last;
    const Bytes out = DecodeEach(page.Fetch(true, &last), false);
    ASSERT_EQ(out.size(), pixels.size());
    EXPECT_GT(Psnr(out, pixels), 30);
}

TEST_P(RawPages, CompactModeTakesRawLinesIntoTailStripsOfAtMost65535MCUs)
{
    const Bytes pixels = MakeTestImage(2480, 3000, 1);
    CropPage page;
    ASSERT_EQ(page.AddRaw(pixels.data(), 2480, 3000, 8, 0, 2480, 300, 1, 1, 0x1C).message, 0);
    // A line has 2480 / 8 = 310 MCUs, and 65535 / 310 leaves 211 whole rows, which is 1688 lines.
    // The 3000 lines fill one such strip, which counts as image height, and the other 1312 stay in
    // the tail.
    EXPECT_EQ(page.Slot().nTailStripHeight, 1688);
    EXPECT_EQ(page.Slot().nImageHeight, 1688);
    EXPECT_EQ(page.Slot().nTailHeight, 1312);
    // The same 1688 lines, rounded down to a multiple of 16: 105 x 16 = 1680.
    EXPECT_EQ(jpgKVTailStripHeight(2480, 24, 0x3C), 1680) << "4:2:0 strips end on a 16-line MCU row";
    // 9 MCUs a line allow 7281 rows, 58248 lines, which is still below the chunk limit.
    EXPECT_EQ(jpgKVTailStripHeight(72, 8, 0x1C), 58248);
    // 8 MCUs a line would allow 8191 rows, 65528 lines, so here the limit of 65408 decides.
    EXPECT_EQ(jpgKVTailStripHeight(64, 8, 0x1C), 65408) << "no strip taller than a chunk";
}

struct CompactCase {
    const char *name;
    int components;
    uchar quality;
};

class CompactPages : public RawPages {};

TEST_P(CompactPages, RawPagesComeOutAsJpegStripsOfOneStreamWithinTolerance)
{
    for (const CompactCase &c :
         {CompactCase{"gray", 1, 0x1C}, CompactCase{"colour 4:2:0", 3, 0x3C}, CompactCase{"colour 4:4:4", 3, 0x1C}}) {
        // 1000 MCUs a line allow 65 rows, so tail strips have 520 lines and the page splits into
        // 520 + 520 + 160. For 4:2:0 they are rounded down to 512, giving 512 + 512 + 176. Both
        // make the three strips expected below.
        const int width = 8000, height = 1200, stride = width * c.components;
        const Bytes pixels = MakePageImage(width, height, c.components);
        CropPage page;
        for (int top = 0; top < height; top += 100)
            ASSERT_EQ(page.AddRaw(pixels.data() + static_cast<size_t>(top) * stride, width, 100, c.components * 8,
                                  c.components == 1 ? 0 : 1, stride, 300, 1, 1, c.quality)
                          .message,
                      0)
                << c.name;
        // Encodes the short rest in the tail. Being shorter than the strips before it, it may
        // still join, but only as the last.
        ASSERT_EQ(page.Finish(1, c.quality).message, 0) << c.name;
        EXPECT_EQ(page.ChunkCount(), 1) << c.name << ": every tail strip joins the one stream";
        EXPECT_EQ(+page.Slot().pFirst->nStripCount, 3) << c.name;
        CropCall last;
        const Bytes out = DecodeEach(page.Fetch(true, &last), c.components == 3);
        EXPECT_EQ(last.status, 0) << c.name;
        ASSERT_EQ(out.size(), pixels.size()) << c.name;
        EXPECT_GT(Psnr(out, pixels), 30) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, RawPages, ::testing::Values(Engine::LibJpegTurbo, Engine::OwnCodec), EngineName);
// A derived fixture is a suite of its own to googletest and does not inherit the instantiation of
// RawPages.
INSTANTIATE_TEST_SUITE_P(Engines, CompactPages, ::testing::Values(Engine::LibJpegTurbo, Engine::OwnCodec), EngineName);

}  // namespace
