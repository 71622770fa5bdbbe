/*
 * Joins JPEG strips, passed in one per call, into a single JFIF stream, with the progress kept in
 * a JPGJFIFWriterState between calls. Strip data is appended behind a reserve of JPGJFIFReserve
 * bytes, and the finishing call fills that reserve from its end towards its start, then makes the
 * stream begin at the first byte written. If the first strip is a complete JFIF its header is kept
 * and patched; otherwise a header is built from the fields of the state and fixed templates. With
 * a restart interval in use, the EOI between two strips becomes a restart marker. The state must
 * be filled in before the first write, and freeing it also frees a buffer the writer allocated.
 */
#include "imagelib/crop/JPGInfoSettings.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "imagelib/base/KVDebugLog.h"
#include "imagelib/base/KVMemory.h"
#include "imagelib/codec/JPGCommon.h"
#include "imagelib/codec/JPGTables.h"
#include "imagelib/crop/JPGStripSegments.h"

namespace {

constexpr size_t kMiB = 1024 * 1024;
// The EOI of a strip is looked for among its last bytes.
constexpr size_t kEOISearch = 258;
// The comment segment's text: 56 bytes, no terminator written.
constexpr char kBanner[] = "Kelvane image library: JPEG strips joined in one stream.";
// PutLeadingSegments copies 56 bytes and writes a segment length of 0x3A = 58, the text plus the
// two length bytes. A text of another length needs both changed, and kCOMSize with them.
static_assert(sizeof(kBanner) - 1 == 56);
constexpr size_t kSOISize = 2, kAPP0Size = 18, kAPP14Size = 16, kCOMSize = 60, kDRISize = 6;

JPGMsg WrongParameters()
{
    KVLOG(1, "Error!!Wrong parameters.\n");
    return JPGMsg_WrongParameters;
}

JPGMsg WrongSequence()
{
    KVLOG(1, "Error!!Wrong calling sequence.\n");
    return JPGMsg_BadImageId;
}

JPGMsg Refused(const char *why)
{
    KVLOG(1, "Error!!The strip cannot join the stream: %s.\n", why);
    return JPGMsg_NotSupported;
}

// A writer that fills a reserve from back to front.
class BackWriter {
public:
    BackWriter(uchar *p, size_t end) : p_(p), pos_(end) {}
    // Later calls land in front of earlier ones, so segments are written in the reverse of their
    // stream order. The pieces together must not exceed the end given to the constructor, since
    // pos_ is unsigned and would wrap.
    void Bytes(const void *data, size_t n)
    {
        pos_ -= n;
        std::memcpy(p_ + pos_, data, n);
    }
    size_t Pos() const { return pos_; }

private:
    uchar *p_;
    size_t pos_;
};

// The segment length 4 covers itself and the 16-bit interval, high byte first: 1240 is written as
// 0x04, 0xD8. Callers clamp the interval to 65535 beforehand.
void PutDRI(BackWriter &w, u32 interval)
{
    const uchar dri[kDRISize] = {
        0xFF, JPG_DRI, 0x00, 0x04, static_cast<uchar>(interval >> 8), static_cast<uchar>(interval)};
    w.Bytes(dri, sizeof dri);
}

// COM, then APP0 or APP14, then SOI, in front of what the writer holds.
void PutLeadingSegments(BackWriter &w, const JPGJFIFWriterState *s)
{
    uchar com[kCOMSize] = {0xFF, JPG_COM, 0x00, 0x3A};
    std::memcpy(com + 4, kBanner, 56);
    w.Bytes(com, sizeof com);
    // The stream gets one of the two segments. The seven bytes after the Adobe name stay zero, the
    // last of them being the color transform flag.
    if (s->nAdobe == 1) {
        const uchar app14[kAPP14Size] = {0xFF, JPG_APP14, 0x00, 0x0E, 'A', 'd', 'o', 'b', 'e'};
        w.Bytes(app14, sizeof app14);
    } else {
        // The density fields are 16 bits wide, so larger values are capped. A resolution of 300
        // becomes 0x01, 0x2C; the byte 1 before it sets the unit to dots per inch.
        const u32 x = std::min<u32>(s->nResolutionX, 0xFFFF), y = std::min<u32>(s->nResolutionY, 0xFFFF);
        const uchar app0[kAPP0Size] = {0xFF,
                                       JPG_APP0,
                                       0x00,
                                       0x10,
                                       'J',
                                       'F',
                                       'I',
                                       'F',
                                       0,
                                       1,
                                       0,
                                       1,
                                       static_cast<uchar>(x >> 8),
                                       static_cast<uchar>(x),
                                       static_cast<uchar>(y >> 8),
                                       static_cast<uchar>(y),
                                       0,
                                       0};
        w.Bytes(app0, sizeof app0);
    }
    const uchar soi[kSOISize] = {0xFF, JPG_SOI};
    w.Bytes(soi, sizeof soi);
}

// Maps the sampling byte of a frame's first component, horizontal factor in the high half and
// vertical in the low, to the writer's codes: 0x21 gives 16, 0x12 gives 32. Other factors keep the
// current code. FinishTemplateHeader holds the reverse mapping, so both must change together.
long SamplingOfFactors(u8 factors, long current)
{
    switch (factors) {
    case 0x11: return 0;
    case 0x12: return 32;
    case 0x21: return 16;
    case 0x22: return 48;
    default: return current;
    }
}

// Room for a strip of s bytes behind what is used, its EOI and one spare
// byte; the writer's own buffer grows, a caller's buffer cannot.
JPGMsg MakeRoom(JPGJFIFWriterState *st, size_t s)
{
    if (st->pJFIF == nullptr && st->pOwnBuffer == nullptr) {
        size_t capacity = 6 * kMiB;
        if (s >= 1) {
            // Page size in 8 x 8 blocks, used to guess how many strips like this one will come.
            // 5000 x 7000 pixels are 625 * 875 = 546875 blocks, a factor of 4 + 1 = 5, so a first
            // strip of 1000000 bytes reserves 5000000 bytes plus 2 MiB. A height below 32 counts
            // as 256 rows.
            const size_t rows = (st->nHeight >= 32) ? (static_cast<size_t>(st->nHeight) + 7) / 8 : 256;
            const size_t cells = rows * ((static_cast<size_t>(st->nWidth) + 7) / 8);
            capacity = std::max(s * (cells / 135000 + 1) + 2 * kMiB, 4 * kMiB);
        }
        // Length and capacity are kept as int32_t, which bounds the buffer here and where it
        // grows.
        capacity = std::min<size_t>(capacity, INT32_MAX);
        st->pOwnBuffer = AllocateMemoryInternal(nullptr, capacity, 0);
        if (st->pOwnBuffer == nullptr) {
            KVLOG(1, "Error!!MSGOut: %d, Allocate size: %d\n", JPGMsg_LowMemory, static_cast<int>(capacity));
            return JPGMsg_LowMemory;
        }
        st->pJFIF = st->pOwnBuffer;
        st->nLength = 0;
        st->nCapacity = static_cast<int32_t>(capacity);
    }
    // The reserve counts from the first strip on, and the EOI may be added.
    const size_t used = std::max<size_t>(static_cast<size_t>(std::max(st->nLength, 0)), JPGJFIFReserve);
    if (used + s + 3 <= static_cast<size_t>(std::max(st->nCapacity, 0))) return JPGMsg_Ok;
    // Just a buffer of the writer that still starts at pJFIF can grow. Settle moves pJFIF past the
    // start of the allocation, after which the pointer no longer fits a reallocation.
    if (st->pOwnBuffer == nullptr || st->pJFIF != st->pOwnBuffer) return WrongSequence();
    // Growing by half the capacity at least keeps joining many small strips
    // linear in their count.
    size_t capacity = static_cast<size_t>(st->nCapacity);
    // A capacity of 8 MiB and a strip of 1 MiB give the larger of 11 and 12 MiB, so 12.
    capacity = std::max(capacity + s + 2 * kMiB, capacity + capacity / 2);
    if (capacity > INT32_MAX) capacity = INT32_MAX;
    if (used + s + 3 > capacity) return WrongParameters();
    // The result goes to a local first: on failure the state keeps its old pointers and capacity.
    uchar *grown = AllocateMemoryInternal(st->pOwnBuffer, capacity, 0);
    if (grown == nullptr) {
        KVLOG(1, "Error!!MSGOut: %d, Allocate size: %d\n", JPGMsg_LowMemory, static_cast<int>(capacity));
        return JPGMsg_LowMemory;
    }
    st->pOwnBuffer = st->pJFIF = grown;
    st->nCapacity = static_cast<int32_t>(capacity);
    return JPGMsg_Ok;
}

// Does no bounds check of its own; MakeRoom must have been called for the whole strip, including
// the two EOI bytes.
void Append(JPGJFIFWriterState *st, const uchar *data, size_t n)
{
    std::memcpy(st->pJFIF + st->nLength, data, n);
    st->nLength += static_cast<int32_t>(n);
}

// The length test keeps the reserve out of the comparison, so a stream without strip data does not
// count as ended.
bool EndsWithEOI(const JPGJFIFWriterState *st)
{
    return st->nLength >= JPGJFIFReserve + 2 && st->pJFIF[st->nLength - 2] == 0xFF &&
           st->pJFIF[st->nLength - 1] == JPG_EOI;
}

// Copies the strip's bytes (or the part of them that is its data) behind
// the stream, with an EOI at the end, counting the strip.
void AppendStripBytes(JPGJFIFWriterState *st, const uchar *data, size_t n)
{
    // The EOI of the previous strip sits where the new data begins. With restarts its second byte
    // is rewritten, since both markers start with 0xFF: one strip so far gives RST0, two give
    // RST1, and nine give RST0 again. Without restarts the EOI is dropped and the data follows
    // directly.
    if (EndsWithEOI(st)) {
        if (st->nRestartInterval != 0 && st->nStripCount >= 1)
            st->pJFIF[st->nLength - 1] = static_cast<uchar>(JPG_RST0 + (st->nStripCount - 1) % 8);
        else
            st->nLength -= 2;
    }
    Append(st, data, n);
    // Data that brings its own EOI does not get a second one.
    if (!EndsWithEOI(st)) {
        const uchar eoi[2] = {0xFF, JPG_EOI};
        Append(st, eoi, 2);
    }
    // Strips are counted just when an interval is set; the count picks the next restart marker and
    // tells FinishKeptHeader whether a DRI is needed.
    if (st->nRestartInterval != 0) ++st->nStripCount;
}

// The first strip, a complete JFIF: its header kept without APP0, APP1,
// APP14 and COM, its frame read.
JPGMsg KeepFirstHeader(JPGJFIFWriterState *st, const uchar *data, size_t n)
{
    JPGStripLayout layout;
    if (!JPGSucceeded(jpgReadStripLayout(data, n, kEOISearch, &layout))) {
        KVLOG(1, "Error!!Damaged Jpeg header data. MSGOut: %d\n", JPGMsg_DamagedHeader);
        return JPGMsg_DamagedHeader;
    }
    if (layout.ulSOFPos == 0) return Refused("no baseline frame");
    // The kept segments go right behind the reserve, which stays free for SOI, APP0 or APP14, COM
    // and perhaps a DRI.
    st->nLength = JPGJFIFReserve;
    st->nHeaderFromStrip = 1;
    // Starts at offset 2, behind the strip's SOI. The finishing call writes a new SOI in front of
    // its own leading segments.
    JPGHeaderWalk walk(data, n, 2);
    JPGSegment seg;
    while (walk.Next(&seg)) {
        const int m = seg.nMarker;
        if (m == JPG_APP0 || m == JPG_APP1 || m == JPG_COM || m == JPG_APP14) {
            // The segment itself is dropped, but the flag makes PutLeadingSegments write an APP14
            // in place of the APP0.
            if (m == JPG_APP14) st->nAdobe = 1;
            continue;
        }
        if (seg.ulPos == layout.ulSOFPos) {
            st->nBitsPerPixel = layout.nComponents * layout.nPrecision;
            if (st->nBitsPerPixel == 24)
                st->nSampling = static_cast<int32_t>(SamplingOfFactors(layout.byFactors1, st->nSampling));
            st->nWidth = layout.nWidth;
            st->nStripHeight = layout.nHeight;
            // With a restart interval the page is expected to consist of several strips, so the
            // caller's page height stands. Without one, the height of this strip is taken.
            if (st->nRestartInterval == 0) st->nHeight = layout.nHeight;
            // The height follows the marker, the length and the precision byte: 2 + 2 + 1 = 5
            // bytes into the segment. The position is taken before the append, while nLength is
            // still the segment's start.
            st->nSOFHeightPos = st->nLength + 5;
        } else if (seg.ulPos == layout.ulDRIPos) {
            // The interval follows the marker and the length, 4 bytes into the segment.
            // FinishKeptHeader overwrites it there.
            st->nDRIPos = st->nLength + 4;
            // Restart intervals inside the strip cannot line up with the
            // ones between strips: nothing may follow it.
            if (layout.nRestartInterval > 0 && layout.nRestartInterval < layout.MCUCount()) st->nJoinClosed = 1;
        }
        Append(st, data + seg.ulPos, seg.ulEnd - seg.ulPos);
    }
    // Marks the end of the kept segments, which later strips are compared against; it must be set
    // before strip data is appended.
    st->nHeaderEnd = st->nLength;
    KVLOG(3, "Reset pJFIF->pJFIF buffer...\n");
    std::memset(st->pJFIF, 0, JPGJFIFReserve);
    KVLOG(3, "Copy Jpeg data into output JFIF buffer...\n");
    AppendStripBytes(st, data + layout.ulDataStart, layout.ulDataEnd - layout.ulDataStart);
    return JPGMsg_Ok;
}

// A later complete strip: its data behind the stream when it decodes with
// the kept header.
JPGMsg JoinLaterStrip(JPGJFIFWriterState *st, const uchar *data, size_t n)
{
    JPGStripLayout layout;
    if (!JPGSucceeded(jpgReadStripLayout(data, n, kEOISearch, &layout))) {
        KVLOG(1, "Error!!Damaged Jpeg header data. MSGOut: %d\n", JPGMsg_DamagedHeader);
        return JPGMsg_DamagedHeader;
    }
    // The tests below compare against a kept header. A stream that began with bare data has none,
    // and a complete strip joining it then contributes its data without them. All refusals come
    // before the append, so a refused strip adds nothing to the stream.
    if (st->nHeaderFromStrip == 1) {
        if (st->nJoinClosed == 1) return Refused("the stream ended with a shorter strip");
        if (!jpgSameCoding(st->pJFIF, JPGJFIFReserve, static_cast<size_t>(st->nHeaderEnd), data, 2, layout.ulDataStart))
            return Refused("other tables or geometry");
        if (layout.nHeight > st->nStripHeight) return Refused("taller than the first strip");
        if (layout.nRestartInterval > 0 && layout.nRestartInterval < layout.MCUCount())
            return Refused("restart intervals of its own");
        // A shorter strip holds fewer MCUs than the interval, which a decoder accepts just at the
        // end of the scan. It is therefore joined as the last one: after a first strip of 128
        // lines, one of 40 closes the stream.
        if (layout.nHeight < st->nStripHeight) st->nJoinClosed = 1;
    }
    KVLOG(3, "Copy Jpeg data into output JFIF buffer...\n");
    AppendStripBytes(st, data + layout.ulDataStart, layout.ulDataEnd - layout.ulDataStart);
    return JPGMsg_Ok;
}

// Makes room, then picks the path. The first strip decides the kind of header: a complete one is
// kept, bare data leads to the template header at the finish.
JPGMsg AppendStrip(JPGJFIFWriterState *st, const uchar *data, size_t n)
{
    JPGMsg result = MakeRoom(st, n);
    if (!JPGSucceeded(result)) return result;
    const bool complete = jpgIsCompleteStrip(data, n);
    // A length below the reserve means that no strip has been stored yet.
    if (st->nLength < JPGJFIFReserve) {
        st->nLength = 0;
        if (complete) return KeepFirstHeader(st, data, n);
        st->nLength = JPGJFIFReserve;
        KVLOG(3, "Reset pJFIF->pJFIF buffer...\n");
        std::memset(st->pJFIF, 0, JPGJFIFReserve);
        KVLOG(3, "Copy Jpeg data into output JFIF buffer...\n");
        AppendStripBytes(st, data, n);
        return JPGMsg_Ok;
    }
    if (complete) return JoinLaterStrip(st, data, n);
    KVLOG(3, "Copy Jpeg data into output JFIF buffer...\n");
    AppendStripBytes(st, data, n);
    return JPGMsg_Ok;
}

// The interval between strips, when the writer works it out; false with the
// failure when it cannot and none was given.
bool WorkOutInterval(JPGJFIFWriterState *st, JPGMsg *pFailure)
{
    if (st->nStripHeight <= 0) {
        if (st->nRestartInterval > 0) return true;
        *pFailure = WrongParameters();
        return false;
    }
    long mcus = 0;
    // A count worked out from the strip height replaces the interval the caller gave. If that
    // fails, a positive interval is kept, while -1, which asks for the count to be worked out,
    // passes the failure on. With 100 lines, not a multiple of 16, an interval of 500 stays 500.
    JPGMsg result = jpgJFIFGetDRI(st->nSampling, st->nBitsPerPixel, st->nWidth, st->nStripHeight, &mcus);
    if (JPGSucceeded(result) && mcus > 0) {
        st->nRestartInterval = static_cast<int32_t>(mcus);
        return true;
    }
    if (st->nRestartInterval < 0) {
        *pFailure = JPGSucceeded(result) ? JPGMsg_WrongParameters : result;
        return false;
    }
    return true;
}

// Moves the finished stream that starts at `start` to its place.
void Settle(JPGJFIFWriterState *st, size_t start)
{
    st->nLength -= static_cast<int32_t>(start);
    // In its own buffer the writer just advances pJFIF, and pOwnBuffer keeps the address to be
    // freed. In a caller's buffer the stream has to start at the front, so the bytes are moved;
    // source and target may overlap, hence memmove.
    if (st->pOwnBuffer != nullptr && st->pJFIF == st->pOwnBuffer) {
        st->pJFIF += start;
    } else {
        std::memmove(st->pJFIF, st->pJFIF + start, static_cast<size_t>(st->nLength));
    }
}

JPGMsg FinishKeptHeader(JPGJFIFWriterState *st)
{
    KVLOG(3, "Write JFIF header...\n");
    uchar *out = st->pJFIF;
    // The kept frame still carries the height of the first strip, say 128, and gets the page
    // height. A height field of 0 is left as it is.
    if (st->nSOFHeightPos > 0 && st->nHeight > 0 && jpgBe16(out + st->nSOFHeightPos) > 0)
        jpgPutBe16(out + st->nSOFHeightPos, static_cast<u32>(st->nHeight));
    BackWriter w(out, JPGJFIFReserve);
    // A single strip has no restart marker behind it, so its header needs no interval.
    if (st->nRestartInterval != 0 && st->nStripCount > 1) {
        JPGMsg failure = JPGMsg_Ok;
        if (st->nDRIPos == 0) {
            if (!WorkOutInterval(st, &failure)) return failure;
            // Written before the leading segments, so in the stream it stands directly in front of
            // the kept header, after the COM.
            PutDRI(w, static_cast<u32>(std::clamp(st->nRestartInterval, 0, 65535)));
        } else {
            // A kept DRI of 0, or one covering the whole first strip (a first
            // strip with intervals of its own takes no second one), takes the
            // interval between strips.
            if (!WorkOutInterval(st, &failure)) return failure;
            jpgPutBe16(out + st->nDRIPos, static_cast<u32>(std::clamp(st->nRestartInterval, 0, 65535)));
        }
    }
    PutLeadingSegments(w, st);
    Settle(st, w.Pos());
    return JPGMsg_Ok;
}

// Builds a baseline header from the state for a stream of bare strip data. It writes backwards:
// SOS first, then DRI, Huffman tables, frame, quantization tables and the leading segments, with
// SOI last.
JPGMsg FinishTemplateHeader(JPGJFIFWriterState *st)
{
    const bool gray = st->nBitsPerPixel == 8;
    if (!gray && st->nBitsPerPixel != 24) return WrongParameters();
    u8 factors = 0;
    // The sampling code must be one of the four even for gray, although the gray frame below uses
    // the factor 0x11 regardless.
    switch (st->nSampling) {
    case 0: factors = 0x11; break;
    case 16: factors = 0x21; break;
    case 32: factors = 0x12; break;
    case 48: factors = 0x22; break;
    default: return WrongParameters();
    }
    if (st->pQuantLum == nullptr) return WrongParameters();
    KVLOG(3, "Write JFIF header...\n");
    BackWriter w(st->pJFIF, JPGJFIFReserve);
    if (gray) {
        const uchar sos[] = {0xFF, JPG_SOS, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00};
        w.Bytes(sos, sizeof sos);
    } else {
        const uchar sos[] = {0xFF, JPG_SOS, 0x00, 0x0C, 0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3F, 0x00};
        w.Bytes(sos, sizeof sos);
    }
    // Unlike a kept header, this one gets a DRI even when there is a single strip.
    if (st->nRestartInterval != 0) {
        JPGMsg failure = JPGMsg_Ok;
        if (!WorkOutInterval(st, &failure)) return failure;
        PutDRI(w, static_cast<u32>(std::clamp(st->nRestartInterval, 0, 65535)));
    }
    // Gray takes a shorter leading part of the same template.
    w.Bytes(pDHTTemplate.data(), gray ? JPGDHTTemplateGraySize : JPGDHTTemplateSize);
    // Frame sizes are stored high byte first: a height of 7016 is written as 0x1B, 0x68.
    const uchar h1 = static_cast<uchar>(st->nHeight >> 8), h0 = static_cast<uchar>(st->nHeight);
    const uchar w1 = static_cast<uchar>(st->nWidth >> 8), w0 = static_cast<uchar>(st->nWidth);
    if (gray) {
        const uchar sof[] = {0xFF, JPG_SOF0, 0x00, 0x0B, 0x08, h1, h0, w1, w0, 0x01, 0x01, 0x11, 0x00};
        w.Bytes(sof, sizeof sof);
    } else {
        const uchar sof[] = {0xFF, JPG_SOF0, 0x00, 0x11, 0x08, h1,   h0,   w1,   w0,  0x03,
                             0x01, factors,  0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01};
        w.Bytes(sof, sizeof sof);
    }
    auto putQuant = [&](const uchar *table, uchar id) {
        uchar dqt[69] = {0xFF, JPG_DQT, 0x00, 0x43, id};
        // A DQT segment holds its 64 values in zigzag order. Tables marked as being in that order
        // are copied straight; others are picked through pZz2Org. The length 0x43 = 67 covers
        // itself, the table id and the values.
        for (int k = 0; k < 64; ++k) dqt[5 + k] = st->nZigzagTables == 1 ? table[k] : table[pZz2Org[k]];
        w.Bytes(dqt, sizeof dqt);
    };
    putQuant(st->pQuantLum, 0);
    if (!gray && st->pQuantChr != nullptr) putQuant(st->pQuantChr, 1);
    // Comes last because SOI must be the first thing in the stream; w.Pos() is then where the
    // stream starts.
    PutLeadingSegments(w, st);
    Settle(st, w.Pos());
    return JPGMsg_Ok;
}

}  // namespace

// Appends a strip, finishes the stream, or does both in one call: data is handled first, then a
// nonzero nFinish writes the header. Null data with size 0 is a plain finish. The width must be
// set from the first call on, even if a complete strip replaces it later.
JPGMsg jpgJFIFWrite(JPGJFIFWriterState *pState, const uchar *pData, long lSize, int nFinish)
{
    if (pState == nullptr || nFinish < 0 || pState->nWidth < 1 || pState->nWidth > 65535 || pState->nHeight < 0 ||
        pState->nHeight > 65535 || pState->nRestartInterval < -1 || pState->nRestartInterval > 65535 || lSize < 0 ||
        lSize > INT32_MAX - 2 * JPGJFIFReserve || (pData == nullptr && lSize > 0))
        return WrongParameters();
    if (pData != nullptr && lSize > 0) {
        JPGMsg result = AppendStrip(pState, pData, static_cast<size_t>(lSize));
        if (!JPGSucceeded(result)) return result;
    }
    if (nFinish == 0) return JPGMsg_Ok;
    // Finishing needs at least one strip stored, since the length reaches the reserve just through
    // AppendStrip.
    if (pState->pJFIF == nullptr || pState->nLength < JPGJFIFReserve) return WrongSequence();
    return pState->nHeaderFromStrip == 1 ? FinishKeptHeader(pState) : FinishTemplateHeader(pState);
}

// Counts the MCUs of one strip, which is the restart interval that puts a marker between strips.
// The strip height must be a multiple of 16, so that whole MCU rows fit with each supported
// sampling.
JPGMsg jpgJFIFGetDRI(long lSampling, long lBitsPerPixel, long lWidth, long lStripHeight, long *plMCUs)
{
    if (plMCUs != nullptr) *plMCUs = 0;
    if (lBitsPerPixel == 1) return JPGMsg_NotSupported;
    if ((lBitsPerPixel != 8 && lBitsPerPixel != 24) || lWidth <= 0 || lStripHeight <= 0 || plMCUs == nullptr ||
        lStripHeight % 16 != 0)
        return WrongParameters();
    auto up = [](long v, long d) { return (v + d - 1) / d; };
    long mcus = 0;
    // For a color strip 2480 wide and 128 high, sampling 0 gives 16 * 310 = 4960 MCUs and sampling
    // 48 gives 155 * 8 = 1240. Gray counts 8 x 8 blocks whatever the sampling code says. Partial
    // blocks at the right edge are rounded up.
    if (lBitsPerPixel == 8 || lSampling == 0)
        mcus = up(lStripHeight, 8) * up(lWidth, 8);
    else if (lSampling == 16)
        mcus = up(lWidth, 16) * up(lStripHeight, 8);
    else if (lSampling == 32)
        mcus = up(lStripHeight, 16) * up(lWidth, 8);
    else if (lSampling == 48)
        mcus = up(lWidth, 16) * up(lStripHeight, 16);
    else
        return JPGMsg_WrongParameters;
    *plMCUs = mcus;
    // A DRI field has 16 bits. A gray strip 65535 wide and 64 high has 8192 * 8 = 65536 MCUs and
    // is refused, though the count has already been stored for the caller.
    if (mcus > 65535) return WrongParameters();
    return JPGMsg_Ok;
}

// Frees through pOwnBuffer because pJFIF may have been advanced by Settle or belong to the caller.
// A finished stream in the writer's own buffer is gone after this, so it must be used or copied
// first. The state is zeroed, geometry included, and must be filled in again before another
// stream.
void jpgJFIFFree(JPGJFIFWriterState *pState)
{
    if (pState == nullptr) return;
    FreeMemoryInternal(pState->pOwnBuffer);
    std::memset(pState, 0, sizeof *pState);
}
