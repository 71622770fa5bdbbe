/*
 * Reads an image piece by piece, finds where its content lies and writes a placed part of it as
 * JPEG or raw pixels. JPGCropLines hands out lines from raw memory or from a JPGCropDecoder, which
 * runs strictly forward, so lines must be asked for from top to bottom. JPGCropContent sums
 * histograms over the pieces (Start, Add for each piece, then Window once). The emit functions
 * fetch lines, convert and pad them, and either store them or pass them to JPGCropJpegOut, which
 * encodes each piece as a JPEG of its own and joins them through one writer. Failures travel back
 * as a KVPair.
 */
#include "imagelib/crop/JPGCropPieces.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "imagelib/base/JPGEngineSwitch.h"
#include "imagelib/base/KVDebugLog.h"
#include "imagelib/base/KVMemory.h"
#include "imagelib/base/KVResult.h"
#include "imagelib/bridge/JPGLibJPEG.h"
#include "imagelib/codec/JPGCodec.h"
#include "imagelib/codec/JPGCommon.h"
#include "imagelib/crop/JPGPositionHistogram.h"
#include "imagelib/front/JPGJpeg.h"

namespace {

// Both tables are read with the same index, taken from bits 4 to 6 of the quality value in
// jpgCropQuality, so their entries must stay in step.
constexpr long kSamplingCodes[4] = {32, 0, 16, 48};
constexpr long kGranularity[4] = {8, 8, 8, 16};
// The strip buffer holds one encoded piece. It starts with at least the floor plus the reserve,
// and EncodePiece enlarges it when a piece turns out bigger.
constexpr size_t kStripBufferFloor = 1048576;
constexpr size_t kStripBufferReserve = 1024;
// Bounds of the first allocation for the JPEG output: the estimate is lifted to the floor or cut
// to the cap, and Grow adds the rest on demand.
constexpr size_t kOutputFloor = 4194304;
constexpr size_t kOutputEstimateCap = 8388608;
constexpr size_t kOutputEstimateBase = 1048576;

KVPair OwnResult(JPGMsg code)
{
    KVPair pair;
    pair.message = jpgGetKVMessage(code, &pair.status);
    return pair;
}

// Rounds up to a multiple of 16 for values from 0: 16 stays 16, 17 becomes 32.
long RoundUp16(long v) { return (v + 15) / 16 * 16; }

}  // namespace

// Splits the packed quality value into sampling, granularity and the own codec's quality. Without
// JPEG output the defaults of the struct stay.
JPGCropQuality jpgCropQuality(long lDoOutputJpeg, long lQuality)
{
    JPGCropQuality q;
    if (lDoOutputJpeg == 0) return q;
    // Three bits give 0 to 7, but only 0 to 3 have a table entry. For 0x25 the index is 2, so the
    // sampling is 16 and the granularity 8; for 0x45 it is 4, which gives KVSamplingInvalid and
    // the fallback granularity 8.
    const long index = (lQuality >> 4) & 0x07;
    q.lSampling = index < 4 ? kSamplingCodes[index] : KVSamplingInvalid;
    q.lGranularity = index < 4 ? kGranularity[index] : 8;
    q.lOwnQuality = jpgQualityForCrop(lQuality);
    return q;
}

// Sequence 0 stands for gray, whose pixel size the sequence cannot tell, so the caller supplies
// it.
int jpgCropBytesPerPixel(long lChannelSeq, int nGrayBytes)
{
    if (lChannelSeq == 0) return nGrayBytes;
    return jpgChannelSeqBytesPerPixel(lChannelSeq);
}

// Resolves a channel sequence into the byte offset of each channel within a pixel. The offsets may
// be used only when this returns true.
bool jpgCropPixels(int nBpp, long lSeq, JPGCropPixels *pOut)
{
    pOut->nBpp = nBpp;
    pOut->lSeq = lSeq;
    if (!JPGSucceeded(jpgGetRGBChannelSequence(nBpp, static_cast<int>(lSeq), &pOut->r, &pOut->g, &pOut->b, &pOut->x))) {
        KVLOG(1, "Error!!Jpeg failed: Out=%ld, Status=%ld\n", KVMsg_Unsupported, KVStatus_UnsupportedImage);
        return false;
    }
    return true;
}

// Tells whether pixels can be copied unchanged. One-byte pixels have no channel order to compare,
// and the x offset counts only when there are four bytes.
bool jpgCropSameLayout(const JPGCropPixels &in, const JPGCropPixels &out)
{
    if (in.nBpp != out.nBpp) return false;
    if (in.nBpp == 1) return true;
    return in.r == out.r && in.g == out.g && in.b == out.b && (in.nBpp == 3 || in.x == out.x);
}

void jpgCropConvertLine(const uchar *pSrc, const JPGCropPixels &in, uchar *pDst, const JPGCropPixels &out, long lWidth)
{
    if (jpgCropSameLayout(in, out)) {
        // A plain copy also takes over the x byte of four-byte pixels as it is, while the
        // conversion below sets it to 0.
        std::memcpy(pDst, pSrc, static_cast<size_t>(lWidth) * in.nBpp);
        return;
    }
    for (long i = 0; i < lWidth; ++i) {
        const uchar *s = pSrc + i * in.nBpp;
        uchar *d = pDst + i * out.nBpp;
        if (out.nBpp == 1) {
            // Colour into gray never happens: gray output is chosen for gray input only.
            d[0] = s[in.g];
            continue;
        }
        // A gray pixel is spread by using its single byte for all three channels; the offsets in
        // the input layout are not read then.
        const uchar r = in.nBpp == 1 ? s[0] : s[in.r];
        const uchar g = in.nBpp == 1 ? s[0] : s[in.g];
        const uchar b = in.nBpp == 1 ? s[0] : s[in.b];
        if (out.nBpp == 4) d[out.x] = 0;
        d[out.r] = r;
        d[out.g] = g;
        d[out.b] = b;
    }
}

void jpgCropPadLine(uchar *pDst, const JPGCropPixels &out, long lWidth, const long *plPad)
{
    if (out.nBpp == 1) {
        // Weighted luminance of the pad colour, with 0.5 added so that the cast rounds to nearest:
        // pure red 255, 0, 0 gives 76.245 + 0.5 and thus 76.
        const int gray = static_cast<int>(static_cast<double>(plPad[0]) * 0.299 +
                                          static_cast<double>(plPad[1]) * 0.587 +
                                          static_cast<double>(plPad[2]) * 0.114 + 0.5);
        std::memset(pDst, static_cast<uchar>(gray), static_cast<size_t>(lWidth));
        return;
    }
    // One finished pixel is built first and then repeated, so the channel order is resolved once
    // for the whole line.
    uchar pixel[4] = {};
    pixel[out.r] = static_cast<uchar>(plPad[0]);
    pixel[out.g] = static_cast<uchar>(plPad[1]);
    pixel[out.b] = static_cast<uchar>(plPad[2]);
    if (out.nBpp == 4) pixel[out.x] = 0;
    for (long i = 0; i < lWidth; ++i) std::memcpy(pDst + i * out.nBpp, pixel, static_cast<size_t>(out.nBpp));
}

// -------------------------------------------------------------------------
// Decoder

KVPair JPGCropDecoder::Open(const uchar *pJFIF, u64 ulSize, long lSeq)
{
    // Must come before m_lib is set again: Close uses the old value to release an image still open
    // from an earlier call with the engine that made it.
    Close();
    m_seq = lSeq;
    lDecoded = 0;
    KVPair pair;
    // Kept for the life of the image, because Read and Close must go to the engine that issued the
    // id.
    m_lib = jpgLibJPEGInUse();
    if (m_lib) {
        m_libId = 0;
        pair.message = jpgLibJPEGDecoderInitialize(&m_libId, pJFIF, ulSize, lSeq, &lBits, &lWidth, &lHeight, &lXRes,
                                                   &lYRes, &pair.status);
    } else {
        m_ownId = 0;
        pair = OwnResult(KVJPGWriteJFIF(&m_ownId, pJFIF, static_cast<size_t>(ulSize), 0, &lBits, &lWidth, &lHeight,
                                        &lXRes, &lYRes, nullptr, nullptr, nullptr, nullptr, nullptr));
    }
    if (pair.Failed()) {
        KVLOG(1, "Error!!Jpeg failed: ImageId=%d, Out=%ld, Status=%ld\n", m_lib ? m_libId : m_ownId, pair.message,
              pair.status);
        // Close returns at once unless m_open is set, so it is raised here to let Close release an
        // id that the failed call may have left.
        m_open = true;
        Close();
        return pair;
    }
    m_open = true;
    return KVPair{};
}

// Decodes the next lLines lines into pDst. A failure closes the decoder, so a later Read reports a
// bad value until Open is called again.
KVPair JPGCropDecoder::Read(uchar *pDst, long lLines, long lStride)
{
    KVPair pair;
    if (!m_open) return KVFail(KVMsg_BadValue, KVStatus_BadValue);
    if (m_lib) {
        uchar *dst = pDst;
        pair.message = jpgLibJPEGDecoderReadStrip(&m_libId, &dst, lLines, lStride, &pair.status);
        // A stream that ends early is decoded in full with a warning.
        if (pair.message == KVMsg_Ok) pair.status = KVStatus_Ok;
    } else {
        const long bits = m_seq == 0 ? 8 : 24;
        // The own codec is told the first line of the strip, so lDecoded must equal the number of
        // lines read so far; the libjpeg call above gets no position.
        pair = OwnResult(KVJPGJpegDecoderStrip(&m_ownId, pDst, bits, m_seq, lDecoded, lLines, lStride));
    }
    if (pair.Failed()) {
        KVLOG(1, "Error!!Jpeg failed: ImageId=%d, Out=%ld, Status=%ld\n", m_lib ? m_libId : m_ownId, pair.message,
              pair.status);
        Close();
        return pair;
    }
    // Advanced only after success, since JPGCropLines derives from it which lines its buffer
    // holds.
    lDecoded += lLines;
    return KVPair{};
}

void JPGCropDecoder::Close()
{
    // Makes repeated calls harmless, such as one after Read has already closed the image on a
    // failure.
    if (!m_open) return;
    m_open = false;
    if (m_lib) {
        jpgReset(&m_libId, 0);
        return;
    }
    // An id of 0 means there is nothing to release. A failed reset is only logged, because the
    // image is given up either way.
    if (m_ownId != 0) {
        const JPGMsg released = KVJPGResetJpeg(&m_ownId);
        if (!JPGSucceeded(released)) KVLOG(1, "Warning!!Jpeg Decoder reset failed, still continue: Msg=%d\n", released);
    }
    m_ownId = 0;
}

// -------------------------------------------------------------------------
// Lines

JPGCropLines::~JPGCropLines() { FreeMemoryInternal(m_buffer); }

// Serves lines straight from the caller's memory, which is not copied and must outlive the use of
// this object.
void JPGCropLines::UseRaw(const uchar *pData, long lStride, long lHeight)
{
    m_raw = pData;
    m_stride = lStride;
    m_height = lHeight;
    m_limit = lHeight;
}

KVPair JPGCropLines::UseDecoder(JPGCropDecoder *pDecoder, long lStride, long lBufferLines)
{
    m_decoder = pDecoder;
    m_stride = lStride;
    m_height = pDecoder->lHeight;
    m_limit = m_height;
    // Lines the decoder has already passed cannot be fetched again, so the buffer starts at its
    // current position.
    m_bufferTop = pDecoder->lDecoded;
    // The buffer is allocated once. A further call keeps it together with its line count, so its
    // stride and demand must fit the first allocation.
    if (m_buffer == nullptr) {
        size_t size = 0;
        // The checked product comes first: if it overflows, the short circuit skips the allocation
        // and the case is reported as low memory.
        if (!KVMulSize(static_cast<size_t>(lStride), static_cast<size_t>(lBufferLines), &size) ||
            (m_buffer = AllocateMemoryInternal(nullptr, size, 0)) == nullptr) {
            KVLOG(1, "Error!!Memory allocated failed, size=%u\n",
                  static_cast<unsigned>(std::min<size_t>(size, UINT_MAX)));
            return KVFail(KVMsg_LowMemory, KVStatus_LowMemory);
        }
        m_bufferLines = lBufferLines;
    }
    return KVPair{};
}

// Returns a pointer to lCount consecutive lines from lTop, or null with the reason in pFailure,
// which is untouched on success. With a decoder the pointer holds only until the next call, which
// may move or overwrite the buffer.
const uchar *JPGCropLines::Get(long lTop, long lCount, KVPair *pFailure)
{
    if (m_raw != nullptr) {
        if (lTop < 0 || lCount < 0 || lTop + lCount > m_height) {
            *pFailure = KVFail(KVMsg_BadValue, KVStatus_BadValue);
            return nullptr;
        }
        return m_raw + static_cast<size_t>(lTop) * m_stride;
    }
    // Lines before m_bufferTop have been dropped and the decoder cannot go back, so lTop must not
    // fall below what an earlier call has discarded.
    if (m_decoder == nullptr || lCount > m_bufferLines || lTop < m_bufferTop) {
        *pFailure = KVFail(KVMsg_BadValue, KVStatus_BadValue);
        return nullptr;
    }
    // Reading may run on to the next multiple of 16 but not past the image: with a height of 100,
    // a limit of 50 becomes 64 and a limit of 100 stays 100.
    const long limit = std::min(m_height, RoundUp16(std::min(m_limit, m_height)));
    const size_t stride = static_cast<size_t>(m_stride);
    while (m_decoder->lDecoded < lTop + lCount) {
        const long decoded = m_decoder->lDecoded;
        const long lines = std::min(JPGCropPieceLines, limit - decoded);
        // The request reaches beyond the last line that may be read; without this exit the loop
        // would not end.
        if (lines <= 0) {
            KVLOG(1, "Error!!Tessaro Jpeg failed: Out=%ld, Status=%ld\n", KVMsg_BadValue, KVStatus_BadValue);
            *pFailure = KVFail(KVMsg_BadValue, KVStatus_BadValue);
            return nullptr;
        }
        // The buffer is refilled from its start. When lTop lies further down, the lines in between
        // are decoded and then overwritten by the next round.
        if (lTop >= decoded) {
            m_bufferTop = decoded;  // nothing held is wanted any more
        } else if (decoded - m_bufferTop + lines > m_bufferLines) {
            // The lines still wanted go to the front; the read completes them.
            std::memmove(m_buffer, m_buffer + static_cast<size_t>(lTop - m_bufferTop) * stride,
                         static_cast<size_t>(decoded - lTop) * stride);
            m_bufferTop = lTop;
        }
        // Checked again because even after the move the kept lines plus a full piece can exceed
        // the buffer.
        if (decoded - m_bufferTop + lines > m_bufferLines) {
            *pFailure = KVFail(KVMsg_BadValue, KVStatus_BadValue);
            return nullptr;
        }
        KVLOG(9, "Read input strip image, nPosY=%ld, nStripLines=%ld\n", decoded, lines);
        KVPair pair = m_decoder->Read(m_buffer + static_cast<size_t>(decoded - m_bufferTop) * stride, lines, m_stride);
        if (pair.Failed()) {
            *pFailure = pair;
            return nullptr;
        }
    }
    return m_buffer + static_cast<size_t>(lTop - m_bufferTop) * stride;
}

// -------------------------------------------------------------------------
// Pieces

JPGCropPieceBuffer::~JPGCropPieceBuffer()
{
    FreeMemoryInternal(m_data);
    FreeMemoryInternal(m_pad);
}

// Prepares room for one piece and, if a pad colour is given, one ready pad line. If the second
// allocation fails, the destructor still frees the first.
KVPair JPGCropPieceBuffer::Allocate(long lLine, const long *plPad, const JPGCropPixels &out, long lWidth)
{
    m_line = lLine;
    m_out = out;
    const size_t size = static_cast<size_t>(lLine) * static_cast<size_t>(JPGCropPieceLines);
    // At least one byte is requested, so that an empty line does not turn into an allocation of
    // size 0.
    m_data = AllocateMemoryInternal(nullptr, std::max<size_t>(size, 1), 0);
    if (m_data == nullptr) {
        KVLOG(1, "Error!!Memory allocated failed, size=%u\n", static_cast<unsigned>(std::min<size_t>(size, UINT_MAX)));
        return KVFail(KVMsg_LowMemory, KVStatus_LowMemory);
    }
    if (plPad == nullptr) return KVPair{};
    m_pad = AllocateMemoryInternal(nullptr, std::max<size_t>(static_cast<size_t>(lLine), 1), 0);
    if (m_pad == nullptr) {
        KVLOG(1, "Error!!Memory allocated failed, size=%u\n", static_cast<unsigned>(lLine));
        return KVFail(KVMsg_LowMemory, KVStatus_LowMemory);
    }
    jpgCropPadLine(m_pad, out, lWidth, plPad);
    return KVPair{};
}

// Builds lLines output lines, of which the first lContent carry image data. With a lContent of 0
// pSrc is not read and may be null. Without a pad line the lines after the content keep their old
// bytes, so content must then cover the piece.
void JPGCropPieceBuffer::Fill(const uchar *pSrc, long lSrcStride, const JPGCropPixels &in, long lContent, long lLines,
                              long lLeft, long lShown)
{
    for (long i = 0; i < lLines; ++i) {
        uchar *line = m_data + static_cast<size_t>(i) * m_line;
        // The pad goes in first over the full line; the content then overwrites lShown pixels from
        // lLeft and leaves the margins on both sides.
        if (m_pad != nullptr) std::memcpy(line, m_pad, static_cast<size_t>(m_line));
        if (i < lContent)
            jpgCropConvertLine(pSrc + static_cast<size_t>(i) * lSrcStride, in,
                               line + static_cast<size_t>(lLeft) * m_out.nBpp, m_out, lShown);
    }
}

// -------------------------------------------------------------------------
// Content

JPGCropContent::~JPGCropContent() { FreeMemoryInternal(m_work); }

// Sets up empty counters for one image. They must be zero at the start because every Add sums into
// the same arrays.
KVPair JPGCropContent::Start(long lWidth, long lHeight, long lXRes, long lYRes, bool bStripWise)
{
    m_stripWise = bStripWise;
    KVLOG(3, "Do cropping...\n");
    m_width = lWidth;
    m_height = lHeight;
    m_xres = lXRes;
    m_yres = lYRes;
    const JPGHistogramParameters hp = jpgHistogramParameters(lYRes);
    m_distance = hp.lLineDistance;
    m_factor = hp.dThresholdFactor;
    // 16 spare counters, the columns, 32 spare, the rows, 32 spare, a work row.
    size_t count = 0;
    if (!KVAddSize(static_cast<size_t>(lHeight) + 96, 2 * static_cast<size_t>(lWidth), &count) ||
        !KVMulSize(count, sizeof(int32_t), &count) ||
        (m_work = reinterpret_cast<int32_t *>(AllocateMemoryInternal(nullptr, count, KVMemZeroFill))) == nullptr) {
        KVLOG(1, "Error!!Memory allocated failed, size=%u\n", static_cast<unsigned>(std::min<size_t>(count, UINT_MAX)));
        return KVFail(KVMsg_LowMemory, KVStatus_LowMemory);
    }
    // For 100 columns and 50 rows 346 counters are allocated: columns at 16 to 115, rows at 148 to
    // 197 and the work row at 230 to 329, with 16 more behind it. A change to these offsets must
    // go with the size above.
    m_columns = m_work + 16;
    m_rows = m_columns + lWidth + 32;
    m_background = m_rows + lHeight + 32;
    return KVPair{};
}

// Counts one piece into the shared histograms. The line count is passed rounded up to 16, so a
// last piece of 10 lines goes in as 16.
KVPair JPGCropContent::Add(const uchar *pData, int nBpp, long lSeq, long lStride, long lTop, long lLines)
{
    const JPGMsg m = jpgPositionHistogram(pData, 8, nBpp, lSeq, m_width, m_height, lStride, m_xres, m_yres, lTop,
                                          RoundUp16(lLines), m_distance, m_columns, m_rows, m_background);
    if (m >= 1) return KVPair{};
    // Both branches report the same failure and differ only in the wording of the log line.
    if (m_stripWise)
        KVLOG(1, "Error!!Failed: nMsg=%d\n", m);
    else
        KVLOG(1, "Error!!Failed: Msg=%d\n", m);
    return KVFail(KVMsg_WrongSequence, KVStatus_IllegalId);
}

// Derives the window from the summed counts: columns give left and right, rows give top and
// bottom. It releases the counters, so it can run once per Start and no Add may follow.
KVPair JPGCropContent::Window(long *pLeft, long *pRight, long *pTop, long *pBottom)
{
    // The threshold grows with the resolution and is rounded to nearest: 300 with a factor of 0.05
    // would give 15.
    const long tx = static_cast<long>(static_cast<double>(m_xres) * m_factor + 0.5);
    const long ty = static_cast<long>(static_cast<double>(m_yres) * m_factor + 0.5);
    JPGMsg m = jpgGetPosition(m_columns, m_width, m_distance, tx, m_xres, pLeft, pRight);
    // Skipped when the columns fail, in which case this call sets neither top nor bottom.
    if (m >= 1) m = jpgGetPosition(m_rows, m_height, m_distance, ty, m_yres, pTop, pBottom);
    FreeMemoryInternal(m_work);
    // Cleared so that the destructor does not free the block a second time.
    m_work = nullptr;
    if (m >= 1) return KVPair{};
    KVLOG(1, "Error!!Failed: nMsg=%d\n", m);
    return KVFail(KVMsg_WrongSequence, KVStatus_IllegalId);
}

// Refuses a canvas of more than 4294967295 bytes or a line of more than INT32_MAX bytes. The
// product is formed in 64 bits: 40000 by 40000 at 3 bytes is 4800000000 and too large, at 1 byte
// it passes. Negative sizes count as 0.
bool jpgCropCanvasTooLarge(long lWidth, long lHeight, int nBpp)
{
    const unsigned long long bytes = static_cast<unsigned long long>(std::max(lWidth, 0L)) * std::max(nBpp, 0) *
                                     static_cast<unsigned long long>(std::max(lHeight, 0L));
    return bytes > 0xFFFFFFFFull ||
           static_cast<unsigned long long>(std::max(lWidth, 0L)) * std::max(nBpp, 0) > INT32_MAX;
}

// Logs and builds the failure in one step, so a caller can return the result directly.
KVPair jpgCropFailed(KVMsg message, KVStatus status)
{
    KVLOG(1, "Error!!Tessaro Jpeg failed: Out=%ld, Status=%ld\n", message, status);
    return KVFail(message, status);
}

KVPair jpgCropUnsupported(KVMsg message, KVStatus status)
{
    KVLOG(1, "Error!!Tessaro Jpeg unsupported: Out=%ld, Status=%ld\n", message, status);
    return KVFail(message, status);
}

// -------------------------------------------------------------------------
// JPEG output

JPGCropJpegOut::~JPGCropJpegOut() { FreeMemoryInternal(m_strip); }

// Prepares the output buffer, the strip buffer and the writer. A null *pDes asks for a buffer
// allocated here; otherwise the caller's own is used. After a failure Abandon must be called, as
// the destructor frees only the strip buffer.
KVPair JPGCropJpegOut::Open(const JPGCropJpegSpec &spec, uchar **pDes)
{
    m_spec = spec;
    m_pDes = pDes;
    const size_t bpp = static_cast<size_t>(spec.pixels.nBpp);
    const size_t width = static_cast<size_t>(spec.lWidth), height = static_cast<size_t>(spec.lHeight);
    if (*pDes == nullptr) {
        // An estimate of the compressed size, grown in steps when it is short.
        const size_t estimate = ((static_cast<size_t>(spec.q.lOwnQuality) / 30 + 6) * bpp * width / 8) * height +
                                kOutputEstimateBase;
        // With own quality 75, 3 bytes per pixel and 1000 by 2000 pixels the estimate is 3000 *
        // 2000 + 1048576 = 7048576, which lies between floor and cap and is used as it is. The
        // slack is allocated on top and not counted in m_capacity.
        m_capacity = estimate < kOutputFloor ? kOutputFloor : std::min(estimate, kOutputEstimateCap);
        *pDes = AllocateMemory(nullptr, m_capacity + JPGCropOutputSlack, 0);
        if (*pDes == nullptr) {
            KVLOG(1, "Error!!Memory allocated failed, size=%u\n",
                  static_cast<unsigned>(m_capacity + JPGCropOutputSlack));
            return KVFail(KVMsg_LowMemory, KVStatus_LowMemory);
        }
        // Marks the buffer as one that Grow may replace and Abandon may free; a caller's buffer
        // gets neither.
        m_own = true;
    } else {
        // A caller's buffer holds the raw size of the output, and never grows.
        m_capacity = std::max(width * height * bpp, kOutputFloor);
    }
    m_stripCapacity = std::max((width * bpp + 32) * static_cast<size_t>(JPGCropPieceLines), kStripBufferFloor) +
                      kStripBufferReserve;
    m_strip = AllocateMemoryInternal(nullptr, m_stripCapacity, 0);
    if (m_strip == nullptr) {
        KVLOG(1, "Error!!Memory allocated failed, size=%u\n", static_cast<unsigned>(m_stripCapacity));
        return KVFail(KVMsg_LowMemory, KVStatus_LowMemory);
    }
    std::memset(&m_writer, 0, sizeof m_writer);
    m_writer.pJFIF = *pDes;
    m_writer.nLength = 0;
    // The field has 32 bits, so a larger capacity is cut to its maximum instead of turning
    // negative.
    m_writer.nCapacity = static_cast<int32_t>(std::min<size_t>(m_capacity, INT32_MAX));
    // Four-byte pixels count as 24 bits too, because their x byte carries no colour.
    m_writer.nBitsPerPixel = spec.pixels.nBpp == 1 ? 8 : 24;
    m_writer.nWidth = static_cast<int32_t>(spec.lWidth);
    m_writer.nHeight = static_cast<int32_t>(spec.lHeight);
    m_writer.nStripHeight = static_cast<int32_t>(std::min(spec.lHeight, JPGCropPieceLines));
    m_writer.nResolutionX = static_cast<u32>(spec.lXRes);
    m_writer.nResolutionY = static_cast<u32>(spec.lYRes);
    m_writer.nSampling = static_cast<int32_t>(spec.q.lSampling);
    // The same bound as the step in jpgCropEmitJpeg, so 0 goes with an image that arrives in a
    // single Encode call and -1 with one that comes in several.
    m_writer.nRestartInterval = spec.lHeight <= JPGCropPieceLines ? 0 : -1;
    return KVPair{};
}

// Encodes the lines as a complete JPEG of height lLines into m_strip, with the engine in use at
// that moment. The size is stored in pulSize only on success.
KVPair JPGCropJpegOut::EncodePiece(const uchar *pLines, long lStride, long lLines, u64 *pulSize)
{
    const long bits = m_spec.pixels.nBpp * 8L;
    const long seq = m_spec.pixels.lSeq;
    for (int attempt = 0; attempt < 2; ++attempt) {
        KVPair pair;
        // Starts at 0 in each round, so an error that comes before the size is known is not
        // mistaken for a short buffer.
        u64 size = 0;
        if (jpgLibJPEGInUse()) {
            uchar id = 0;
            pair.message = jpgLibJPEGEncoderInitialize(&id, m_spec.lQuality, seq, bits, m_spec.lWidth, lLines,
                                                       m_spec.lXRes, m_spec.lYRes, &pair.status);
            if (!pair.Failed()) pair.message = jpgLibJPEGEncoderWriteStrip(&id, pLines, lLines, lStride, &pair.status);
            if (!pair.Failed())
                pair.message = jpgLibJPEGEncoderFinishInto(&id, m_strip, m_stripCapacity, &size, &pair.status);
            // Runs after success and failure alike, so no exit leaves the encoder behind.
            jpgReset(&id, 0);
        } else {
            int id = 0;
            JPGMsg code = KVJPGJpegEncoder(&id, 0, m_spec.q.lSampling, m_spec.q.lOwnQuality, bits, seq, m_spec.lWidth,
                                           lLines, m_spec.lXRes, m_spec.lYRes);
            if (JPGSucceeded(code)) code = KVJPGWriteStrip(&id, pLines, 0, lLines, lStride, &size);
            // The own codec tells the size before the data is fetched. A strip that does not fit
            // is released unread and marked as failed, which leads to the retry below.
            if (JPGSucceeded(code) && size > m_stripCapacity) {
                const JPGMsg released = KVJPGResetJpeg(&id);
                if (!JPGSucceeded(released))
                    KVLOG(1, "Warning!!Jpeg Encoder reset failed, still continue: Msg=%d\n", released);
                pair = KVFail(KVMsg_BadValue, KVStatus_BadValue);
            } else {
                if (JPGSucceeded(code)) code = KVJPGReadJFIF(&id, m_strip, m_stripCapacity);
                pair = OwnResult(code);
                if (id != 0) {
                    const JPGMsg released = KVJPGResetJpeg(&id);
                    if (!JPGSucceeded(released))
                        KVLOG(1, "Warning!!Jpeg Encoder reset failed, still continue: Msg=%d\n", released);
                }
            }
        }
        // A strip larger than its buffer (noise at a high quality) is
        // encoded again into a buffer of its size.
        if (pair.Failed() && attempt == 0 && size > m_stripCapacity) {
            // A strip of 1200000 bytes gets a capacity of 1201024. m_strip changes only after
            // success, so a failure leaves it as it was for the destructor.
            uchar *larger = AllocateMemoryInternal(m_strip, static_cast<size_t>(size) + kStripBufferReserve, 0);
            if (larger == nullptr) {
                KVLOG(1, "Error!!Memory allocated failed, size=%u\n",
                      static_cast<unsigned>(size + kStripBufferReserve));
                return KVFail(KVMsg_LowMemory, KVStatus_LowMemory);
            }
            m_strip = larger;
            m_stripCapacity = static_cast<size_t>(size) + kStripBufferReserve;
            continue;
        }
        if (pair.Failed()) {
            KVLOG(1, "Error!!Jpeg failed: ImageId=%d, Out=%ld, Status=%ld\n", 0, pair.message, pair.status);
            return pair;
        }
        *pulSize = size;
        return KVPair{};
    }
    return KVFail(KVMsg_BadValue, KVStatus_BadValue);
}

// Enlarges the output by one step. It is meant for a buffer allocated by Open, which Encode
// ensures by testing m_own.
KVPair JPGCropJpegOut::Grow()
{
    const size_t capacity = m_capacity + JPGCropOutputStep;
    // Grown in place where the heap can: the used bytes are kept either way.
    uchar *grown = AllocateMemory(*m_pDes, capacity + JPGCropOutputSlack, 0);
    if (grown == nullptr) {
        KVLOG(1, "Error!!MSGOut: %ld, Allocate size: %u\n", KVMsg_LowMemory,
              static_cast<unsigned>(capacity + JPGCropOutputSlack));
        return KVFail(KVMsg_LowMemory, KVStatus_LowMemory);
    }
    *m_pDes = grown;
    m_capacity = capacity;
    // The block may have moved, so the writer's copy of the pointer and its capacity must follow,
    // or it would go on writing to the old address.
    m_writer.pJFIF = grown;
    m_writer.nCapacity = static_cast<int32_t>(std::min<size_t>(m_capacity, INT32_MAX));
    return KVPair{};
}

// Compresses one piece and appends it to the output. Pieces must come from top to bottom, since
// the writer adds each behind the last.
KVPair JPGCropJpegOut::Encode(const uchar *pLines, long lStride, long lLines)
{
    u64 size = 0;
    KVPair pair = EncodePiece(pLines, lStride, lLines, &size);
    if (pair.Failed()) return pair;
    // The first strip also takes the reserve for the final header.
    const size_t needed = static_cast<size_t>(m_writer.nLength == 0 ? JPGJFIFReserve : m_writer.nLength) + size + 2;
    // Grows until a full step stays free behind the strip. The first comparison guards the second:
    // with a capacity below the need, the unsigned difference would wrap to a huge value and stop
    // the growth.
    while (m_own && (m_capacity < needed || m_capacity - needed < JPGCropOutputStep)) {
        // The writer cannot be told of more than INT32_MAX bytes, so further growth would gain
        // nothing.
        if (m_capacity >= static_cast<size_t>(INT32_MAX)) break;
        pair = Grow();
        if (pair.Failed()) return pair;
    }
    const JPGMsg written = jpgJFIFWrite(&m_writer, m_strip, static_cast<long>(size), 0);
    if (!JPGSucceeded(written)) {
        KVLOG(1, "Error!!Failed: nMsg=%d\n", written);
        return KVFail(KVMsg_WrongSequence, KVStatus_IllegalId);
    }
    return KVPair{};
}

// Completes the JPEG and reports its length. The output stays in *pDes for the caller, and m_own
// stays set, so Abandon must not follow if the result is to be kept.
KVPair JPGCropJpegOut::Finish(u64 *pulSize)
{
    const JPGMsg finished = jpgJFIFWrite(&m_writer, nullptr, 0, 1);
    if (!JPGSucceeded(finished)) {
        KVLOG(1, "Error!!Failed: nMsg=%d\n", finished);
        return KVFail(KVMsg_WrongSequence, KVStatus_IllegalId);
    }
    KVLOG(3, "Save output with Jpeg image. Send output image...\n");
    *pulSize = static_cast<u64>(m_writer.nLength);
    jpgJFIFFree(&m_writer);
    return KVPair{};
}

// Drops an output allocated by Open and resets the caller's pointer to null. A buffer the caller
// supplied is left alone, and a second call does nothing.
void JPGCropJpegOut::Abandon()
{
    if (m_own && m_pDes != nullptr && *m_pDes != nullptr) {
        FreeMemory(*m_pDes);
        *m_pDes = nullptr;
    }
    m_own = false;
}

// Sends the placed image to the encoder piece by piece. Content starts on the first output line,
// so missing lines are padded at the bottom. On failure the output is left for the caller to
// abandon.
KVPair jpgCropEmitJpeg(JPGCropJpegOut *pJpeg, JPGCropLines *pLines, const JPGCropPlacement &p, u64 *pulSize)
{
    KVLOG(3, "Send output image...\n");
    // Without a canvas, lines in the output's layout go to the encoder
    // straight from the input.
    const bool direct = p.plPad == nullptr && jpgCropSameLayout(p.in, p.out);
    JPGCropPieceBuffer piece;
    KVPair pair;
    if (!direct) {
        pair = piece.Allocate(p.lOutLine, p.plPad, p.out, p.lOutWidth);
        if (pair.Failed()) return pair;
    }
    for (long at = 0; at < p.lOutLines; at += JPGCropPieceLines) {
        const long k = std::min(JPGCropPieceLines, p.lOutLines - at);
        // The content lines within this piece. For 100 content and 200 output lines in pieces of
        // 64, the piece at 64 has 36 and the piece at 128 has 0, where the negative difference is
        // clamped.
        const long c = std::clamp(p.lContentLines - at, 0L, k);
        const uchar *data = nullptr;
        // A piece of pure padding asks for no lines, as Get would fail beyond the end of the
        // source.
        if (c > 0) {
            data = pLines->Get(p.lContentTop + at, c, &pair);
            if (data == nullptr) return pair;
            data += static_cast<size_t>(p.lSrcLeft) * p.in.nBpp;
        }
        if (direct) {
            // All k lines are read from the source here, so without a pad colour the content must
            // cover every output line.
            pair = pJpeg->Encode(data, pLines->Stride(), k);
        } else {
            piece.Fill(data, pLines->Stride(), p.in, c, k, p.lDesLeft, p.lShown);
            pair = pJpeg->Encode(piece.Data(), p.lOutLine, k);
        }
        if (pair.Failed()) return pair;
    }
    return pJpeg->Finish(pulSize);
}

// Writes the placed image into pOut, which must hold lOutLines lines of lOutLine bytes.
KVPair jpgCropEmitRaw(uchar *pOut, JPGCropLines *pLines, const JPGCropPlacement &p)
{
    const size_t outLine = static_cast<size_t>(p.lOutLine);
    // The whole canvas is padded before any content is copied; the other way round the padding
    // would erase the image.
    if (p.plPad != nullptr && p.lOutLines > 0) {
        jpgCropPadLine(pOut, p.out, p.lOutWidth, p.plPad);
        // Later lines are copies of the first, which saves building the pad pixels again.
        for (long y = 1; y < p.lOutLines; ++y) std::memcpy(pOut + static_cast<size_t>(y) * outLine, pOut, outLine);
    }
    // Rising requests of one piece at a time match the forward-only reading in Get.
    for (long done = 0; done < p.lContentLines;) {
        const long n = std::min(JPGCropPieceLines, p.lContentLines - done);
        KVPair pair;
        const uchar *data = pLines->Get(p.lContentTop + done, n, &pair);
        if (data == nullptr) return pair;
        for (long i = 0; i < n; ++i)
            jpgCropConvertLine(
                data + static_cast<size_t>(i) * pLines->Stride() + static_cast<size_t>(p.lSrcLeft) * p.in.nBpp, p.in,
                pOut + static_cast<size_t>(done + i) * outLine + static_cast<size_t>(p.lDesLeft) * p.out.nBpp, p.out,
                p.lShown);
        done += n;
    }
    return KVPair{};
}
