// Where the document lies on a scanned page: per pixel column and per page
// line, a count of the pixels that look like content (they differ clearly
// from the background measured at the top of the page, or from the pixel a
// few lines further down), and the span of each count that holds content.
#pragma once

#include "imagelib/base/KVTypes.h"

// Adds one strip of decoded lines whose line 0 is page line lStartLine.
// The histograms (lWidth column counters, lPageHeight row counters) and the
// background line (lWidth values; null: no background test) are the
// caller's, zero-filled before the first strip; the strip that starts at
// line 0 fills the background line, a column whose background is not
// trusted holds -1.
JPGMsg jpgPositionHistogram(const uchar *pData, long lBitsPerChannel, long lBytesPerPixel, long lChannelSeq,
                            long lWidth, long lPageHeight, long lBytesPerLine, long lXResolution, long lYResolution,
                            long lStartLine, long lStripLines, long lLineDistance, int32_t *pColumnHistogram,
                            int32_t *pRowHistogram, int32_t *pBackgroundLine);

// The span [*plFirst, *plEnd) of a histogram of n entries whose sums over a
// window of 2w + 1 entries reach the threshold t; the whole range when the
// span is shorter than m or nothing reaches t. Entries outside the
// histogram count as 0: nothing outside it is read.
JPGMsg jpgGetPosition(const int32_t *pHistogram, long n, long w, long t, long m, long *plFirst, long *plEnd);

// The workers' choice of line distance and threshold factor by the
// vertical resolution.
struct JPGHistogramParameters {
    long lLineDistance;
    double dThresholdFactor;
};
JPGHistogramParameters jpgHistogramParameters(long lYResolution);
