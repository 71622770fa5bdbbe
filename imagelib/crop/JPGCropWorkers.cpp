// The whole-page crop worker: one image in memory, raw lines or a JFIF
// stream, read from the top 128 lines at a time and written 128 lines at a
// time, its window (the whole image or the content found by the automatic
// crop) placed on a fixed canvas when one is asked for.
#include "imagelib/crop/JPGCropWorkers.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "imagelib/base/JPGEngineSwitch.h"
#include "imagelib/base/KVDebugLog.h"
#include "imagelib/base/KVMemory.h"
#include "imagelib/base/KVResult.h"
#include "imagelib/bridge/JPGLibJPEG.h"
#include "imagelib/crop/JPGCropPieces.h"
#include "imagelib/front/JPGJpeg.h"

namespace {

// Room behind an internal copy of a JFIF input.
constexpr size_t kInputCopySlack = 4194304;
// A raw input copied aside is at most this long; a longer one is held as JPEG.
constexpr double kRawCopyInches = 32.0;
// Quality byte of a raw input held as JPEG: level 12, sampling index 2.
constexpr long kHeldRawQuality = 0x2C;

// One call of the whole-page worker.
struct WholePage {
    // Arguments.
    long lDoCrop = 0;
    // Run clears this when the canvas width, height or line length is not positive, so later steps
    // test this field and not the caller's flag.
    bool fixed = false;
    bool jfifIn = false;
    const uchar *pSrc = nullptr;
    u64 ulSrcSize = 0;
    long bits = 0, seq = 0, width = 0, height = 0, stride = 0, xres = 0, yres = 0;
    bool jpegOut = false;
    long lQuality = 0;
    uchar **pDes = nullptr;
    long lDesSeq = 0;
    const long *pPad = nullptr;
    long canvasW = 0, canvasH = 0;
    const long *pCanvasLine = nullptr;

    // State.
    JPGCropQuality q;
    uchar *pOwnInput = nullptr;  // internal copy of the input
    uchar *pHeldJpeg = nullptr;  // a raw input held as JPEG (caller-visible form)
    JPGCropDecoder decoder;
    JPGCropLines lines;
    JPGCropPixels inPx, outPx;
    // The window in input pixels, with right and bottom exclusive: a whole image of 1000 x 800 is
    // left 0, right 1000, top 0, bottom 800.
    long left = 0, right = 0, top = 0, bottom = 0;
    // Zero until Place sets them, so a call that fails earlier reports an output of 0 x 0.
    long outW = 0, outH = 0, outLine = 0, leftOffset = 0;
    // Set when OutputRaw allocated *pDes itself. Abandon frees the buffer in that case and leaves
    // one the caller passed in alone.
    bool allocatedRaw = false;
    JPGCropJpegOut jpeg;
    u64 jpegSize = 0;

    // The decoder is closed first because it was opened on pSrc, which may point into either
    // buffer freed after it. Each buffer goes back through the free function of its own allocator.
    ~WholePage()
    {
        decoder.Close();
        FreeMemoryInternal(pOwnInput);
        FreeMemory(pHeldJpeg);
    }

    KVPair Run();
    KVPair CopyOwnInput();
    KVPair HoldRawAsJpeg();
    KVPair OpenInput();
    KVPair FindContent();
    void Place();
    JPGCropPlacement Placement() const;
    KVPair OutputRaw();
    KVPair OutputJpeg();
    void Abandon();
};

// Encodes the raw page and then switches pSrc, ulSrcSize and jfifIn together, so that OpenInput
// takes the decoder path as if the caller had passed a JFIF stream. Must run before OpenInput.
KVPair WholePage::HoldRawAsJpeg()
{
    KVLOG(3, "Convert RAW image into Jpeg format.\n");
    KVPair pair;
    u64 size = 0;
    bool done = false;
    // A failure in this branch is not yet a failure of the call: its partial output is dropped and
    // jpgEncoder below starts again from the raw lines.
    if (jpgLibJPEGInUse()) {
        uchar id = 0;
        pair.message = jpgLibJPEGEncoderInitialize(&id, kHeldRawQuality, seq, bits, width, height, xres, yres,
                                                   &pair.status);
        if (!pair.Failed()) pair.message = jpgLibJPEGEncoderWriteStrip(&id, pSrc, height, stride, &pair.status);
        if (!pair.Failed()) pair.message = jpgLibJPEGEncoderFinish(&id, &pHeldJpeg, &size, &pair.status);
        // Runs whether or not the steps above succeeded, so a half-finished encoder is reset too.
        jpgReset(&id, 0);
        done = !pair.Failed();
        if (!done) {
            FreeMemory(pHeldJpeg);
            pHeldJpeg = nullptr;
        }
    }
    if (!done) {
        // The message and status of the failed first attempt must not mix with the result of the
        // second one.
        pair = KVPair{};
        pair.message = jpgEncoder(pSrc, &pHeldJpeg, 0, kHeldRawQuality, bits, seq, width, height, stride, xres, yres,
                                  &size, &pair.status);
    }
    if (pair.Failed()) {
        KVLOG(1, "Error!!Tessaro Jpeg failed: Out=%ld, Status=%ld\n", pair.message, pair.status);
        return pair;
    }
    pSrc = pHeldJpeg;
    ulSrcSize = size;
    jfifIn = true;
    return KVPair{};
}

// The output over its own input: the input is set aside first.
KVPair WholePage::CopyOwnInput()
{
    if (jfifIn) {
        size_t size = 0;
        // The sum is checked before it is used; an overflow and a failed allocation end the same
        // way, with pSrc still on the caller's data. A 10 MiB stream takes a 14 MiB block.
        if (!KVAddSize(static_cast<size_t>(ulSrcSize), kInputCopySlack, &size) ||
            (pOwnInput = AllocateMemoryInternal(nullptr, size, 0)) == nullptr) {
            KVLOG(1, "Error!!Memory allocated failed, size=%u\n",
                  static_cast<unsigned>(std::min<size_t>(size, UINT_MAX)));
            return KVFail(KVMsg_LowMemory, KVStatus_LowMemory);
        }
        std::memcpy(pOwnInput, pSrc, static_cast<size_t>(ulSrcSize));
        pSrc = pOwnInput;
        return KVPair{};
    }
    // At 300 lines per inch a page of 7000 lines is about 23.3 inches and is copied, while 9600
    // lines are exactly 32 and go to JPEG. Without a vertical resolution the length is unknown,
    // and JPEG is used as well.
    const bool shortPage = yres > 0 && static_cast<double>(height) / static_cast<double>(yres) < kRawCopyInches;
    if (shortPage) {
        size_t size = 0;
        // A product that overflows leaves pOwnInput null and so falls through to the JPEG route,
        // just like a failed allocation.
        if (KVMulSize(static_cast<size_t>(stride), static_cast<size_t>(height), &size))
            pOwnInput = AllocateMemoryInternal(nullptr, size, 0);
        if (pOwnInput != nullptr) {
            // Pixel bytes of one line without the padding: 333 pixels of 24 bits are 999 bytes,
            // even when the stride is 1000. The copy keeps the stride, so line offsets stay the
            // same for the code that reads it.
            const size_t lineBytes = static_cast<size_t>((width * bits + 7) / 8);
            for (long y = 0; y < height; ++y)
                std::memcpy(pOwnInput + static_cast<size_t>(y) * stride, pSrc + static_cast<size_t>(y) * stride,
                            lineBytes);
            pSrc = pOwnInput;
            return KVPair{};
        }
        KVLOG(1, "Warning!!Memory allocated failed, convert to Jpeg.\n");
    }
    return HoldRawAsJpeg();
}

// Gives `lines` its source. Raw input is read in place; for a JFIF stream the geometry found by
// the decoder replaces what the caller passed, so code after this call must use the fields and not
// the arguments.
KVPair WholePage::OpenInput()
{
    if (!jfifIn) {
        lines.UseRaw(pSrc, stride, height);
        return KVPair{};
    }
    KVPair pair = decoder.Open(pSrc, ulSrcSize, seq == 0 ? 0 : 1);
    if (pair.Failed()) return pair;
    bits = decoder.lBits;
    width = decoder.lWidth;
    height = decoder.lHeight;
    // A stream that reports no resolution leaves the caller's value in place, for the content
    // search and the JPEG output.
    if (decoder.lXRes > 0) xres = decoder.lXRes;
    if (decoder.lYRes > 0) yres = decoder.lYRes;
    if ((bits != 8 && bits != 24 && bits != 32) || width < 1 || width > 65535 || height < 1 || height > 65535) {
        KVLOG(1, "Error!!Not supported mode: nBitsPerPixel=%ld\n", bits);
        return KVFail(KVMsg_Unsupported, KVStatus_UnsupportedMode);
    }
    // From here on seq and stride describe the decoded lines: 1 byte a pixel for 8 bits, otherwise
    // 3. A color image 1000 pixels wide has a stride of 3000.
    seq = bits == 8 ? 0 : 1;
    stride = width * (bits == 8 ? 1 : 3);
    // Needs q, which Run works out beforehand. With a granularity of 16 and pieces of 128 lines,
    // the last argument is 2 * (16 + 128 + 1) = 290.
    return lines.UseDecoder(&decoder, stride, 2 * (q.lGranularity + JPGCropPieceLines + 1));
}

// First pass of the automatic crop: feeds the image to the content finder piece by piece and
// replaces the whole-image window with its result. Place must come later, since it starts from
// this window.
KVPair WholePage::FindContent()
{
    JPGCropContent content;
    KVPair pair = content.Start(width, height, xres, yres, false);
    for (long y = 0; y < height && !pair.Failed(); y += JPGCropPieceLines) {
        // The last piece is shortened to what is left: 1000 lines give seven pieces of 128 and one
        // of 104.
        const long n = std::min(JPGCropPieceLines, height - y);
        const uchar *data = lines.Get(y, n, &pair);
        if (data == nullptr) break;
        pair = content.Add(data, inPx.nBpp, seq, stride, y, n);
    }
    if (!pair.Failed()) pair = content.Window(&left, &right, &top, &bottom);
    // Raw lines stay in memory and can be read again, so the second pass needs no preparation for
    // them.
    if (pair.Failed() || !jfifIn) return pair;
    // The second pass decodes from the top again.
    decoder.Close();
    pair = decoder.Open(pSrc, ulSrcSize, seq);
    if (pair.Failed()) return pair;
    return lines.UseDecoder(&decoder, stride, 2 * (q.lGranularity + JPGCropPieceLines + 1));
}

// Bundles the numbers for the two emitters. It copies the window and canvas fields, so it must be
// called after Place. Pad values are passed just for a fixed canvas.
JPGCropPlacement WholePage::Placement() const
{
    JPGCropPlacement p;
    p.lContentTop = top;
    p.lContentLines = bottom - top;
    p.lOutLines = outH;
    p.lSrcLeft = left;
    p.lShown = right - left;
    p.lDesLeft = leftOffset;
    p.lOutWidth = outW;
    p.lOutLine = outLine;
    p.plPad = fixed ? pPad : nullptr;
    p.in = inPx;
    p.out = outPx;
    return p;
}

// Fits the window to the canvas. Horizontally the content is centered, cut on both sides or
// padded; vertically it stays at the top, so surplus lines are lost at the bottom. Without a
// canvas the output is the window itself.
void WholePage::Place()
{
    const long contentW = right - left, contentH = bottom - top;
    outW = contentW;
    outH = contentH;
    leftOffset = 0;
    if (fixed) {
        // Content 1000 wide on a canvas of 800 moves left by 100 and ends 800 further on. Content
        // 600 wide keeps its window and starts at output pixel 100. An odd difference is halved
        // rounding down.
        if (canvasW < contentW) {
            left += (contentW - canvasW) / 2;
            right = left + canvasW;
        } else {
            leftOffset = (canvasW - contentW) / 2;
        }
        if (canvasH < contentH) bottom = top + canvasH;
        outW = canvasW;
        outH = canvasH;
    }
    // Output lines are packed without padding: 800 pixels of 3 bytes make 2400. The raw output
    // reports this length to the caller.
    outLine = outW * outPx.nBpp;
    KVLOG(3, "Get the output image range, T=%ld, L=%ld, R=%ld, B=%ld\n", top, left, right, bottom);
}

// Writes the placed window as raw lines into the caller's buffer, or into a new one handed to the
// caller through *pDes.
KVPair WholePage::OutputRaw()
{
    size_t total = 0;
    if (!KVMulSize(static_cast<size_t>(outH), static_cast<size_t>(outLine), &total))
        return KVFail(KVMsg_LowMemory, KVStatus_LowMemory);
    // A buffer passed in is used as it is and must hold outH * outLine bytes. A null pointer asks
    // for an allocation, which belongs to the caller once the call succeeds.
    if (*pDes == nullptr) {
        *pDes = AllocateMemory(nullptr, std::max<size_t>(total, 1), 0);
        if (*pDes == nullptr) {
            KVLOG(1, "Error!!Memory allocated failed, size=%u\n",
                  static_cast<unsigned>(std::min<size_t>(total, UINT_MAX)));
            return KVFail(KVMsg_LowMemory, KVStatus_LowMemory);
        }
        allocatedRaw = true;
    }
    KVLOG(3, "Send output image...\n");
    // The last window line is final only after Place, so the limit is set here, before the emitter
    // asks for its first line.
    lines.SetLimit(bottom);
    return jpgCropEmitRaw(*pDes, &lines, Placement());
}

// Opens the JPEG output with the placed size and runs the emitter into it. jpegSize is filled by
// the emitter and is what the caller receives as the stream length.
KVPair WholePage::OutputJpeg()
{
    // The entry function tests the requested canvas, but without one the size comes from the input
    // or the content found, and is known just now.
    if (outH > JPGCropMaxJpegLines || outW > JPGCropMaxJpegWidth || outH < 1 || outW < 1) {
        KVLOG(1, "Error!!Output image is too large. Tessaro Jpeg unsupported: Out=%ld, Status=%ld\n", KVMsg_Unsupported,
              KVStatus_BadValue);
        return KVFail(KVMsg_Unsupported, KVStatus_BadValue);
    }
    JPGCropJpegSpec spec;
    spec.lWidth = outW;
    spec.lHeight = outH;
    spec.lXRes = xres;
    spec.lYRes = yres;
    spec.lQuality = lQuality;
    spec.q = q;
    spec.pixels = outPx;
    KVPair pair = jpeg.Open(spec, pDes);
    if (pair.Failed()) return pair;
    lines.SetLimit(bottom);
    return jpgCropEmitJpeg(&jpeg, &lines, Placement(), &jpegSize);
}

// Runs the steps in the order their data needs: quality, input set aside, input opened, formats
// checked, window found, window placed, output written. A failure returns at once; the entry
// function then calls Abandon.
KVPair WholePage::Run()
{
    // Comes first because OpenInput sizes its line buffer from q.lGranularity.
    q = jpgCropQuality(jpegOut ? 1 : 0, lQuality);
    // With one buffer for both, output lines would overwrite input that has not been read yet.
    if (*pDes == pSrc) {
        KVPair pair = CopyOwnInput();
        if (pair.Failed()) return pair;
    }
    if (jpegOut && q.lSampling == KVSamplingInvalid) {
        KVLOG(1, "Error!!Tessaro Jpeg failed: Out=%ld, Status=%ld\n", KVMsg_BadValue, KVStatus_BadValue);
        return KVFail(KVMsg_BadValue, KVStatus_BadValue);
    }
    // A canvas that cannot be used does not fail the call: the page is written at the size of its
    // window instead.
    if (fixed && (canvasW <= 0 || canvasH <= 0 || pCanvasLine == nullptr || *pCanvasLine <= 0)) {
        KVLOG(1,
              "Warning!!Wrong arugments. Disable FixedSizeCrop mode. plDesWidth[0]=%ld, plDesHeight[0]=%ld, "
              "plDesBytesPerLine[0]=%ld\n",
              canvasW, canvasH, pCanvasLine != nullptr ? *pCanvasLine : 0L);
        fixed = false;
    }
    KVPair pair = OpenInput();
    if (pair.Failed()) return pair;
    // Gray input gives gray output, whatever channel order was asked for.
    const long outSeq = bits == 8 ? 0 : lDesSeq;
    // Checked after OpenInput because a decoder replaces bits and seq. Decoded lines have 1 or 3
    // bytes a pixel; raw ones have bits / 8, so 32 bits give 4.
    if (seq < 0 || seq > 5 || outSeq < 0 || outSeq > 5 || !jpgBitsAgreeWithChannelSeq(bits, seq) ||
        !jpgCropPixels(jfifIn ? (bits == 8 ? 1 : 3) : static_cast<int>(bits / 8), seq, &inPx) ||
        !jpgCropPixels(jpgCropBytesPerPixel(outSeq, 1), outSeq, &outPx)) {
        return KVFail(KVMsg_Unsupported, KVStatus_UnsupportedImage);
    }
    left = 0;
    right = width;
    top = 0;
    bottom = height;
    // Needs the output bytes per pixel, so it cannot move ahead of the format check; it still
    // comes before the costly content pass.
    if (fixed && jpgCropCanvasTooLarge(canvasW, canvasH, outPx.nBpp))
        return jpgCropUnsupported(KVMsg_Unsupported, KVStatus_UnsupportedBitsPerPixel);
    if (lDoCrop != 0) {
        pair = FindContent();
        if (pair.Failed()) return pair;
    }
    Place();
    return jpegOut ? OutputJpeg() : OutputRaw();
}

// Undoes the output of a failed run. *pDes is set back to null after the free, so the caller is
// not left with a dangling pointer.
void WholePage::Abandon()
{
    jpeg.Abandon();
    jpegSize = 0;
    if (allocatedRaw && *pDes != nullptr) {
        FreeMemory(*pDes);
        *pDes = nullptr;
    }
}

}  // namespace

// Checks the arguments, copies them into a WholePage and runs it, then writes the results back on
// success and failure alike. plDesWidth, plDesHeight and plDesBytesPerLine work both ways: canvas
// on entry, output geometry on return.
KVMsg JPGKQJpegCrop(long lNumThreads, long lDoCrop, long lDoFixedSizeCrop, long lDoInputJpeg, uchar *pSrc,
                    u64 ulJpegSizeSrc, long lBitsPerPixel, long lChannelSeq, long lSrcWidth, long lSrcHeight,
                    long lSrcBytesPerLine, long lXResolution, long lYResolution, long lDoOutputJpeg, long lQuality,
                    uchar **pDes, u64 *pulJpegSizeDes, long lDesRGBChannelSeq, const long *plDesImagePadVal,
                    long *plDesWidth, long *plDesHeight, long *plDesBytesPerLine, long *pStatus)
{
    KVLOG(3, "In\n");
    KVLOG(3, "In: lNumThreads=%ld, lDoCrop=%ld, lDoFixedSizeCrop=%ld, lDoInputJpeg=%ld\n", lNumThreads, lDoCrop,
          lDoFixedSizeCrop, lDoInputJpeg);
    KVLOG(3, "In: pSrc=%p, ulJpegSizeSrc=%llu, lBitsPerPixel=%ld, lChannelSeq=%ld\n", static_cast<void *>(pSrc),
          static_cast<unsigned long long>(ulJpegSizeSrc), lBitsPerPixel, lChannelSeq);
    KVLOG(3, "In: lSrcWidth=%ld, lSrcHeight=%ld, lSrcBytesPerLine=%ld, lXResolution=%ld, lYResolution=%ld\n", lSrcWidth,
          lSrcHeight, lSrcBytesPerLine, lXResolution, lYResolution);
    KVLOG(3, "In: lDoOutputJpeg=%ld, lQuality=%ld, pDes=%p, lDesRGBChannelSeq=%ld\n", lDoOutputJpeg, lQuality,
          static_cast<void *>(pDes), lDesRGBChannelSeq);
    KVPair pair;
    WholePage w;
    // The order of the tests matters: the pointers are checked before the canvas test further down
    // reads *plDesWidth and *plDesHeight.
    if (lNumThreads < 1) {
        pair = jpgCropFailed(KVMsg_BadValue, KVStatus_BadValue);
    } else if (pDes == nullptr || pSrc == nullptr || plDesWidth == nullptr || pulJpegSizeDes == nullptr ||
               plDesBytesPerLine == nullptr || plDesHeight == nullptr ||
               (lDoFixedSizeCrop != 0 && plDesImagePadVal == nullptr)) {
        pair = jpgCropFailed(KVMsg_BadValue, KVStatus_BadPointer);
    } else if (lDoInputJpeg == 0 && lBitsPerPixel != 8 && lBitsPerPixel != 24 && lBitsPerPixel != 32) {
        pair = jpgCropUnsupported(KVMsg_Unsupported, KVStatus_UnsupportedBitsPerPixel);
    } else if (lDoInputJpeg == 0 &&
               (lSrcHeight < 1 || lSrcWidth < 1 || lSrcBytesPerLine < lBitsPerPixel * lSrcWidth / 8)) {
        // A raw line must hold its pixels: 1000 pixels of 24 bits need a stride of at least 3000.
        pair = jpgCropFailed(KVMsg_BadValue, KVStatus_BadValue);
    } else if (lDoInputJpeg != 0 && (lSrcWidth > 65535 || lSrcHeight > 65520 || ulJpegSizeSrc == 0)) {
        // Width and height given with a JFIF stream are just bounded here; OpenInput takes the
        // real ones from the decoder.
        pair = jpgCropFailed(KVMsg_BadValue, KVStatus_BadValue);
    } else if (lDoOutputJpeg != 0 && lDoFixedSizeCrop != 0 &&
               (*plDesWidth > JPGCropMaxJpegWidth || *plDesHeight > JPGCropMaxJpegLines)) {
        pair = jpgCropUnsupported(KVMsg_Unsupported, KVStatus_UnsupportedBitsPerPixel);
    } else {
        w.lDoCrop = lDoCrop;
        w.fixed = lDoFixedSizeCrop != 0;
        w.jfifIn = lDoInputJpeg != 0;
        w.pSrc = pSrc;
        w.ulSrcSize = ulJpegSizeSrc;
        w.bits = lBitsPerPixel;
        w.seq = lChannelSeq;
        w.width = lSrcWidth;
        w.height = lSrcHeight;
        w.stride = lSrcBytesPerLine;
        w.xres = lXResolution;
        w.yres = lYResolution;
        w.jpegOut = lDoOutputJpeg != 0;
        w.lQuality = lQuality;
        w.pDes = pDes;
        w.lDesSeq = lDesRGBChannelSeq;
        w.pPad = plDesImagePadVal;
        // The canvas size is read now because the same variables are overwritten with the output
        // size below.
        w.canvasW = *plDesWidth;
        w.canvasH = *plDesHeight;
        w.pCanvasLine = plDesBytesPerLine;
        pair = w.Run();
        // Reached with pDes known to be non-null, which Abandon relies on when it looks at *pDes.
        if (pair.Failed()) w.Abandon();
    }
    // Each pointer is tested again because a call refused for a null pointer comes through here
    // too. The fields of a WholePage that did not run are still zero.
    if (plDesWidth != nullptr) *plDesWidth = w.outW;
    if (plDesHeight != nullptr) *plDesHeight = w.outH;
    if (lDoOutputJpeg != 0) {
        // JPEG output reports a stream size and a line length of 0; raw output does the reverse.
        if (pulJpegSizeDes != nullptr) *pulJpegSizeDes = pair.Failed() ? 0 : w.jpegSize;
        if (plDesBytesPerLine != nullptr) *plDesBytesPerLine = 0;
        KVLOG(3, "Out: pulJpegSizeDes[0]=%llu\n", static_cast<unsigned long long>(pair.Failed() ? 0 : w.jpegSize));
    } else {
        if (pulJpegSizeDes != nullptr) *pulJpegSizeDes = 0;
        if (plDesBytesPerLine != nullptr) *plDesBytesPerLine = w.outLine;
        KVLOG(3, "Out: plDesBytesPerLine[0]=%ld\n", w.outLine);
    }
    KVLOG(3, "Out: plDesWidth[0]=%ld\n", w.outW);
    KVLOG(3, "Out: plDesHeight[0]=%ld\n", w.outH);
    KVSetStatus(pStatus, pair.status);
    KVLOG(3, "Out: *pStatus=%ld\n", pair.status);
    KVLOG(3, "MSGOut: %ld\n", pair.message);
    return pair.message;
}
