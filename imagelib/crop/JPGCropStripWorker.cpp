// The strip-wise crop worker: the page of a crop slot handed out one output
// strip per call, each call covering at most the rest of one chunk (plus the
// canvas's bottom fill at the end), its progress kept in the slot. A JPEG
// output strip is a complete JFIF stream of its own.
#include <algorithm>
#include <climits>
#include <cstring>

#include "imagelib/base/KVDebugLog.h"
#include "imagelib/base/KVMemory.h"
#include "imagelib/base/KVResult.h"
#include "imagelib/codec/JPGCommon.h"
#include "imagelib/crop/JPGCropPieces.h"
#include "imagelib/crop/JPGCropWorkers.h"

namespace {

// A raw output strip the worker allocates is held to this size by
// shortening it in steps of 512 lines; at 2048 lines or fewer it is made
// whatever its size.
constexpr size_t kRawStripLimit = 33554432;
constexpr long kRawStripStep = 512;
constexpr long kRawStripFloor = 2048;
// Lines of the decode buffer beyond twice the granularity.
constexpr long kStripBufferLines = 160;

// One call of the strip-wise worker.
struct StripCall {
    // The slot outlives the call and carries the crop window and both positions to the next one.
    // The rest of this struct is built anew per call, so a JPEG chunk is opened again from its top
    // even when the strip starts halfway down it.
    JPGCropSlot *slot = nullptr;
    long lDoCrop = 0;
    bool fixed = false;
    bool jpegIn = false, jpegOut = false;
    // lRequested bounds the content lines of the strip; 0 sets no bound. It does not count the
    // bottom fill that the last content strip takes along.
    long lRequested = 0, lQuality = 0, lDesSeq = 0;
    uchar **pDes = nullptr;
    const long *pPad = nullptr;
    // The canvas size as the caller passed it in. Run drops the canvas when one of the three is
    // not positive; canvasLine serves for that test alone, since the output step is worked out
    // from canvasW.
    long canvasW = 0, canvasH = 0, canvasLine = 0;

    JPGCropQuality q;
    JPGCropPixels inPx, outPx;
    long inLine = 0;
    JPGCropDecoder decoder;
    JPGCropLines lines;
    JPGCropJpegOut jpeg;
    u64 jpegSize = 0;
    long stripHeight = 0;
    long contentTop = 0;  // the strip's first line in its chunk
    // Set once the raw buffer comes from this worker, so that Abandon frees that buffer and leaves
    // one supplied by the caller alone.
    bool allocatedRaw = false;

    // Points lines at a chunk, after which line numbers count from the chunk's top and not from
    // the page's. inPx, inLine and q must be set before, as the decoder and its buffer are sized
    // from them.
    KVPair OpenChunk(const JPGImageChunk *chunk);
    KVPair FindContent();
    void Place();
    KVPair Run(long *pStatus);
    KVPair AllocateRaw(long *pStrip, long *pContent);
    JPGCropPlacement Placement(long content, long strip) const;
    KVPair EmitRaw(long content, long strip);
    KVPair EmitJpeg(long content, long strip);
    void Abandon();
};

KVPair StripCall::OpenChunk(const JPGImageChunk *chunk)
{
    if (!jpegIn) {
        // Raw lines are read in place without a copy, so the chunk's memory has to stay put until
        // the strip has been emitted.
        lines.UseRaw(chunk->pMemory, slot->nImageWidthStep, chunk->nHeight);
        return KVPair{};
    }
    KVLOG(3, "[Input Image]Initialize Jpeg decoder.\n");
    KVPair pair = decoder.Open(chunk->pMemory, static_cast<u64>(chunk->nImageSize), inPx.lSeq);
    if (pair.Failed()) return pair;
    // The stream must have the size the slot states: inLine comes from the slot's width, and the
    // chunk heights are added up to find where the next chunk starts on the page.
    if (decoder.lWidth != slot->nImageWidth || decoder.lHeight != chunk->nHeight) {
        KVLOG(1, "Error!!Jpeg failed: ImageId=%d, Out=%ld, Status=%ld\n", 0, KVMsg_BadValue, KVStatus_BadValue);
        return KVFail(KVMsg_BadValue, KVStatus_BadValue);
    }
    // With a granularity of 16 this is 2 * (16 + 160) = 352 lines.
    return lines.UseDecoder(&decoder, inLine, 2 * (q.lGranularity + kStripBufferLines));
}

// Reads the whole page once, chunk by chunk, to find the content window and store it in the slot.
// Output then starts again from the chunks, so JPEG chunks are decoded a second time for their
// strips.
KVPair StripCall::FindContent()
{
    JPGCropSlot &s = *slot;
    JPGCropContent found;
    KVPair pair = found.Start(s.nImageWidth, s.nImageHeight, s.nResolutionX, s.nResolutionY, true);
    long first = 0;
    // first is the page line at which the current chunk starts. It grows by the chunk's height, so
    // the histograms see page lines although the reads count from the chunk's top.
    for (JPGImageChunk *c = s.pFirst; c != nullptr && !pair.Failed(); first += c->nHeight, c = c->pNext) {
        if (c->pMemory == nullptr || c->nHeight < 1) {
            pair = jpgCropFailed(KVMsg_BadValue, KVStatus_BadValue);
            break;
        }
        // Reads are cut at the chunk's end; a JPEG chunk is decoded from its top.
        pair = OpenChunk(c);
        for (long y = 0; y < c->nHeight && !pair.Failed(); y += JPGCropPieceLines) {
            // A chunk of 300 lines is read as 128, 128 and 44.
            const long n = std::min(JPGCropPieceLines, c->nHeight - y);
            const uchar *data = lines.Get(y, n, &pair);
            if (data == nullptr) break;
            pair = found.Add(data, inPx.nBpp, inPx.lSeq, inLine, first + y, n);
        }
        // Closed here because the next turn opens the same decoder on another chunk.
        decoder.Close();
    }
    long left = 0, right = s.nImageWidth, top = 0, bottom = s.nImageHeight;
    if (!pair.Failed()) pair = found.Window(&left, &right, &top, &bottom);
    // The slot's window is written after this point, so a failed search leaves the full-page
    // window that Run has set.
    if (pair.Failed()) return pair;
    s.nDesTop = s.nDesLeft = 0;
    s.nSrcLeft = static_cast<int32_t>(left);
    s.nSrcRight = static_cast<int32_t>(right);
    s.nSrcTop = static_cast<int32_t>(top);
    s.nSrcBottom = static_cast<int32_t>(bottom);
    // The output starts out exactly as large as the window, with right and bottom exclusive. Place
    // changes this afterwards when there is a canvas.
    s.nDesRight = s.nDesWidth = static_cast<int32_t>(right - left);
    s.nDesBottom = s.nDesHeight = static_cast<int32_t>(bottom - top);
    s.nDesWidthStep = static_cast<int32_t>((right - left) * outPx.nBpp);
    return KVPair{};
}

// Fits the window to the canvas: centred across, but held to the top edge down the page. It relies
// on nDesTop and nDesLeft being 0 and must run once per page, because it narrows the source window
// in place.
void StripCall::Place()
{
    JPGCropSlot &s = *slot;
    const long windowW = s.nSrcRight - s.nSrcLeft, windowH = s.nSrcBottom - s.nSrcTop;
    if (canvasW < windowW) {
        // A canvas narrower than the window cuts both sides: window 100 to 1500 on a canvas of
        // 1000 moves left by (1400 - 1000) / 2 = 200 and becomes 300 to 1300.
        s.nSrcLeft += static_cast<int32_t>((windowW - canvasW) / 2);
        s.nSrcRight = static_cast<int32_t>(s.nSrcLeft + canvasW);
        s.nDesLeft = 0;
        s.nDesRight = static_cast<int32_t>(canvasW);
    } else {
        // A wider canvas pads both sides: a window of 600 on 1001 starts at 401 / 2 = 200 and ends
        // at 800, so the odd pixel goes to the right.
        s.nDesLeft = static_cast<int32_t>((canvasW - windowW) / 2);
        s.nDesRight = static_cast<int32_t>(s.nDesLeft + windowW);
    }
    s.nDesWidth = static_cast<int32_t>(canvasW);
    s.nDesWidthStep = static_cast<int32_t>(canvasW * outPx.nBpp);
    if (canvasH < windowH) {
        // A canvas shorter than the window loses lines at the bottom. When it is taller,
        // nDesBottom marks the end of the content and the lines from there to nDesHeight are pad.
        s.nSrcBottom = static_cast<int32_t>(s.nSrcTop + canvasH);
        s.nDesBottom = static_cast<int32_t>(canvasH);
    } else {
        s.nDesBottom = static_cast<int32_t>(windowH);
    }
    s.nDesHeight = static_cast<int32_t>(canvasH);
}

// The caller-visible raw strip, shortened while it would pass 32 MiB or
// cannot be had.
KVPair StripCall::AllocateRaw(long *pStrip, long *pContent)
{
    const size_t line = static_cast<size_t>(slot->nDesWidthStep);
    const long original = *pStrip;
    long h = original;
    for (;;) {
        // Sized with 16 spare lines; the lower bound of 1 on the line keeps the size from being
        // zero.
        const size_t size = (static_cast<size_t>(h) + 16) * std::max<size_t>(line, 1);
        // The size is tested first, so a strip over the limit is not even tried. With lines of
        // 7500 bytes, 10000 lines come down in eleven steps to 4368, where (4368 + 16) * 7500 =
        // 32880000 bytes fit.
        if (size <= kRawStripLimit && (*pDes = AllocateMemory(nullptr, size, 0)) != nullptr) break;
        // The next height is rounded down to 16 lines. It is this height that is held against the
        // floor, so 2400 lines, whose next step would be 1888, are allocated as they are.
        const long next = (h - kRawStripStep) / 16 * 16;
        if (next <= kRawStripFloor) {
            *pDes = jpgAllocateRetryExt(nullptr, size);
            if (*pDes == nullptr) {
                KVLOG(1, "Error!!Memory allocated failed, size=%u\n",
                      static_cast<unsigned>(std::min<size_t>(size, UINT_MAX)));
                return KVFail(KVMsg_LowMemory, KVStatus_LowMemory);
            }
            break;
        }
        h = next;
    }
    allocatedRaw = true;
    // Run advances the page by the shortened strip, so the lines left out here come with later
    // calls.
    if (h != original) {
        KVLOG(1,
              "Warning!! Change output image size. Because of memory allocated failed!! nDesStripHeight Org=%ld, "
              "Final=%ld\n",
              original, h);
        *pStrip = h;
        *pContent = std::min(*pContent, h);
    }
    return KVPair{};
}

JPGCropPlacement StripCall::Placement(long content, long strip) const
{
    const JPGCropSlot &s = *slot;
    JPGCropPlacement p;
    // Relative to the chunk, as lines is; the horizontal values are the same for the whole page.
    p.lContentTop = contentTop;
    p.lContentLines = content;
    p.lOutLines = strip;
    p.lSrcLeft = s.nSrcLeft;
    p.lShown = s.nSrcRight - s.nSrcLeft;
    p.lDesLeft = s.nDesLeft;
    p.lOutWidth = s.nDesWidth;
    p.lOutLine = s.nDesWidthStep;
    // A null pad tells the emitters that there is no canvas to fill.
    p.plPad = fixed ? pPad : nullptr;
    p.in = inPx;
    p.out = outPx;
    return p;
}

KVPair StripCall::EmitRaw(long content, long strip)
{
    KVLOG(3, "Save output image with RAW. Send output image...\n");
    // The strip is written from the start of *pDes, not at its place on the page, so the caller
    // must have used the previous strip before handing in the same buffer again.
    return jpgCropEmitRaw(*pDes, &lines, Placement(content, strip));
}

KVPair StripCall::EmitJpeg(long content, long strip)
{
    const JPGCropSlot &s = *slot;
    JPGCropJpegSpec spec;
    spec.lWidth = s.nDesWidth;
    // The stream is as tall as this strip and not as the page, since it has to be readable by
    // itself.
    spec.lHeight = strip;
    spec.lXRes = s.nResolutionX;
    spec.lYRes = s.nResolutionY;
    spec.lQuality = lQuality;
    spec.q = q;
    spec.pixels = outPx;
    KVPair pair = jpeg.Open(spec, pDes);
    if (pair.Failed()) return pair;
    return jpgCropEmitJpeg(&jpeg, &lines, Placement(content, strip), &jpegSize);
}

// Undoes the output of a failed call. It does not touch the slot; the caller of Run puts the image
// position back.
void StripCall::Abandon()
{
    jpeg.Abandon();
    jpegSize = 0;
    if (allocatedRaw && *pDes != nullptr) {
        FreeMemory(*pDes);
        *pDes = nullptr;
    }
}

// Works in a fixed order: pixel layouts, the page's geometry on the first call, the chunk and line
// range of this strip, then input and output. The positions move on after the strip has been
// emitted, so a failure does not skip lines.
KVPair StripCall::Run(long *pStatus)
{
    JPGCropSlot &s = *slot;
    q = jpgCropQuality(jpegOut ? 1 : 0, lQuality);
    const bool gray = s.nChannels == 1;
    // A JPEG chunk is decoded to gray or to RGB (sequence 1) whatever sequence the slot names; raw
    // lines keep the slot's own layout.
    const int inBpp = jpegIn ? (gray ? 1 : 3) : s.nChannels;
    const long inSeq = jpegIn ? (gray ? 0 : 1) : s.nChannelSeq;
    const long outSeq = gray ? 0 : lDesSeq;
    if (inSeq < 0 || inSeq > 5 || outSeq < 0 || outSeq > 5 || !jpgBitsAgreeWithChannelSeq(inBpp * 8L, inSeq) ||
        !jpgCropPixels(inBpp, inSeq, &inPx) || !jpgCropPixels(jpgCropBytesPerPixel(outSeq, 1), outSeq, &outPx))
        return KVFail(KVMsg_Unsupported, KVStatus_UnsupportedImage);
    inLine = jpegIn ? static_cast<long>(s.nImageWidth) * inBpp : s.nImageWidthStep;
    if (inLine < static_cast<long>(s.nImageWidth) * inBpp) return jpgCropFailed(KVMsg_BadValue, KVStatus_BadValue);
    // A page position below 1 means a new page. The window is then set to the full page here;
    // later calls take it from the slot. The image position is not reset, so the caller must start
    // it at the top as well.
    const bool firstCall = s.nNowPosOfPage < 1;
    if (firstCall) {
        s.nSrcTop = s.nSrcLeft = 0;
        s.nSrcRight = s.nDesRight = s.nDesWidth = s.nImageWidth;
        s.nSrcBottom = s.nDesBottom = s.nDesHeight = s.nImageHeight;
        s.nDesTop = s.nDesLeft = 0;
        s.nDesWidthStep = static_cast<int32_t>(s.nImageWidth * outPx.nBpp);
    }
    if (fixed && (canvasW <= 0 || canvasH <= 0 || canvasLine <= 0)) {
        KVLOG(1,
              "Warning!!Wrong arugments. Disable FixedSizeCrop mode. plDesWidth[0]=%ld, plDesHeight[0]=%ld, "
              "plDesBytesPerLine[0]=%ld\n",
              canvasW, canvasH, canvasLine);
        fixed = false;
    }
    // A canvas too large for the output: its bytes pass 32 bits, or a JPEG
    // canvas is wider than a JFIF line may be.
    if (fixed && (jpgCropCanvasTooLarge(canvasW, canvasH, outPx.nBpp) || (jpegOut && canvasW > JPGCropMaxJpegWidth)))
        return jpgCropUnsupported(KVMsg_Unsupported, KVStatus_UnsupportedBitsPerPixel);
    KVPair pair;
    if (firstCall && lDoCrop != 0) {
        // This must come before Place, which trims the window found here.
        pair = FindContent();
        if (pair.Failed()) return pair;
    }
    if (firstCall && fixed) Place();
    if (firstCall)
        KVLOG(3, "Get the output image range, T=%d, L=%d, R=%d, B=%d\n", s.nSrcTop, s.nSrcLeft, s.nSrcRight,
              s.nSrcBottom);
    // Without a canvas the page is done once the window's last line is out. With one, pad lines
    // may still be due, so that case goes on to the strip calculation.
    if (!fixed && s.nSrcBottom <= s.nNowPosOfImage) {
        s.nNowPosOfPage = s.nDesHeight;
        s.nNowPosOfImage = s.nImageHeight;
        *pStatus = KVStatus_Ok;
        return KVPair{};
    }
    KVLOG(3, "[Output Range]Calculate the image range.\n");
    if (s.nImageStripNum < 1) return jpgCropFailed(KVMsg_BadValue, KVStatus_BadValue);
    long chunkTop = 0;
    JPGImageChunk *chunk = jpgKVChunkAt(s, s.nNowPosOfImage, &chunkTop);
    bool fillOnly = false;
    if (chunk != nullptr) {
        KVLOG(5, "[Output Range]Jump to pJpgImage=%p\n", static_cast<void *>(chunk));
        while (chunk != nullptr && chunkTop + chunk->nHeight <= s.nSrcTop) {
            chunkTop += chunk->nHeight;
            s.nNowPosOfImage = static_cast<int32_t>(chunkTop);
            chunk = chunk->pNext;
            KVLOG(5, "[Output Range]nPosY=%ld\n", chunkTop);
        }
        if (chunk == nullptr) return jpgCropFailed(KVMsg_BadValue, KVStatus_BadValue);
        KVLOG(5, "[Output Range]Final nPosY=%ld\n", chunkTop);
    } else if (fixed && s.nNowPosOfImage >= s.nImageHeight) {
        // The image is used up but the canvas may not be, so the rest of the page is pad and needs
        // no chunk.
        fillOnly = true;
    } else {
        return jpgCropFailed(KVMsg_BadValue, KVStatus_BadValue);
    }
    // As many lines as the window has are already placed: with a window of 600 on a canvas of
    // 1000, page position 600 leaves 400 pad lines.
    if (s.nSrcBottom - s.nSrcTop <= s.nNowPosOfPage - s.nDesTop) fillOnly = true;
    long content = 0;
    long strip = s.nDesHeight - s.nNowPosOfPage;
    if (!fillOnly) {
        // The first line to take, counted from the chunk's top: with the chunk at 1000 and the
        // window's top at 1200 this is 200, which leaves 300 of its 500 lines.
        const long first = std::max<long>(s.nNowPosOfImage, s.nSrcTop) - chunkTop;
        long available = chunk->nHeight - first;
        if (lRequested > 0) available = std::min(available, lRequested);
        const long last = std::min(first + available, static_cast<long>(s.nSrcBottom) - chunkTop);
        content = last - first;
        if (s.nNowPosOfPage + content < s.nDesBottom) {
            strip = content;
        } else {
            // This strip reaches the end of the content, so it also takes the fill below. For a
            // window of 600, a canvas of 1000 and 400 lines requested, the first strip has 400
            // lines and the second 200 of content plus 400 of pad.
            content = s.nDesBottom - s.nNowPosOfPage;
            strip = s.nDesHeight - s.nNowPosOfPage;
        }
        contentTop = first;
    }
    KVLOG(3, "Processing range Y, nPosYNow=%d, nDesStripHeight=%ld\n", s.nNowPosOfImage, strip);
    if (strip <= 0) {
        s.nNowPosOfImage = s.nImageHeight;
        s.nNowPosOfPage = s.nDesHeight;
        *pStatus = KVStatus_Ok;
        return KVPair{};
    }
    // A strip of pad alone does not open any input.
    if (content > 0) {
        if (chunk->pMemory == nullptr) return jpgCropFailed(KVMsg_BadValue, KVStatus_BadValue);
        pair = OpenChunk(chunk);
        if (pair.Failed()) return pair;
        // Keeps the decoder from going far past the strip's last line. The limit is set again
        // below wherever content may have shrunk.
        lines.SetLimit(contentTop + content);
    }
    if (jpegOut) {
        KVLOG(3, "[Output Image]Initialize Jpeg encoder.\n");
        if (strip > JPGChunkMaxLines) {
            KVLOG(1,
                  "Warning!! Change output image size. Because the size is over the spec of JPEG!! nDesStripHeight "
                  "Org=%ld, Final=%d\n",
                  strip, JPGChunkMaxLines);
            strip = JPGChunkMaxLines;
            // Content that no longer fits is left for the next call; if just the fill was cut, the
            // next call goes on with pad lines.
            content = std::min(content, strip);
        }
        lines.SetLimit(contentTop + content);
        pair = EmitJpeg(content, strip);
    } else {
        KVLOG(3, "[Output Image]Initialize output buffer.\n");
        // A buffer already in *pDes is written to as it is, without a size check, so it must hold
        // the whole strip including any fill. That also applies to a buffer an earlier call
        // allocated and the caller left there.
        if (*pDes == nullptr) {
            pair = AllocateRaw(&strip, &content);
            if (pair.Failed()) return pair;
            lines.SetLimit(contentTop + content);
        }
        pair = EmitRaw(content, strip);
    }
    if (pair.Failed()) return pair;
    // The larger of the two is where this strip's content began: at 1000 in a window from 1200,
    // 300 lines lead to 1500.
    s.nNowPosOfImage = static_cast<int32_t>(std::max<long>(s.nNowPosOfImage, s.nSrcTop) + content);
    s.nNowPosOfPage = static_cast<int32_t>(s.nNowPosOfPage + strip);
    stripHeight = strip;
    if (s.nNowPosOfPage < s.nDesHeight) {
        *pStatus = KVStatus_MoreStrips;
    } else {
        *pStatus = KVStatus_Ok;
        // With both positions at their ends, a further call finds nothing left and returns
        // KVStatus_Ok with a strip height of 0.
        s.nNowPosOfImage = s.nImageHeight;
        s.nNowPosOfPage = s.nDesHeight;
    }
    KVLOG(3, "Send output image finished...\n");
    return KVPair{};
}

}  // namespace

KVMsg JPGKQJpegCropStrip(long lNumThreads, long lDoCrop, long lDoFixedSizeCrop, long lDoInputJpeg,
                         JPGCropSlot *pJPGCrop, long lDoOutputJpeg, long lDesStripHeight, long lQuality, uchar **pDes,
                         u64 *pulJpegSizeDes, long lDesRGBChannelSeq, const long *plDesImagePadVal,
                         long *plDesStripHeight, long *plDesWidth, long *plDesHeight, long *plDesBytesPerLine,
                         long *pStatus)
{
    KVLOG(3, "In: lNumThreads=%ld, lDoCrop=%ld, lDoFixedSizeCrop=%ld, lDoInputJpeg=%ld\n", lNumThreads, lDoCrop,
          lDoFixedSizeCrop, lDoInputJpeg);
    KVLOG(3, "In: lDoOutputJpeg=%ld, lDesStripHeight=%ld, lQuality=%ld, lDesRGBChannelSeq=%ld\n", lDoOutputJpeg,
          lDesStripHeight, lQuality, lDesRGBChannelSeq);
    if (pJPGCrop != nullptr) {
        const JPGCropSlot &s = *pJPGCrop;
        KVLOG(3, "In: pJPGCrop->pFirst=%p, pJPGCrop->nImageStripNum=%d, pJPGCrop->nChannels=%d, pJPGCrop->nDepth=%d\n",
              static_cast<void *>(s.pFirst), s.nImageStripNum, s.nChannels, s.nDepth);
        KVLOG(3,
              "In: pJPGCrop->nChannelSeq=%d, pJPGCrop->nImageWidth=%d, pJPGCrop->nImageHeight=%d, "
              "pJPGCrop->nImageWidthStep=%d\n",
              s.nChannelSeq, s.nImageWidth, s.nImageHeight, s.nImageWidthStep);
        KVLOG(3,
              "In: pJPGCrop->nResolutionX=%d, pJPGCrop->nResolutionY=%d, pJPGCrop->nNowPosOfImage=%d, "
              "pJPGCrop->nNowPosOfPage=%d\n",
              s.nResolutionX, s.nResolutionY, s.nNowPosOfImage, s.nNowPosOfPage);
    }
    KVPair pair;
    long status = KVStatus_Ok;
    StripCall call;
    // Bits per pixel of raw input; 0 stands in for a null slot, which the first check below
    // refuses.
    const long bits = pJPGCrop != nullptr ? static_cast<long>(pJPGCrop->nDepth) * pJPGCrop->nChannels : 0;
    if (pJPGCrop == nullptr || pStatus == nullptr) {
        pair = jpgCropFailed(KVMsg_BadValue, KVStatus_BadPointer);
    } else if (lNumThreads < 1) {
        pair = jpgCropFailed(KVMsg_BadValue, KVStatus_BadValue);
    } else if (pDes == nullptr || pJPGCrop->pFirst == nullptr || plDesWidth == nullptr || plDesStripHeight == nullptr ||
               plDesHeight == nullptr || (lDoFixedSizeCrop != 0 && plDesImagePadVal == nullptr) ||
               pJPGCrop->pFirst->pMemory == nullptr) {
        pair = jpgCropFailed(KVMsg_BadValue, KVStatus_BadPointer);
    } else if (lDoInputJpeg == 0 && bits != 8 && bits != 24 && bits != 32) {
        pair = jpgCropUnsupported(KVMsg_Unsupported, KVStatus_UnsupportedBitsPerPixel);
    } else if (pJPGCrop->nImageHeight < 1 || pJPGCrop->nImageWidth < 1 ||
               (lDoInputJpeg == 0 && pJPGCrop->nImageWidthStep < bits * pJPGCrop->nImageWidth / 8) ||
               (lDoInputJpeg != 0 && pJPGCrop->nChannels != 1 && pJPGCrop->nChannels != 3)) {
        // For raw input the step must hold a full line: 100 pixels of 24 bits need at least 300
        // bytes. JPEG input is judged by its channels instead, as its lines are decoded into a
        // buffer of their own.
        pair = jpgCropFailed(KVMsg_BadValue, KVStatus_BadValue);
    } else if (lDoOutputJpeg != 0 && pulJpegSizeDes == nullptr) {
        pair = jpgCropFailed(KVMsg_BadValue, KVStatus_BadPointer);
    } else if (lDoOutputJpeg != 0 && ((lQuality >> 4) & 0x07) > 3) {
        // Bits 4 to 6 of the quality byte may hold 0 to 3: 0x30 passes and 0x40 is refused.
        pair = jpgCropFailed(KVMsg_BadValue, KVStatus_BadValue);
    } else if (lDoOutputJpeg == 0 && plDesBytesPerLine == nullptr) {
        pair = jpgCropFailed(KVMsg_BadValue, KVStatus_BadPointer);
    } else {
        const int32_t entryPos = pJPGCrop->nNowPosOfImage;
        call.slot = pJPGCrop;
        call.lDoCrop = lDoCrop;
        call.fixed = lDoFixedSizeCrop != 0;
        call.jpegIn = lDoInputJpeg != 0;
        call.jpegOut = lDoOutputJpeg != 0;
        // For JPEG a height outside 1 to 65520 becomes 65520. For raw output a negative height
        // becomes 0, which Run takes as no bound, and larger ones are cut to 65520.
        call.lRequested = lDoOutputJpeg != 0
                              ? ((lDesStripHeight >= 1 && lDesStripHeight <= JPGCropMaxJpegLines) ? lDesStripHeight
                                                                                                  : JPGCropMaxJpegLines)
                              : std::clamp(lDesStripHeight, 0L, JPGCropMaxJpegLines);
        call.lQuality = lQuality;
        call.lDesSeq = lDesRGBChannelSeq;
        call.pDes = pDes;
        call.pPad = plDesImagePadVal;
        call.canvasW = *plDesWidth;
        call.canvasH = *plDesHeight;
        // A null pointer, possible here with JPEG output, gives 0, and Run then works without a
        // canvas.
        call.canvasLine = plDesBytesPerLine != nullptr ? *plDesBytesPerLine : 0;
        pair = call.Run(&status);
        call.decoder.Close();
        if (pair.Failed()) {
            call.Abandon();
            // Run may have moved this past skipped chunks before failing. The page position needs
            // no such care, as Run changes it on success alone, so the call can be repeated.
            pJPGCrop->nNowPosOfImage = entryPos;
        } else {
            // Carries KVStatus_MoreStrips or KVStatus_Ok out beside the success message; the
            // caller goes on calling while it is the former.
            pair.status = status;
        }
    }
    // True once the arguments were accepted. Width, height and step are then reported from the
    // slot even if Run failed, while strip height and JPEG size become 0; with refused arguments
    // the caller's width and height stay as they were.
    const bool described = call.slot != nullptr;
    if (plDesStripHeight != nullptr) *plDesStripHeight = pair.Failed() ? 0 : call.stripHeight;
    if (plDesWidth != nullptr && described) *plDesWidth = call.slot->nDesWidth;
    if (plDesHeight != nullptr && described) *plDesHeight = call.slot->nDesHeight;
    if (lDoOutputJpeg != 0) {
        if (pulJpegSizeDes != nullptr) *pulJpegSizeDes = pair.Failed() ? 0 : call.jpegSize;
        if (plDesBytesPerLine != nullptr) *plDesBytesPerLine = 0;
    } else {
        if (pulJpegSizeDes != nullptr) *pulJpegSizeDes = 0;
        if (plDesBytesPerLine != nullptr && described) *plDesBytesPerLine = call.slot->nDesWidthStep;
    }
    KVLOG(3, "Out: plDesStripHeight[0]=%ld\n", plDesStripHeight != nullptr ? *plDesStripHeight : 0L);
    KVLOG(3, "Out: *pStatus=%ld\n", pair.status);
    KVLOG(3, "MSGOut: %ld\n", pair.message);
    KVSetStatus(pStatus, pair.status);
    return pair.message;
}
