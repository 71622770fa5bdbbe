// The layout of one JPEG strip as the strip joiners see it: its header
// walked segment by segment by their lengths (never by scanning bytes, so a
// table value of 0xFF 0xC0 is no frame marker), the start and end of its
// entropy-coded data, and the facts of its frame. Every offset is bounded by
// the strip; a length that would leave it makes the header damaged.
#pragma once

#include "imagelib/base/KVTypes.h"

// One marker segment: the 0xFF of its marker and the offset behind it.
struct JPGSegment {
    int nMarker = 0;
    size_t ulPos = 0;
    size_t ulEnd = 0;
};

// Walks the segments of a header from an offset up to and including SOS.
class JPGHeaderWalk {
public:
    JPGHeaderWalk(const uchar *pData, size_t ulSize, size_t ulPos) : p_(pData), size_(ulSize), pos_(ulPos) {}
    // The next segment; false behind SOS, at the end of the bytes, or on a
    // damaged header (Damaged() tells which).
    bool Next(JPGSegment *pSegment);
    bool Damaged() const { return damaged_; }

private:
    const uchar *p_;
    size_t size_;
    size_t pos_;
    bool done_ = false;
    bool damaged_ = false;
};

struct JPGStripLayout {
    size_t ulSOFPos = 0;        // the 0xFF of SOF0, 0 when the strip has none
    size_t ulSOFHeightPos = 0;  // its 16-bit line count
    size_t ulDRIPos = 0;        // the 0xFF of DRI, 0 when the strip has none
    size_t ulDRIValuePos = 0;   // its 16-bit interval
    u32 nRestartInterval = 0;   // the DRI value, 0 without DRI
    size_t ulSOSPos = 0;        // the 0xFF of SOS
    size_t ulDataStart = 0;     // behind the SOS segment
    size_t ulDataEnd = 0;       // the 0xFF of the final EOI, else the strip's end
    bool bHasEOI = false;
    int nFrameMarker = 0;  // the SOFn code met, 0 none
    int nComponents = 0;
    int nWidth = 0;
    int nHeight = 0;
    int nPrecision = 0;
    u8 byFactors1 = 0;  // sampling factors of the first component
    int nMCUWidth = 8;
    int nMCUHeight = 8;

    // MCUs of the whole strip.
    long MCUCount() const;
};

// Walks a strip that begins with SOI. The EOI is looked for among the last
// ulEOISearch bytes behind the data start. JPGMsg_DamagedHeader when a
// segment length leaves the strip, a byte between segments is no marker,
// or no SOS is met.
JPGMsg jpgReadStripLayout(const uchar *pData, size_t ulSize, size_t ulEOISearch, JPGStripLayout *pLayout);

// Whether a strip begins with SOI and a marker: a complete JFIF of its own.
inline bool jpgIsCompleteStrip(const uchar *pData, size_t ulSize)
{
    return pData != nullptr && ulSize >= 4 && pData[0] == 0xFF && pData[1] == 0xD8 && pData[2] == 0xFF;
}

// Whether two headers (each a byte range of segments) decode alike: the same
// quantisation and Huffman tables, the same frame but for its line count,
// the same scan header and arithmetic-coding conditions, in the same order.
// A damaged header is never alike.
bool jpgSameCoding(const uchar *pA, size_t ulAStart, size_t ulAEnd, const uchar *pB, size_t ulBStart, size_t ulBEnd);

inline u32 jpgBe16(const uchar *p) { return static_cast<u32>((p[0] << 8) | p[1]); }
inline void jpgPutBe16(uchar *p, u32 v)
{
    p[0] = static_cast<uchar>(v >> 8);
    p[1] = static_cast<uchar>(v);
}
