// The test pages of the simulated scanner: rendered at the window's area,
// resolution and mode, the same bytes every time, different for every page
// and side, and as device JPEG a stream the driver's JFIF writer joins from
// blocks into what the device coded.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>

#include "driver/image/KQJFIFWriter.h"
#include "driver/models/ScanMode.h"
#include "sim/pages/side_image.h"
#include "tests/sim/page_fixture.h"

using namespace kqsim;

namespace {

// A refused window is recorded as a non-fatal failure, because the fatal ASSERT macros only work
// in functions returning void, and an empty image comes back. Strips and JPEG tables keep the
// recipe's defaults, so tests that vary them call RenderSide directly.
SideImage Render(const ScanWindow &window, uint32_t page, SheetSide side, const PaperSheet &sheet = {})
{
    SideRecipe recipe;
    recipe.window = window;
    recipe.dwPage = page;
    recipe.side = side;
    recipe.sheet = sheet;
    std::optional<SideImage> image = RenderSide(recipe);
    EXPECT_TRUE(image.has_value());
    return image.value_or(SideImage{});
}

// The row step comes from the image's own facts, not from width times pixel size. The size_t
// factors keep the offset out of 32-bit arithmetic. The pointer leads into the image's vector, so
// the image has to outlive it.
const uint8_t *Pixel(const SideImage &image, uint32_t x, uint32_t y, uint32_t bytesPerPixel)
{
    return image.bytes.data() + size_t{image.facts.dwBytesPerLine} * y + size_t{x} * bytesPerPixel;
}

// The leftmost pixel is the high bit of its byte: x = 540 lies in byte 67 under mask 0x80 >> 4 =
// 0x08.
bool Bit(const SideImage &image, uint32_t x, uint32_t y)
{
    return (image.bytes[size_t{image.facts.dwBytesPerLine} * y + x / 8] & (0x80 >> (x % 8))) != 0;
}

// Peak signal-to-noise ratio in decibels over all bytes. Equal inputs have an error of zero and
// would divide by it, so they score 99. The loop follows the length of a, so b must be at least as
// long. The bytes are promoted to int before subtracting, so a negative difference does not wrap.
double Psnr(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b)
{
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += (a[i] - b[i]) * double(a[i] - b[i]);
    return sum == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * double(a.size()) / sum);
}

struct FormatCase {
    const char *name;
    uint32_t mode;
    uint8_t bitsPerPixel;
    uint32_t modeFlag;
    // GoogleTest finds this through argument-dependent lookup and prints the name instead of the
    // struct's raw bytes.
    friend void PrintTo(const FormatCase &c, std::ostream *os) { *os << c.name; }
};

// The two gray rows share a mode, as do the two colour rows, so the expected flag depends on mode
// and depth together.
const FormatCase kFormats[] = {
    {"Lineart", scanmode::kLineart, 1, 1},
    {"Halftone", scanmode::kHalftone, 1, 2},
    {"Diffusion", scanmode::kErrorDiffusion, 1, 4},
    {"Gray8", scanmode::kGray, 8, 16},
    {"Gray16", scanmode::kGray, 16, 32},
    {"Colour24", scanmode::kColor, 24, 128},
    {"Colour48", scanmode::kColor, 48, 512},
};

}  // namespace

class RenderFormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(RenderFormatTest, SidesFillTheWindowTheSameEachTimeAndDifferByPageAndSide)
{
    const FormatCase &c = GetParam();
    ScanWindow w = DeviceWindow(ScanParams(c.mode, c.bitsPerPixel, 150));
    ASSERT_EQ(w.dwModeFlag, c.modeFlag);
    SideImage front = Render(w, 1, SheetSide::Front);
    EXPECT_EQ(front.bytes.size(), size_t{w.dwBytesPerLine} * w.dwLines);
    EXPECT_EQ(front.facts.dwWidth, 300u);
    EXPECT_EQ(front.facts.dwHeight, 225u);
    EXPECT_EQ(front.facts.dwSize, front.bytes.size());
    // The division rounds down: at one bit a line is expected to take 300 / 8 = 37 bytes, while at
    // 48 bits it takes 1800.
    EXPECT_EQ(front.facts.dwBytesPerLine, 300u * c.bitsPerPixel / 8);
    EXPECT_EQ(front.facts.dwScanMode, c.modeFlag);
    EXPECT_EQ(Render(w, 1, SheetSide::Front).bytes, front.bytes);
    SideImage rear = Render(w, 1, SheetSide::Rear);
    SideImage next = Render(w, 2, SheetSide::Front);
    EXPECT_NE(rear.bytes, front.bytes);
    EXPECT_NE(next.bytes, front.bytes);
    // The third pair matters as well: a pattern seeded with page plus side would give page 1 rear
    // and page 2 front the same seed, 2, and still pass the two checks above.
    EXPECT_NE(next.bytes, rear.bytes);
}

INSTANTIATE_TEST_SUITE_P(Formats, RenderFormatTest, ::testing::ValuesIn(kFormats), CaseName());

TEST(RenderLayoutTest, SheetContentStaysInPlaceAcrossResolutionsAndAreas)
{
    // The first colour patch covers 150..330 across and 300..450 down.
    SideImage at100 = Render(DeviceWindow(ScanParams(scanmode::kColor, 24, 100, 1, 2400, 600)), 1, SheetSide::Front);
    SideImage at200 = Render(DeviceWindow(ScanParams(scanmode::kColor, 24, 200, 1, 2400, 600)), 1, SheetSide::Front);
    const uint8_t red[3] = {220, 30, 30};
    // Sheet positions are in 1/300 inch. The patch's centre (240, 360) falls on pixel (80, 120) at
    // 100 dpi and on (160, 240) at 200 dpi.
    EXPECT_TRUE(std::equal(red, red + 3, Pixel(at100, 80, 120, 3)));
    EXPECT_TRUE(std::equal(red, red + 3, Pixel(at200, 160, 240, 3)));
    // The label's first dot (the P's top left) is at 150..174 x 90..114.
    const uint8_t ink[3] = {20, 20, 90};
    // At 200 dpi the dot starts at pixel (100, 60) and is 16 pixels wide, so this is one pixel
    // inside its corner. A shift of two pixels to the right or down would miss it.
    EXPECT_TRUE(std::equal(ink, ink + 3, Pixel(at200, 101, 61, 3)));

    // A window half an inch in from the top left sees the same sheet.
    SCANPARAMETER_UNION inset = ScanParams(scanmode::kColor, 24, 100, 1, 2250, 450);
    // 150 units are 50 pixels at 100 dpi. The smaller width and length keep the window's far edges
    // where the full window has them: 150 + 2250 = 2400 and 150 + 450 = 600.
    inset.Left = inset.Top = 150;
    SideImage moved = Render(DeviceWindow(inset), 1, SheetSide::Front);
    // Line y of the inset window is line y + 50 of the full one, and its pixel 0 is pixel 50
    // there. 700 of the 750 pixels in a line are compared.
    for (uint32_t y : {0u, 37u, 90u})
        EXPECT_TRUE(std::equal(Pixel(moved, 0, y, 3), Pixel(moved, 0, y, 3) + 3 * 700, Pixel(at100, 50, y + 50, 3)))
            << "line " << y;
}

TEST(RenderLayoutTest, LineArtIsBlackOnesMostSignificantFirstAndInverts)
{
    SCANPARAMETER_UNION p = ScanParams(scanmode::kLineart, 1, 100, 1, 2400, 600);
    SideImage art = Render(DeviceWindow(p), 1, SheetSide::Front);
    // The black patch (1350..1530) and the white one (1550..1730), line 120.
    EXPECT_TRUE(Bit(art, 480, 120));
    EXPECT_FALSE(Bit(art, 540, 120));
    p.Invert = 1;
    SideImage inverted = Render(DeviceWindow(p), 1, SheetSide::Front);
    // The cast is needed because ~ works on int: ~0x0F is -16, which would never equal the byte
    // 0xF0. ASSERT stops at the first wrong byte instead of reporting thousands.
    for (size_t i = 0; i < art.bytes.size(); ++i) ASSERT_EQ(inverted.bytes[i], static_cast<uint8_t>(~art.bytes[i]));

    // Inversion has to be off again, or the halftone would differ from the line art for that
    // reason alone.
    p.Invert = 0;
    p.ScanMode = scanmode::kHalftone;
    SideImage halftone = Render(DeviceWindow(p), 1, SheetSide::Front);
    p.ScanMode = scanmode::kErrorDiffusion;
    SideImage diffusion = Render(DeviceWindow(p), 1, SheetSide::Front);
    EXPECT_NE(halftone.bytes, art.bytes);
    EXPECT_NE(diffusion.bytes, halftone.bytes);
}

TEST(RenderLayoutTest, BlankPaperAndShortOrEndlessSheets)
{
    ScanWindow w = DeviceWindow(ScanParams(scanmode::kGray, 8, 100));
    PaperSheet blank;
    blank.blBlank = true;
    SideImage white = Render(w, 1, SheetSide::Front, blank);
    // Paper is 248, not full white, and a blank sheet carries no label or patches, so every byte
    // has that value.
    EXPECT_THAT(white.bytes, ::testing::Each(248));

    PaperSheet oneSided;
    oneSided.blTwoSided = false;
    // The rear of a one-sided sheet is still delivered as a full side of bare paper, not refused.
    EXPECT_THAT(Render(w, 1, SheetSide::Rear, oneSided).bytes, ::testing::Each(248));
    EXPECT_EQ(Render(w, 1, SheetSide::Front, oneSided).bytes, Render(w, 1, SheetSide::Front).bytes);

    // A sheet of one inch ends the 1.5-inch page after 100 lines.
    PaperSheet shortSheet;
    // 300 units are one inch. The side stops early but is not rescaled, so its bytes are the first
    // 100 lines of the whole page.
    shortSheet.dwLength = 300;
    SideImage cut = Render(w, 1, SheetSide::Front, shortSheet);
    EXPECT_EQ(cut.facts.dwHeight, 100u);
    SideImage whole = Render(w, 1, SheetSide::Front);
    EXPECT_TRUE(std::equal(cut.bytes.begin(), cut.bytes.end(), whole.bytes.begin()));

    // To the end of the paper: the sheet's length, 11 inches unless told.
    SCANPARAMETER_UNION endless = ScanParams(scanmode::kGray, 8, 100);
    // All ones in both the length and the line count leaves the window's length open, so the
    // height has to come from the sheet.
    endless.Length = endless.LineNum = 0xFFFFFFFF;
    ScanWindow open = DeviceWindow(endless);
    EXPECT_FALSE(open.LengthKnown());
    EXPECT_EQ(Render(open, 1, SheetSide::Front).facts.dwHeight, 1100u);
    PaperSheet twoInches;
    twoInches.dwLength = 600;
    // 600 units are two inches, so 200 lines of 200 gray bytes.
    EXPECT_EQ(Render(open, 1, SheetSide::Front, twoInches).bytes.size(), 200u * 200u);
}

TEST(RenderLayoutTest, WindowsTheDeviceCannotScanAreRefused)
{
    // The unchanged window must parse first. That shows the refusals below come from the one thing
    // each of them changes.
    KQ_WindowDataSet_VER2 good = WindowFor(ScanParams(scanmode::kGray, 8, 100));
    EXPECT_TRUE(ParseScanWindow(good.bytes, sizeof good.bytes).has_value());
    EXPECT_FALSE(ParseScanWindow(good.bytes, 60).has_value());
    // The parameters are taken by value and turned into the bytes sent to the device, so the check
    // goes through the same parsing as a real window.
    auto refused = [](SCANPARAMETER_UNION p) {
        KQ_WindowDataSet_VER2 w = WindowFor(p);
        return !ParseScanWindow(w.bytes, sizeof w.bytes).has_value();
    };
    SCANPARAMETER_UNION p = ScanParams(scanmode::kGray, 8, 100);
    p.XRes = 0;
    EXPECT_TRUE(refused(p));
    EXPECT_TRUE(refused(ScanParams(scanmode::kColorYCC422, 16, 100)));
    EXPECT_TRUE(refused(ScanParams(scanmode::kGray, 4, 100)));
    EXPECT_TRUE(refused(ScanParams(0x7000000, 1, 100)));                          // JBIG
    // 18000 pixels of 3 bytes by 120000 lines make 6,480,000,000 bytes. In 32 bits that would wrap
    // to 2,185,032,704 and look like a possible size.
    EXPECT_TRUE(refused(ScanParams(scanmode::kColor, 24, 600, 1, 9000, 60000)));  // 6 GB a side
}

struct JpegCase {
    const char *name;
    uint32_t mode;
    uint8_t bitsPerPixel;
    uint16_t restartInterval;  // MCUs of a 64-line strip of 200 pixels
    friend void PrintTo(const JpegCase &c, std::ostream *os) { *os << c.name; }
};

// An MCU is 16x16 pixels for 4:2:0, 16x8 for 4:2:2 and 8x8 for the other two. 200 pixels need 13
// MCUs of 16 (the last one padded) or 25 of 8, and 64 lines hold 4 or 8 rows of them.
const JpegCase kJpegCases[] = {
    {"Colour420", scanmode::kColorJpeg1, 24, 13 * 4},
    {"Colour422", scanmode::kColorJpeg2, 24, 13 * 8},
    {"Colour444", scanmode::kColorJpeg3, 24, 25 * 8},
    {"Gray", scanmode::kGrayJpeg, 8, 25 * 8},
};

class DeviceJpegTest : public ::testing::TestWithParam<JpegCase> {};

TEST_P(DeviceJpegTest, StripsAreRestartIntervalsOfOneStream)
{
    const JpegCase &c = GetParam();
    ScanWindow w = DeviceWindow(ScanParams(c.mode, c.bitsPerPixel, 100));  // 200 x 150
    SideImage side = Render(w, 3, SheetSide::Rear);
    ASSERT_TRUE(side.blJpeg);
    EXPECT_EQ(side.facts.wRestartInterval, c.restartInterval);
    EXPECT_EQ(side.facts.dwSize, side.bytes.size());
    // The line length describes the decoded pixels, 600 bytes in colour and 200 in gray, although
    // the side itself is compressed.
    EXPECT_EQ(side.facts.dwBytesPerLine, 200u * c.bitsPerPixel / 8);
    // Three strips of 64 lines: two restart markers between them, one EOI.
    int restarts = 0;
    // The mask matches 0xD0 to 0xD7, the eight restart markers. Coded data cannot imitate one,
    // since JPEG puts a zero byte after each 0xFF there. 150 lines split into 64 + 64 + 22.
    for (size_t i = 0; i + 1 < side.bytes.size(); ++i)
        if (side.bytes[i] == 0xFF && (side.bytes[i + 1] & 0xF8) == 0xD0) ++restarts;
    EXPECT_EQ(restarts, 2);
    EXPECT_EQ(side.bytes[side.bytes.size() - 2], 0xFF);
    EXPECT_EQ(side.bytes.back(), 0xD9);

    std::optional<DecodedImage> decoded = DecodeSide(side);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->dwWidth, 200u);
    EXPECT_EQ(decoded->dwHeight, 150u);
    EXPECT_EQ(decoded->pixels.size(), side.source.size());
    // 25 dB allows a root mean square error of about 14 levels, enough for lossy coding but not
    // for swapped or displaced strips.
    EXPECT_GT(Psnr(decoded->pixels, side.source), 25.0);
}

TEST_P(DeviceJpegTest, BlocksJoinedByTheDriversWriterDecodeToWhatTheDeviceCoded)
{
    const JpegCase &c = GetParam();
    ScanWindow w = DeviceWindow(ScanParams(c.mode, c.bitsPerPixel, 100));
    // The frame header gives either the page's height or that of one strip. The joined file must
    // come out 150 lines high in both cases.
    for (bool stripHeightInFrame : {false, true}) {
        SideRecipe recipe;
        recipe.window = w;
        recipe.strips.blStripHeightInFrame = stripHeightInFrame;
        std::optional<SideImage> side = RenderSide(recipe);
        ASSERT_TRUE(side.has_value());
        std::optional<DecodedImage> expected = DecodeSide(*side);
        ASSERT_TRUE(expected.has_value());

        // The blocks of a 1000-byte transfer, as the read side appends them;
        // the image facts go in before the stream is finished.
        _JFIF jfif{};
        // Blocks are cut without regard to the stream's structure, so a marker or segment may be
        // split between two writes. The last block is usually shorter than 1000 bytes.
        for (size_t at = 0; at < side->bytes.size(); at += 1000) {
            auto n = static_cast<int32_t>(std::min<size_t>(1000, side->bytes.size() - at));
            ASSERT_EQ(KQJFIFWrite(&jfif, side->bytes.data() + at, n, 0), 1);
        }
        jfif.iWidth = 200;
        jfif.iHeight = 150;
        jfif.iBitsPerPixel = c.bitsPerPixel;
        jfif.iXResolution = jfif.iYResolution = 100;
        // The closing call brings no data; its last argument, 0 until now, marks the end of the
        // stream.
        ASSERT_EQ(KQJFIFWrite(&jfif, nullptr, 0, 1), 1);
        std::optional<DecodedImage> joined = DecodeJpeg(jfif.pJFIFData, static_cast<size_t>(jfif.iJFIFLength));
        // Freed before the next ASSERT, which would return from the test and leak the buffer.
        KQJFIFFree(&jfif);
        ASSERT_TRUE(joined.has_value());
        EXPECT_EQ(joined->dwHeight, 150u) << "strip height in frame " << stripHeightInFrame;
        // Equality is exact here, unlike the PSNR check: joining may rewrite headers but must not
        // recode the picture.
        EXPECT_EQ(joined->pixels, expected->pixels) << "strip height in frame " << stripHeightInFrame;
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, DeviceJpegTest, ::testing::ValuesIn(kJpegCases), CaseName());

TEST(DeviceJpegOptionsTest, FrameHeightOfOneStripAndTheDevicesTables)
{
    ScanWindow w = DeviceWindow(ScanParams(scanmode::kGrayJpeg, 8, 100));
    SideRecipe recipe;
    recipe.window = w;
    recipe.strips.blStripHeightInFrame = true;
    std::fill(std::begin(recipe.tables.luminance), std::end(recipe.tables.luminance), 7);
    std::optional<SideImage> side = RenderSide(recipe);
    ASSERT_TRUE(side.has_value());
    // SOF0 says 64 lines; DQT holds the table sent.
    const std::vector<uint8_t> &b = side->bytes;
    const uint8_t sofMarker[2] = {0xFF, 0xC0};
    const uint8_t dqtMarker[2] = {0xFF, 0xDB};
    auto sof = std::search(b.begin(), b.end(), sofMarker, sofMarker + 2);
    ASSERT_NE(sof, b.end());
    // After the two marker bytes come a two-byte length and one byte of precision, so the
    // big-endian height is at offsets 5 and 6.
    EXPECT_EQ((sof[5] << 8) | sof[6], 64);
    auto dqt = std::search(b.begin(), b.end(), dqtMarker, dqtMarker + 2);
    ASSERT_NE(dqt, b.end());
    // Marker, length and table id take five bytes before the 64 values. With one value throughout,
    // the zigzag order of the table does not matter.
    EXPECT_TRUE(std::all_of(dqt + 5, dqt + 5 + 64, [](uint8_t v) { return v == 7; }));
    std::optional<DecodedImage> decoded = DecodeSide(*side);
    ASSERT_TRUE(decoded.has_value());
    // Decoding a side restores the full page even though the frame header names a single strip.
    EXPECT_EQ(decoded->dwHeight, 150u);

    // Without restart markers the stream has no DRI segment.
    recipe.strips = JpegStrips{0, false};
    std::optional<SideImage> plain = RenderSide(recipe);
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->facts.wRestartInterval, 0);
    const uint8_t dri[2] = {0xFF, 0xDD};
    EXPECT_EQ(std::search(plain->bytes.begin(), plain->bytes.end(), dri, dri + 2), plain->bytes.end());
}
