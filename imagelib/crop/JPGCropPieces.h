// The pieces both crop workers are made of: the encoding parameters of a
// quality byte, pixel layouts and their conversion, a JFIF decoder on
// either engine read in order from the top, a window of decoded lines that
// keeps any run of up to 128 lines contiguous, and the JPEG output that
// encodes 128-line pieces each as a JFIF of its own and joins them with the
// strip JFIF writer into the caller's stream.
#pragma once

#include "imagelib/base/KVResult.h"
#include "imagelib/crop/JPGInfoSettings.h"
#include "imagelib/crop/JPGKVJpegCropInput.h"

// Lines read from the input and encoded as one piece of the output.
constexpr long JPGCropPieceLines = 128;
// JPEG output limits of the workers.
constexpr long JPGCropMaxJpegWidth = 65535;
constexpr long JPGCropMaxJpegLines = 65520;
// Room of the caller-visible JPEG output beyond its capacity, and the step
// by which a worker's own output grows.
constexpr size_t JPGCropOutputSlack = 4195328;
constexpr size_t JPGCropOutputStep = 4194304;

// Encoding parameters of a quality byte: the sampling code of the encoders,
// the line granularity that sizes the strip buffers and the own codec's
// quality. Without JPEG output: granularity 1, quality 1, sampling invalid.
struct JPGCropQuality {
    long lSampling = KVSamplingInvalid;
    long lGranularity = 1;
    long lOwnQuality = 1;
};
JPGCropQuality jpgCropQuality(long lDoOutputJpeg, long lQuality);

// Bytes per pixel of an output channel sequence (the input's for gray).
int jpgCropBytesPerPixel(long lChannelSeq, int nGrayBytes);

// One pixel layout: bytes per pixel and the offsets of red, green, blue and
// the fourth byte.
struct JPGCropPixels {
    int nBpp = 1;
    long lSeq = 0;
    int32_t r = 0, g = 0, b = 0, x = 0;
};
// false (with the failure logged) when the sequence does not fit the size.
bool jpgCropPixels(int nBpp, long lSeq, JPGCropPixels *pOut);
// Whether lines of one layout are those of the other byte for byte.
bool jpgCropSameLayout(const JPGCropPixels &in, const JPGCropPixels &out);
// Copies lWidth pixels from one layout into another: a plain copy when the
// layouts agree (or both are gray), else red, green and blue moved to their
// places and the fourth byte 0.
void jpgCropConvertLine(const uchar *pSrc, const JPGCropPixels &in, uchar *pDst, const JPGCropPixels &out, long lWidth);
// The pad colour of red, green and blue in a layout: gray as
// (int)(R x 0.299 + G x 0.587 + B x 0.114 + 0.5).
void jpgCropPadLine(uchar *pDst, const JPGCropPixels &out, long lWidth, const long *plPad);

// A JFIF stream decoded from its top in reads of whole lines, on
// libjpeg-turbo when it is in use, else on the own codec.
class JPGCropDecoder {
public:
    JPGCropDecoder() = default;
    ~JPGCropDecoder() { Close(); }
    JPGCropDecoder(const JPGCropDecoder &) = delete;
    JPGCropDecoder &operator=(const JPGCropDecoder &) = delete;

    // Opens the stream for pixels of channel sequence lSeq (0 gray, 1 RGB);
    // the stream's facts land in the members below.
    KVPair Open(const uchar *pJFIF, u64 ulSize, long lSeq);
    // Decodes the next lLines lines into pDst, lStride bytes apart.
    KVPair Read(uchar *pDst, long lLines, long lStride);
    // Releases the decoding id; a failed release is only logged.
    void Close();
    bool IsOpen() const { return m_open; }

    long lBits = 0, lWidth = 0, lHeight = 0, lXRes = 0, lYRes = 0;
    long lDecoded = 0;  // lines decoded so far

private:
    bool m_open = false;
    bool m_lib = false;
    uchar m_libId = 0;
    int m_ownId = 0;
    long m_seq = 0;
};

// The lines of an image, raw in memory or decoded in reads of 128 lines
// into a buffer that keeps the lines asked for contiguous.
class JPGCropLines {
public:
    JPGCropLines() = default;
    ~JPGCropLines();
    JPGCropLines(const JPGCropLines &) = delete;
    JPGCropLines &operator=(const JPGCropLines &) = delete;

    // Raw lines in place.
    void UseRaw(const uchar *pData, long lStride, long lHeight);
    // Decoded lines: a buffer of lBufferLines lines of lStride bytes.
    KVPair UseDecoder(JPGCropDecoder *pDecoder, long lStride, long lBufferLines);
    // Lines past lLimit are never decoded (rounded up to 16 lines).
    void SetLimit(long lLimit) { m_limit = lLimit; }
    // Lines [lTop, lTop + lCount) contiguous, lStride apart; lTop never
    // goes back above a line asked for before. Null with the failure.
    const uchar *Get(long lTop, long lCount, KVPair *pFailure);
    long Stride() const { return m_stride; }

private:
    const uchar *m_raw = nullptr;
    JPGCropDecoder *m_decoder = nullptr;
    uchar *m_buffer = nullptr;
    long m_stride = 0, m_height = 0, m_bufferLines = 0, m_bufferTop = 0, m_limit = 0;
};

// 128 output lines assembled from window lines and pad lines.
class JPGCropPieceBuffer {
public:
    JPGCropPieceBuffer() = default;
    ~JPGCropPieceBuffer();
    JPGCropPieceBuffer(const JPGCropPieceBuffer &) = delete;
    JPGCropPieceBuffer &operator=(const JPGCropPieceBuffer &) = delete;

    // Lines of lLine bytes in the output layout; plPad null: no canvas.
    KVPair Allocate(long lLine, const long *plPad, const JPGCropPixels &out, long lWidth);
    // Lines 0..lContent-1 from the window (lShown pixels placed lLeft pixels
    // in), the rest up to lLines pad lines.
    void Fill(const uchar *pSrc, long lSrcStride, const JPGCropPixels &in, long lContent, long lLines, long lLeft,
              long lShown);
    const uchar *Data() const { return m_data; }

private:
    uchar *m_data = nullptr;
    uchar *m_pad = nullptr;
    long m_line = 0;
    JPGCropPixels m_out;
};

// The automatic crop's two histograms over a page, strip by strip from the
// top, and the content window they give.
class JPGCropContent {
public:
    JPGCropContent() = default;
    ~JPGCropContent();
    JPGCropContent(const JPGCropContent &) = delete;
    JPGCropContent &operator=(const JPGCropContent &) = delete;

    // bStripWise: the strip-wise worker's log text for a failed strip.
    KVPair Start(long lWidth, long lHeight, long lXRes, long lYRes, bool bStripWise);
    // Adds lLines lines (rounded up to 16 for the count) from page line lTop.
    KVPair Add(const uchar *pData, int nBpp, long lSeq, long lStride, long lTop, long lLines);
    // The window: left, right, top, bottom (right and bottom exclusive).
    KVPair Window(long *pLeft, long *pRight, long *pTop, long *pBottom);

private:
    int32_t *m_work = nullptr;
    int32_t *m_columns = nullptr, *m_rows = nullptr, *m_background = nullptr;
    long m_width = 0, m_height = 0, m_xres = 0, m_yres = 0;
    long m_distance = 1;
    double m_factor = 0;
    bool m_stripWise = false;
};

// Whether a canvas of that many pixels holds more bytes than 32 bits count
// (such a canvas is refused, as one too large for the output).
bool jpgCropCanvasTooLarge(long lWidth, long lHeight, int nBpp);

// The workers' failures with their log lines.
KVPair jpgCropFailed(KVMsg message, KVStatus status);
KVPair jpgCropUnsupported(KVMsg message, KVStatus status);

// What one JPEG output stream is.
struct JPGCropJpegSpec {
    long lWidth = 0, lHeight = 0;  // of this stream
    long lXRes = 0, lYRes = 0;
    long lQuality = 0;  // the quality byte
    JPGCropQuality q;
    JPGCropPixels pixels;  // the layout of the lines handed in
};

// Pieces of 128 lines encoded each as a JFIF of their own and joined into
// one stream in the caller's buffer, or in one the output allocates and
// grows. The stream's buffer belongs to the caller once Finish succeeded.
class JPGCropJpegOut {
public:
    JPGCropJpegOut() = default;
    ~JPGCropJpegOut();
    JPGCropJpegOut(const JPGCropJpegOut &) = delete;
    JPGCropJpegOut &operator=(const JPGCropJpegOut &) = delete;

    KVPair Open(const JPGCropJpegSpec &spec, uchar **pDes);
    // Encodes lLines lines (at most 128), lStride bytes apart, and appends them.
    KVPair Encode(const uchar *pLines, long lStride, long lLines);
    // Ends the stream; its size.
    KVPair Finish(u64 *pulSize);
    // After a failure: a buffer the output allocated is freed and *pDes null.
    void Abandon();

private:
    KVPair EncodePiece(const uchar *pLines, long lStride, long lLines, u64 *pulSize);
    KVPair Grow();

    JPGCropJpegSpec m_spec;
    uchar **m_pDes = nullptr;
    bool m_own = false;
    size_t m_capacity = 0;
    uchar *m_strip = nullptr;
    size_t m_stripCapacity = 0;
    JPGJFIFWriterState m_writer{};
};

// Where the window's lines go in one output: content lines from lContentTop
// of the input (lShown pixels from lSrcLeft) at lDesLeft of lines of the
// output layout, then pad lines (with a canvas) up to lOutLines.
struct JPGCropPlacement {
    long lContentTop = 0, lContentLines = 0, lOutLines = 0;
    long lSrcLeft = 0, lShown = 0, lDesLeft = 0;
    long lOutWidth = 0, lOutLine = 0;
    const long *plPad = nullptr;  // null: no canvas
    JPGCropPixels in, out;
};
// The placed lines encoded in pieces of 128 lines and joined; the stream's size.
KVPair jpgCropEmitJpeg(JPGCropJpegOut *pJpeg, JPGCropLines *pLines, const JPGCropPlacement &p, u64 *pulSize);
// The placed lines written into a raw output (filled with pad first with a canvas).
KVPair jpgCropEmitRaw(uchar *pOut, JPGCropLines *pLines, const JPGCropPlacement &p);
