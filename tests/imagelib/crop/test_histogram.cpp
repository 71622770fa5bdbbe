// The content-position histogram and the span it gives, on the cases that
// decide where a crop would fall.
#include <gtest/gtest.h>

#include <vector>

#include "imagelib/crop/JPGPositionHistogram.h"
#include "tests/imagelib/jpeg_reference.h"

namespace {

// Checks how differences between page lines are counted per column and per row, and how such
// counts become a first and an end position. Histogram feeds a synthetic page through the counter
// strip by strip, and SpanOf turns one of the resulting vectors into a span with the parameters
// for the same resolution. Other tests call the two library functions directly to pin down the
// background check, the bottom edge and the threshold. Where no sufficient content is found, the
// span is the full length, so nothing would be cropped.
struct Counts {
    std::vector<int32_t> columns, rows, background;
};

// Passes a gray page through the histogram in strips of 128 lines, as the
// workers do.
Counts Histogram(const Bytes &page, long width, long height, long dpi)
{
    Counts c{std::vector<int32_t>(width), std::vector<int32_t>(height), std::vector<int32_t>(width)};
    const long g = jpgHistogramParameters(dpi).lLineDistance;
    // The same three vectors go in with each strip, so the counts gather over the page. For 1500
    // lines the last strip starts at 1408 and has 92 lines. The check is an EXPECT because an
    // ASSERT cannot be used in a function that returns a value.
    for (long top = 0; top < height; top += 128)
        EXPECT_EQ(jpgPositionHistogram(page.data() + top * width, 8, 1, 0, width, height, width, dpi, dpi, top,
                                       std::min(128L, height - top), g, c.columns.data(), c.rows.data(),
                                       c.background.data()),
                  JPGMsg_Ok);
    return c;
}

struct Span {
    // Starts at -1 so that a position left unwritten cannot pass for column 0.
    long first = -1, end = -1;
};

Span SpanOf(const std::vector<int32_t> &h, long dpi)
{
    const JPGHistogramParameters p = jpgHistogramParameters(dpi);
    Span s;
    // The threshold scales with the resolution, and adding 0.5 rounds it to the nearest whole
    // number.
    EXPECT_EQ(jpgGetPosition(h.data(), static_cast<long>(h.size()), p.lLineDistance,
                             static_cast<long>(dpi * p.dThresholdFactor + 0.5), dpi, &s.first, &s.end),
              JPGMsg_Ok);
    return s;
}

constexpr long kDpi = 300, kWidth = 2400, kHeight = 1500;

TEST(PositionHistogram, APageOfOnlyBackgroundHasNoContentAndIsNotCropped)
{
    const Counts c = Histogram(Bytes(kWidth * kHeight, 235), kWidth, kHeight, kDpi);
    for (int32_t v : c.columns) ASSERT_EQ(v, 0);
    EXPECT_EQ(SpanOf(c.columns, kDpi).first, 0);
    EXPECT_EQ(SpanOf(c.columns, kDpi).end, kWidth);
    EXPECT_EQ(SpanOf(c.rows, kDpi).end, kHeight);
}

TEST(PositionHistogram, NoiseBelowTheThresholdsCountsNothing)
{
    Bytes page(kWidth * kHeight);
    // A fixed seed gives the same noise on each run. The value is taken from the upper bits, since
    // the low bits of such a generator repeat after short periods.
    unsigned state = 7;
    for (uint8_t &p : page) {
        state = state * 1103515245u + 12345u;
        p = static_cast<uint8_t>(225 + ((state >> 16) % 19));  // 225..243: below 19 apart
    }
    const Counts c = Histogram(page, kWidth, kHeight, kDpi);
    long total = 0;
    for (int32_t v : c.columns) total += v;
    EXPECT_EQ(total, 0);
}

TEST(PositionHistogram, ContentTouchingTheLeftEdgeSpansFromColumnZero)
{
    // The document is a checkerboard of cells 3 columns wide and 5 lines tall, in 30 and 200. At a
    // line distance of 3, for example, three of five lines differ from their partner, so content
    // registers throughout the document.
    Bytes page(kWidth * kHeight, 240);
    // A document from the left edge, 600 columns wide, lines 400 to 1100.
    for (long y = 400; y < 1100; ++y)
        for (long x = 0; x < 600; ++x) page[y * kWidth + x] = static_cast<uint8_t>((x / 3 + y / 5) % 2 ? 30 : 200);
    const Counts c = Histogram(page, kWidth, kHeight, kDpi);
    const Span columns = SpanOf(c.columns, kDpi), rows = SpanOf(c.rows, kDpi);
    EXPECT_EQ(columns.first, 0);
    EXPECT_NEAR(columns.end, 600, 4);
    // A line counts when the line g below it differs, and the window reaches w further.
    EXPECT_NEAR(rows.first, 400, 6);
    EXPECT_NEAR(rows.end, 1100, 6);
}

TEST(PositionHistogram, TheBackgroundBandsDecideWhichColumnsAreTrusted)
{
    struct Case {
        const char *name;
        long width;
        int left, right;  // background values of the two bands
        bool noisyLeft, noisyRight;
        int marked;  // a column of this value gets -1 when it strays
    };
    const Case cases[] = {
        // (180 + 480) x 2 = 1320 is not below 1200: no band check.
        {"too narrow", 1200, 200, 200, false, false, 0},
        {"both steady", 2400, 200, 210, false, false, 1},
        {"means too far apart: the left mean", 2400, 200, 240, false, false, 1},
        {"both unsteady", 2400, 200, 200, true, true, 0},
    };
    for (const Case &c : cases) {
        Bytes top(static_cast<size_t>(c.width) * 16);
        // The 16 lines are identical, so columns differ only across the page. An unsteady half
        // alternates between v - 60 and v. Column 10 is 80 in all cases, 120 away from the left
        // value, and gets marked when a steady band serves as reference.
        for (long x = 0; x < c.width; ++x) {
            int v = x < c.width / 2 ? c.left : c.right;
            if ((x < c.width / 2 ? c.noisyLeft : c.noisyRight) && x % 2 == 0) v -= 60;
            if (x == 10) v = 80;  // a dark column at the edge
            for (long y = 0; y < 16; ++y) top[y * c.width + x] = static_cast<uint8_t>(v);
        }
        std::vector<int32_t> columns(c.width), rows(16), background(c.width);
        ASSERT_EQ(jpgPositionHistogram(top.data(), 8, 1, 0, c.width, 16, c.width, 300, 300, 0, 16, 3, columns.data(),
                                       rows.data(), background.data()),
                  JPGMsg_Ok)
            << c.name;
        EXPECT_EQ(background[10] == -1, c.marked == 1) << c.name;
        // The right band strays from a left reference when the means are far apart.
        if (std::string(c.name).find("far apart") != std::string::npos) {
            EXPECT_EQ(background[c.width - 400], -1);
        }
    }
}

TEST(PositionHistogram, AStripWithinTheLineDistanceOfTheBottomAddsNothing)
{
    std::vector<int32_t> columns(100), rows(100);
    const Bytes lines(100 * 8, 0);
    EXPECT_EQ(jpgPositionHistogram(lines.data(), 8, 1, 0, 100, 100, 100, 300, 300, 97, 8, 3, columns.data(),
                                   rows.data(), nullptr),
              JPGMsg_Ok);
    for (int32_t v : rows) EXPECT_EQ(v, 0);
    EXPECT_EQ(jpgPositionHistogram(lines.data(), 8, 2, 0, 100, 100, 100, 300, 300, 0, 8, 3, columns.data(), rows.data(),
                                   nullptr),
              JPGMsg_WrongParameters)
        << "two bytes per pixel";
}

TEST(PositionHistogram, TheSpanNeedsAWindowedSumAtTheThresholdOverAtLeastAnInch)
{
    std::vector<int32_t> h(1200, 0);
    // Three columns of 300 make 900 and reach the threshold of 720; two make 600 and do not. The
    // bounds fit a window reaching 3 columns to either side: at 299 it holds columns 300 to 302,
    // at 900 it holds 897 to 899, and the end is one past that.
    for (long i = 300; i < 900; ++i) h[i] = 300;
    long first = -1, end = -1;
    ASSERT_EQ(jpgGetPosition(h.data(), 1200, 3, 720, 300, &first, &end), JPGMsg_Ok);
    EXPECT_EQ(first, 299);
    EXPECT_EQ(end, 901);
    for (long i = 500; i < 900; ++i) h[i] = 0;
    ASSERT_EQ(jpgGetPosition(h.data(), 1200, 3, 720, 300, &first, &end), JPGMsg_Ok);
    EXPECT_EQ(first, 0) << "200 columns are less than an inch";
    EXPECT_EQ(end, 1200);
    std::fill(h.begin(), h.end(), 0);
    ASSERT_EQ(jpgGetPosition(h.data(), 1200, 3, 720, 300, &first, &end), JPGMsg_Ok);
    EXPECT_EQ(end, 1200);
    EXPECT_EQ(jpgGetPosition(h.data(), 0, 3, 720, 300, &first, &end), JPGMsg_WrongParameters);
}

}  // namespace
