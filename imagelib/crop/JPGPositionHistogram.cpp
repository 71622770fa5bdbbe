#include "imagelib/crop/JPGPositionHistogram.h"

#include <algorithm>
#include <cstdlib>

#include "imagelib/base/KVDebugLog.h"
#include "imagelib/codec/JPGCommon.h"

namespace {

// The background of a column must differ from the page's reference by more
// than this to be distrusted; content differs from its background by more
// than kBackgroundStep, or from the pixel g lines down by more than kLineStep.
constexpr int kReferenceTolerance = 23;
constexpr long kUnsteadyVariance = 139;
constexpr int kBackgroundStep = 39;
constexpr int kLineStep = 19;

// Rounds halves up, which is right only for values that are not negative, as all callers here
// pass.
long Round(double v) { return static_cast<long>(v + 0.5); }

// Reduces a pixel to one value from 0 to 255, green counting double: red 100, green 200, blue 40
// give 540 / 4 = 135. The r, g and b fields are byte offsets within the pixel, and bounds are left
// to the caller.
struct PixelReader {
    const uchar *data;
    size_t stride;
    size_t bpp;
    int32_t r, g, b;
    int At(long line, long x) const
    {
        const uchar *p = data + static_cast<size_t>(line) * stride + static_cast<size_t>(x) * bpp;
        if (bpp == 1) return p[0];
        return (p[r] + p[b] + 2 * p[g]) / 4;
    }
};

struct Band {
    long mean = 0;
    bool unsteady = false;
};

// Takes columns from up to but not including to. An empty band counts as unsteady, so it never
// supplies the reference. Half the columns at 200 and half at 222 give variance 121, steady; 200
// and 224 give 144, unsteady.
Band MeasureBand(const int32_t *background, long from, long to)
{
    Band band;
    const long count = to - from;
    if (count <= 0) {
        band.unsteady = true;
        return band;
    }
    long long sum = 0;
    for (long x = from; x < to; ++x) sum += background[x];
    band.mean = static_cast<long>((sum + count / 2) / count);
    long long squares = 0;
    for (long x = from; x < to; ++x)
        squares += static_cast<long long>(background[x] - band.mean) * (background[x] - band.mean);
    band.unsteady = (squares + count / 2) / count > kUnsteadyVariance;
    return band;
}

// Averages the top 0.05 inch into the background line, then distrusts the
// columns that stray from the reference of the two side bands.
void MeasureBackground(const PixelReader &px, long width, long lines, long xres, long yres, int32_t *background)
{
    // At 300 dpi this is 15 lines. Below 10 dpi it rounds to 0, and the caller's values stay as
    // they were.
    const long k = std::min(Round(static_cast<double>(yres) * 0.05), lines);
    if (k > 0) {
        for (long x = 0; x < width; ++x) {
            long sum = 0;
            for (long i = 0; i < k; ++i) sum += px.At(i, x);
            background[x] = static_cast<int32_t>((sum + k / 2) / k);
        }
    }
    const long m8 = Round(0.8 * static_cast<double>(xres)), m6 = Round(0.6 * static_cast<double>(xres));
    // At 300 dpi the margins are 240 and 180, so a page 2550 wide has bands 240 to 1095 and 1455
    // to 2310. A page of 1320 or less is too narrow for them and keeps every column trusted.
    if ((m6 + 2 * m8) * 2 >= width) return;
    const Band left = MeasureBand(background, m8, width / 2 - m6);
    const Band right = MeasureBand(background, width / 2 + m6, width - m8);
    long reference = 0;
    // Without a steady band there is no reference, and no column is distrusted. Two steady bands
    // are averaged if close, 200 and 210 giving 205; otherwise the left one decides.
    if (left.unsteady && right.unsteady) return;
    if (right.unsteady)
        reference = left.mean;
    else if (left.unsteady)
        reference = right.mean;
    else
        reference = std::labs(left.mean - right.mean) <= kReferenceTolerance ? (left.mean + right.mean) >> 1
                                                                             : left.mean;
    // No pixel value can be -1, so it marks a column that is judged by line differences alone.
    for (long x = 0; x < width; ++x)
        if (std::labs(background[x] - reference) > kReferenceTolerance) background[x] = -1;
}

}  // namespace

JPGMsg jpgPositionHistogram(const uchar *pData, long lBitsPerChannel, long lBytesPerPixel, long lChannelSeq,
                            long lWidth, long lPageHeight, long lBytesPerLine, long lXResolution, long lYResolution,
                            long lStartLine, long lStripLines, long lLineDistance, int32_t *pColumnHistogram,
                            int32_t *pRowHistogram, int32_t *pBackgroundLine)
{
    const long g = lLineDistance;
    // Tested before the parameters, so a strip starting within the last g lines succeeds
    // uncounted. Past this point the strip has more than g lines.
    if (lStartLine >= lPageHeight - g) return JPGMsg_Ok;
    int32_t r = 0, gr = 0, b = 0, x4 = 0;
    if (lBitsPerChannel != 8 || pData == nullptr ||
        (lBytesPerPixel != 1 && lBytesPerPixel != 3 && lBytesPerPixel != 4) || lPageHeight <= 0 || lWidth <= 0 ||
        lXResolution <= 0 || lBytesPerLine < lBytesPerPixel * lWidth || lStartLine < 0 || lYResolution <= 0 || g <= 0 ||
        lStripLines <= 0 || g >= lStripLines || pColumnHistogram == nullptr || pRowHistogram == nullptr ||
        !JPGSucceeded(jpgGetRGBChannelSequence(static_cast<int>(lBytesPerPixel), static_cast<int>(lChannelSeq), &r, &gr,
                                               &b, &x4)))
        return JPGMsg_WrongParameters;
    const long lines = std::min(lPageHeight - lStartLine, lStripLines);
    const PixelReader px{pData, static_cast<size_t>(lBytesPerLine), static_cast<size_t>(lBytesPerPixel), r, gr, b};
    if (lStartLine == 0 && pBackgroundLine != nullptr)
        MeasureBackground(px, lWidth, lines, lXResolution, lYResolution, pBackgroundLine);
    const bool backgroundOn = pBackgroundLine != nullptr;
    for (long i = 0; i < lines; ++i) {
        // The last g lines have no partner within the strip: they are compared with the background
        // only, or skipped if there is none.
        const bool comparable = i < lines - g;
        if (!comparable && !backgroundOn) continue;
        int32_t &row = pRowHistogram[lStartLine + i];
        for (long x = 0; x < lWidth; ++x) {
            const int v = px.At(i, x);
            bool content = false;
            if (backgroundOn && pBackgroundLine[x] != -1 && std::abs(pBackgroundLine[x] - v) > kBackgroundStep)
                content = true;
            else if (comparable && std::abs(px.At(i + g, x) - v) > kLineStep)
                content = true;
            if (content) {
                ++pColumnHistogram[x];
                ++row;
            }
        }
    }
    return JPGMsg_Ok;
}

// Finds the first and last index whose window, w entries to either side, sums to at least t; the
// end returned is exclusive. For 0 0 5 5 0 0 with w = 1, t = 8 gives 2 to 4, and t = 5 gives 1 to
// 5. If no window qualifies, or the range is shorter than m, the whole histogram is returned.
JPGMsg jpgGetPosition(const int32_t *pHistogram, long n, long w, long t, long m, long *plFirst, long *plEnd)
{
    if (n <= 0 || pHistogram == nullptr || plFirst == nullptr || plEnd == nullptr || t < 0 || w < 0 || m <= 0) {
        // Even on bad parameters the outputs that exist are set to the full range.
        if (plFirst != nullptr) *plFirst = 0;
        if (plEnd != nullptr) *plEnd = n;
        return JPGMsg_WrongParameters;
    }
    // The window's sum, slid along: entries outside the histogram are 0.
    long long sum = 0;
    for (long j = 0; j <= std::min(w, n - 1); ++j) sum += pHistogram[j];
    long first = -1, last = -1;
    for (long i = 0; i < n; ++i) {
        if (sum >= t) {
            if (first < 0) first = i;
            last = i;
        }
        // Moves the window on to i + 1: one entry joins on the right and one leaves on the left,
        // so the cost does not grow with w.
        if (i + w + 1 < n) sum += pHistogram[i + w + 1];
        if (i - w >= 0) sum -= pHistogram[i - w];
    }
    long lFirst = first < 0 ? 0 : first;
    long lEnd = last < 0 ? n : std::min(last + 1, n);
    if (lEnd - lFirst < m) {
        lFirst = 0;
        lEnd = n;
    }
    *plFirst = lFirst;
    *plEnd = lEnd;
    KVLOG(3, "nPos1=%ld, nPos2=%ld\n", lFirst, lEnd);
    return JPGMsg_Ok;
}

JPGHistogramParameters jpgHistogramParameters(long lYResolution)
{
    // The limits are inclusive: 150 still takes the first pair and 400 the second.
    if (lYResolution <= 150) return {1, 0.8};
    if (lYResolution <= 400) return {3, 2.4};
    return {5, 4.0};
}
