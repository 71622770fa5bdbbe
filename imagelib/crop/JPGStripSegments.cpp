#include "imagelib/crop/JPGStripSegments.h"

#include <algorithm>
#include <cstring>

#include "imagelib/codec/JPGCommon.h"

namespace {

// Markers that stand alone (TEM, RSTn, SOI, EOI) or cannot begin a header
// segment; met between header segments they mean damage.
bool StandsAlone(int code) { return code == 0x00 || code == 0x01 || (code >= 0xD0 && code <= 0xD9); }

bool IsFrame(int code) { return code >= 0xC0 && code <= 0xCF && code != JPG_DHT && code != 0xC8 && code != 0xCC; }

// Segments that decide how the entropy data decodes.
bool DecidesCoding(int code)
{
    return code == JPG_DQT || code == JPG_DHT || code == 0xCC || code == JPG_SOS || IsFrame(code);
}

// The next deciding segment of a walk; false at its end.
bool NextDeciding(JPGHeaderWalk &walk, JPGSegment *s)
{
    while (walk.Next(s))
        if (DecidesCoding(s->nMarker)) return true;
    return false;
}

}  // namespace

bool JPGHeaderWalk::Next(JPGSegment *pSegment)
{
    if (done_ || damaged_) return false;
    size_t i = pos_;
    // A run of 0xFF bytes in front of a marker is fill.
    while (i + 1 < size_ && p_[i] == 0xFF && p_[i + 1] == 0xFF) ++i;
    if (i >= size_) {
        done_ = true;
        return false;
    }
    if (i + 4 > size_ || p_[i] != 0xFF || StandsAlone(p_[i + 1])) {
        damaged_ = true;
        return false;
    }
    const size_t length = jpgBe16(p_ + i + 2);
    if (length < 2 || length > size_ - i - 2) {
        damaged_ = true;
        return false;
    }
    pSegment->nMarker = p_[i + 1];
    pSegment->ulPos = i;
    pSegment->ulEnd = i + 2 + length;
    pos_ = pSegment->ulEnd;
    if (pSegment->nMarker == JPG_SOS) done_ = true;
    return true;
}

long JPGStripLayout::MCUCount() const
{
    if (nWidth <= 0 || nHeight <= 0) return 0;
    return static_cast<long>((nWidth + nMCUWidth - 1) / nMCUWidth) * ((nHeight + nMCUHeight - 1) / nMCUHeight);
}

JPGMsg jpgReadStripLayout(const uchar *pData, size_t ulSize, size_t ulEOISearch, JPGStripLayout *pLayout)
{
    *pLayout = JPGStripLayout{};
    if (!jpgIsCompleteStrip(pData, ulSize)) return JPGMsg_DamagedHeader;
    JPGHeaderWalk walk(pData, ulSize, 2);
    JPGSegment s;
    while (walk.Next(&s)) {
        const uchar *body = pData + s.ulPos + 4;
        const size_t n = s.ulEnd - s.ulPos - 4;
        if (IsFrame(s.nMarker) && pLayout->nFrameMarker == 0) {
            if (n < 6) return JPGMsg_DamagedHeader;
            pLayout->nFrameMarker = s.nMarker;
            pLayout->nPrecision = body[0];
            pLayout->nHeight = static_cast<int>(jpgBe16(body + 1));
            pLayout->nWidth = static_cast<int>(jpgBe16(body + 3));
            pLayout->nComponents = body[5];
            if (n < 6 + 3 * static_cast<size_t>(pLayout->nComponents)) return JPGMsg_DamagedHeader;
            int maxH = 1, maxV = 1;
            for (int c = 0; c < pLayout->nComponents; ++c) {
                const u8 factors = body[6 + 3 * c + 1];
                maxH = std::max(maxH, factors >> 4);
                maxV = std::max(maxV, factors & 0x0F);
            }
            if (pLayout->nComponents > 0) pLayout->byFactors1 = body[7];
            // A scan of one component codes single blocks, whatever its factors.
            pLayout->nMCUWidth = pLayout->nComponents > 1 ? 8 * maxH : 8;
            pLayout->nMCUHeight = pLayout->nComponents > 1 ? 8 * maxV : 8;
            if (s.nMarker == JPG_SOF0) {
                pLayout->ulSOFPos = s.ulPos;
                pLayout->ulSOFHeightPos = s.ulPos + 5;
            }
        } else if (s.nMarker == JPG_DRI) {
            if (n < 2) return JPGMsg_DamagedHeader;
            pLayout->ulDRIPos = s.ulPos;
            pLayout->ulDRIValuePos = s.ulPos + 4;
            pLayout->nRestartInterval = jpgBe16(body);
        } else if (s.nMarker == JPG_SOS) {
            pLayout->ulSOSPos = s.ulPos;
            pLayout->ulDataStart = s.ulEnd;
        }
    }
    if (walk.Damaged() || pLayout->ulSOSPos == 0) return JPGMsg_DamagedHeader;
    // The data ends at the last EOI near the end: entropy-coded data never
    // holds 0xFF 0xD9, so nothing inside it is taken for the end.
    pLayout->ulDataEnd = ulSize;
    const size_t from = std::max(pLayout->ulDataStart, ulSize > ulEOISearch ? ulSize - ulEOISearch : 0);
    for (size_t i = ulSize; i >= from + 2; --i) {
        if (pData[i - 2] == 0xFF && pData[i - 1] == JPG_EOI) {
            pLayout->ulDataEnd = i - 2;
            pLayout->bHasEOI = true;
            break;
        }
    }
    return JPGMsg_Ok;
}

bool jpgSameCoding(const uchar *pA, size_t ulAStart, size_t ulAEnd, const uchar *pB, size_t ulBStart, size_t ulBEnd)
{
    JPGHeaderWalk a(pA, ulAEnd, ulAStart), b(pB, ulBEnd, ulBStart);
    JPGSegment sa, sb;
    while (true) {
        const bool moreA = NextDeciding(a, &sa);
        const bool moreB = NextDeciding(b, &sb);
        if (a.Damaged() || b.Damaged() || moreA != moreB) return false;
        if (!moreA) return true;
        const size_t length = sa.ulEnd - sa.ulPos;
        if (sa.nMarker != sb.nMarker || length != sb.ulEnd - sb.ulPos) return false;
        const uchar *x = pA + sa.ulPos, *y = pB + sb.ulPos;
        if (IsFrame(sa.nMarker) && length >= 9) {
            // The line count (bytes 5 and 6) may differ; everything else not.
            if (std::memcmp(x, y, 5) != 0 || std::memcmp(x + 7, y + 7, length - 7) != 0) return false;
        } else if (std::memcmp(x, y, length) != 0) {
            return false;
        }
    }
}
