// Decoding through libjpeg-turbo: a decompressor per id over a private copy
// of the stream, read a strip at a time into the caller's lines.
#include <algorithm>
#include <cstring>

#include "imagelib/base/KVDebugLog.h"
#include "imagelib/base/KVMemory.h"
#include "imagelib/base/KVResult.h"
#include "imagelib/bridge/JPGLibJPEG.h"
#include "imagelib/bridge/JPGLibJPEGOps.h"
#include "imagelib/codec/JPGCommon.h"

namespace {

// Room behind the private copy of the stream, zero-filled.
constexpr size_t kInputSlack = 0x400000;

// Outputs are optional here: a null pointer means that the caller does not want the value.
void Put(long *p, long value)
{
    if (p != nullptr) *p = value;
}

// Whether the frame the header claims is one the stream can hold, judged
// before libjpeg-turbo is let to make lines of its size: a Huffman-coded
// frame by the bytes left behind the first scan header (every block costs a
// bit), an arithmetic-coded one by a fixed limit.
bool FrameFitsItsData(const jpeg_decompress_struct &cinfo)
{
    const long width = static_cast<long>(cinfo.image_width), height = static_cast<long>(cinfo.image_height);
    if (cinfo.arith_code) {
        if (static_cast<u64>(width) * static_cast<u64>(height) <= JPGArithmeticPixelLimit) return true;
        KVLOG(1, "Error!!Wrong jpeg format: arithmetic-coded %ldx%ld pixels.\n", width, height);
        return false;
    }
    const int components = cinfo.num_components;
    // The arrays below hold four entries, so other counts must leave here; StartDecompressor
    // refuses them right after.
    if (components < 1 || components > 4) return true;  // refused as unsupported after this
    u8 h[4], v[4];
    for (int c = 0; c < components; ++c) {
        h[c] = static_cast<u8>(std::clamp(cinfo.comp_info[c].h_samp_factor, 1, 4));
        v[c] = static_cast<u8>(std::clamp(cinfo.comp_info[c].v_samp_factor, 1, 4));
    }
    // After the header is read, the source stands behind the first scan header, so this counts
    // entropy data and any later segments. The zero-filled room behind the copy is not included,
    // because the source was opened with the length of the stream alone.
    const u64 left = cinfo.src != nullptr ? cinfo.src->bytes_in_buffer : 0;
    if (jpgFrameFitsEntropyData(width, height, components, h, v, left)) return true;
    KVLOG(1, "Error!!Wrong jpeg format: %ldx%ld pixels in %llu bytes.\n", width, height,
          static_cast<unsigned long long>(left));
    return false;
}

// Reads the header and starts the decompressor of a slot whose private copy
// is in place; false with the pair set.
bool StartDecompressor(int id, JPGLibJPEGSlot &slot, KVPair *r)
{
    jpeg_decompress_struct &cinfo = slot.ljJDS;
    // The error manager goes in before the create call, which keeps this pointer while clearing
    // the record and already reports its own errors through it.
    cinfo.err = jpgLibJPEGSetErrorManager(slot.ljJDSErr, id);
    int header = 0;
    bool ok = jpgLibJPEGGuarded(slot.ljJDSErr, [&] {
        gLibJPEG.LibJPEG_jpeg_CreateDecompress(&cinfo, JPEG_LIB_VERSION, sizeof cinfo);
        gLibJPEG.LibJPEG_jpeg_mem_src(&cinfo, slot.pbyljBuffer, slot.ulljBufferSize);
        header = gLibJPEG.LibJPEG_jpeg_read_header(&cinfo, TRUE);
    });
    // A false guard means that libjpeg-turbo ended the step with an error; the pending result then
    // supplies both the message and the status. A plain return value that signals failure is
    // handled apart, below.
    if (!ok) {
        r->message = jpgLibJPEGPendingResult(id, false, &r->status);
        return false;
    }
    if (header != JPEG_HEADER_OK) {
        KVLOG(1, "Error!!Wrong jpeg format.\n");
        *r = {KVMsg_WrongSequence, KVStatus_BadValue};
        return false;
    }
    if (!FrameFitsItsData(cinfo)) {
        *r = {KVMsg_WrongSequence, KVStatus_BadValue};
        return false;
    }
    // Gray stays gray; three or four components come out as RGB.
    if (cinfo.num_components == 1) {
        // The output colour space has to be chosen between reading the header and starting,
        // because the start call sets up the colour conversion from it.
        cinfo.out_color_space = JCS_GRAYSCALE;
    } else if (cinfo.num_components == 3 || cinfo.num_components == 4) {
        cinfo.out_color_space = JCS_RGB;
    }
    // Two components, or more than four, reach this test with the colour space untouched and are
    // refused. Samples must have 8 bits, since ReadLines handles rows as single bytes per sample.
    if ((cinfo.num_components != 1 && cinfo.num_components != 3 && cinfo.num_components != 4) ||
        cinfo.data_precision != 8) {
        KVLOG(1, "Error!!Unsupported jpeg format.\n");
        *r = {KVMsg_Unsupported, KVStatus_UnsupportedImage};
        return false;
    }
    boolean started = FALSE;
    ok = jpgLibJPEGGuarded(slot.ljJDSErr, [&] { started = gLibJPEG.LibJPEG_jpeg_start_decompress(&cinfo); });
    if (!ok) {
        r->message = jpgLibJPEGPendingResult(id, false, &r->status);
        return false;
    }
    // The start call returns FALSE without raising an error when the source runs out of data, so
    // it needs a check of its own.
    if (!started) {
        KVLOG(1, "Error!!Wrong jpeg format.\n");
        *r = {KVMsg_WrongSequence, KVStatus_BadValue};
        return false;
    }
    if (cinfo.output_width == 0 || cinfo.output_height == 0) {
        KVLOG(1, "Error!!Wrong jpeg image size.\n");
        *r = {KVMsg_BadValue, KVStatus_BadValue};
        return false;
    }
    return true;
}

void ReportFacts(const jpeg_decompress_struct &cinfo, long lChannelSeq, long *plBitsPerPixel, long *plWidth,
                 long *plHeight, long *plResolutionX, long *plResolutionY)
{
    // The depth follows the channel sequence that will be delivered, which can differ from the one
    // the caller asked for, while width and height come from the started decompressor.
    Put(plBitsPerPixel, 8L * jpgChannelSeqBytesPerPixel(lChannelSeq));
    Put(plWidth, static_cast<long>(cinfo.output_width));
    Put(plHeight, static_cast<long>(cinfo.output_height));
    // The resolution is written only when both pointers are given. With a density unit other than
    // 1 or 2 the stream states no absolute resolution, and the caller's values stay as they were.
    // Dots per centimetre are converted and rounded: 118 gives 118 * 2.54 + 0.5 = 300.22, reported
    // as 300.
    if (plResolutionX == nullptr || plResolutionY == nullptr) return;
    if (cinfo.density_unit == 1) {
        *plResolutionX = cinfo.X_density;
        *plResolutionY = cinfo.Y_density;
    } else if (cinfo.density_unit == 2) {  // dots per centimetre
        *plResolutionX = static_cast<long>(cinfo.X_density * 2.54 + 0.5);
        *plResolutionY = static_cast<long>(cinfo.Y_density * 2.54 + 0.5);
    }
}

void DecoderInitialize(uchar *pbyId, const uchar *pbyJFIF, u64 ulJFIFSize, long lChannelSeq, long *plBitsPerPixel,
                       long *plWidth, long *plHeight, long *plResolutionX, long *plResolutionY, KVPair *r)
{
    if (!jpgLibJPEGLoadedCheck(pbyId, r)) return;
    if (ulJFIFSize == 0 || pbyJFIF == nullptr || lChannelSeq < 0 || lChannelSeq > 5) {
        if (lChannelSeq < 0 || lChannelSeq > 5)
            KVLOG(1, "Error!!Bad value: lChannelSeq=%ld\n", lChannelSeq);
        else
            KVLOG(1, "Error!!Bad value: pbyJFIF=%p, ulJFIFSize=%llu\n", static_cast<const void *>(pbyJFIF),
                  static_cast<unsigned long long>(ulJFIFSize));
        *r = {KVMsg_BadValue, KVStatus_BadValue};
        jpgLibJPEGDropId(pbyId, JPGCoderDecompressor);
        return;
    }
    // The id is read only after both the check and the taking have succeeded; until then *pbyId
    // may not name a slot of this call.
    if (jpgLibJPEGCheckOpenId(pbyId, r) != JPGIdCheck::Pass) return;
    if (!jpgLibJPEGTakeId(pbyId, r)) return;
    const int id = *pbyId;
    JPGLibJPEGSlot &slot = jpgLibJPEGSlotOf(id);
    // The slot may still hold a buffer from earlier use. It is freed and every field is set afresh
    // before the first step that can fail, so that a release on failure never works on stale
    // values.
    FreeMemoryInternal(slot.pbyljBuffer);
    slot.pbyljBuffer = nullptr;
    slot.nljCoderType = JPGCoderDecompressor;
    slot.lljImagePosY = 0;
    slot.ulljBufferSize = 0;
    slot.lljChannelSeq = 0;
    slot.strljLastErrorMsg[0] = '\0';

    size_t size = 0;
    // The sum is checked first: if the stream size plus the room behind it overflows, nothing is
    // allocated and the buffer stays null. Both cases end as low memory.
    if (!KVAddSize(ulJFIFSize, kInputSlack, &size) ||
        (slot.pbyljBuffer = AllocateMemoryInternal(nullptr, size, KVMemZeroFill)) == nullptr) {
        KVLOG(1, "Error!!MSGOut: %ld, Allocate size: %zu\n", KVMsg_LowMemory, size);
        return jpgLibJPEGFail(pbyId, r, KVMsg_LowMemory, KVStatus_LowMemory);
    }
    std::memcpy(slot.pbyljBuffer, pbyJFIF, ulJFIFSize);
    // Only the true length is recorded, so libjpeg-turbo is told of the caller's bytes and not of
    // the room behind them. The copy has to live as long as the decompressor, which reads from it
    // during every later strip.
    slot.ulljBufferSize = static_cast<unsigned long>(ulJFIFSize);
    // StartDecompressor has already filled in the pair, so only the id is left to release.
    if (!StartDecompressor(id, slot, r)) return jpgLibJPEGReleaseId(pbyId);

    const jpeg_decompress_struct &cinfo = slot.ljJDS;
    // Code 0 on a colour image delivers RGB; any code on a gray image gray.
    long seq = lChannelSeq;
    if (cinfo.output_components == 1)
        seq = 0;
    else if (seq == 0)
        seq = 1;
    // The adjusted code is kept in the slot because every later strip is laid out by it. For
    // example, a caller asking for code 3 on a gray image gets 0 stored here, and the depth
    // reported below is that of code 0.
    slot.lljChannelSeq = seq;
    ReportFacts(cinfo, seq, plBitsPerPixel, plWidth, plHeight, plResolutionX, plResolutionY);
}

// Reads lines from the slot's position into the caller's buffer; false with
// the pair set when libjpeg-turbo ended the step. bShort: a read delivered
// no line.
bool ReadLines(int id, JPGLibJPEGSlot &slot, uchar *pOut, long lLines, size_t ulBytesPerLine, uchar *pLine,
               bool *pbShort, KVPair *r)
{
    jpeg_decompress_struct &cinfo = slot.ljJDS;
    const long first = slot.lljImagePosY;
    const long height = static_cast<long>(cinfo.output_height);
    const JPGChannelOffsets o = jpgChannelOffsets(slot.lljChannelSeq);
    const size_t width = cinfo.output_width;
    bool ok = jpgLibJPEGGuarded(slot.ljJDSErr, [&] {
        while (slot.lljImagePosY - first < lLines && slot.lljImagePosY < height) {
            uchar *dst = pOut + static_cast<size_t>(slot.lljImagePosY - first) * ulBytesPerLine;
            // Without a line buffer libjpeg-turbo writes straight into the caller's line; with
            // one, it writes RGB triples there, and the loop below spreads them into the caller's
            // channel order.
            JSAMPROW row = pLine != nullptr ? pLine : dst;
            if (gLibJPEG.LibJPEG_jpeg_read_scanlines(&cinfo, &row, 1) != 1) {
                *pbShort = true;
                return;
            }
            if (pLine != nullptr) {
                for (size_t x = 0; x < width; ++x) {
                    uchar *p = dst + x * o.nBytes;
                    // The zero goes in first, so that a colour whose offset equals o.x would
                    // overwrite it and not be lost.
                    p[o.x] = 0;
                    p[o.r] = pLine[3 * x];
                    p[o.g] = pLine[3 * x + 1];
                    p[o.b] = pLine[3 * x + 2];
                }
            }
            // The position moves only once a line is complete in the caller's buffer. It lives in
            // the slot, so the next strip carries on from here.
            ++slot.lljImagePosY;
        }
    });
    if (!ok) r->message = jpgLibJPEGPendingResult(id, false, &r->status);
    return ok;
}

void DecoderReadStrip(uchar *pbyId, uchar **pbyBuffer, long lLinesNum, long lBytesPerLine, KVPair *r)
{
    if (!jpgLibJPEGLoadedCheck(pbyId, r)) return;
    if (lBytesPerLine <= 0 || pbyBuffer == nullptr) {
        KVLOG(1, "Error!!Bad value: pbyBuffer=%p, lLinesNum=%ld, lBytesPerLine=%ld\n", static_cast<void *>(pbyBuffer),
              lLinesNum, lBytesPerLine);
        *r = {KVMsg_BadValue, KVStatus_BadValue};
        // The arguments are checked before the id, so the id is dropped here without having been
        // verified as a running decompressor.
        return jpgLibJPEGDropId(pbyId, JPGCoderDecompressor);
    }
    if (jpgLibJPEGCheckHeldId(pbyId, JPGCoderDecompressor, false, r) != JPGIdCheck::Pass) return;
    const int id = *pbyId;
    JPGLibJPEGSlot &slot = jpgLibJPEGSlotOf(id);
    const jpeg_decompress_struct &cinfo = slot.ljJDS;
    const long height = static_cast<long>(cinfo.output_height);
    const long left = std::max(0L, height - slot.lljImagePosY);
    // Zero or a negative count means the whole image only while no line has been read; later it
    // means no lines. Larger requests are cut to what is left: with a height of 100 and the
    // position at 90, asking for 16 gives 10.
    const long lines = (lLinesNum > 0 || slot.lljImagePosY > 0) ? std::clamp(lLinesNum, 0L, left) : height;
    const long seq = slot.lljChannelSeq;
    if (seq > 5) {
        KVLOG(1, "Error!!Unsupported image: lljChannelSeq[byId]=%ld\n", seq);
        return jpgLibJPEGFail(pbyId, r, KVMsg_Unsupported, KVStatus_UnsupportedImage);
    }
    if (cinfo.output_components == 1 && seq != 0) {
        KVLOG(1, "Error!!Unsupported image: lBitsPerPixel=%ld\n", 8L * jpgChannelSeqBytesPerPixel(seq));
        return jpgLibJPEGFail(pbyId, r, KVMsg_Unsupported, KVStatus_UnsupportedImage);
    }
    const long bytesPerPixel = seq == 0 ? cinfo.output_components : jpgChannelSeqBytesPerPixel(seq);
    // Each line is written at full width, so a shorter stride would let lines overlap and the last
    // one run past the buffer. At 3 bytes per pixel and a width of 100, a stride of 299 is
    // refused.
    if (lBytesPerLine < bytesPerPixel * static_cast<long>(cinfo.output_width)) {
        KVLOG(1, "Error!!Bad value: lBytesPerLine=%ld\n", lBytesPerLine);
        return jpgLibJPEGFail(pbyId, r, KVMsg_BadValue, KVStatus_BadValue);
    }
    uchar *allocated = nullptr;
    if (*pbyBuffer == nullptr) {
        // The buffer is sized by the lines that will really be read, not by the count asked for,
        // and the product is checked for overflow. On success it belongs to the caller.
        size_t size = 0;
        if (!KVMulSize(static_cast<size_t>(lines), static_cast<size_t>(lBytesPerLine), &size) ||
            (allocated = AllocateMemory(nullptr, size, 0)) == nullptr) {
            KVLOG(1, "Error!!MSGOut: %ld, Allocate size: %zu\n", KVMsg_LowMemory, size);
            return jpgLibJPEGFail(pbyId, r, KVMsg_LowMemory, KVStatus_LowMemory);
        }
        *pbyBuffer = allocated;
    }
    // The line buffer may still be null after a successful call; ReadLines then decodes directly
    // into the caller's lines.
    uchar *line = nullptr;
    bool isShort = false;
    if (jpgLibJPEGLineBuffer(seq, static_cast<size_t>(cinfo.output_components) * cinfo.output_width, &line, r)) {
        KVLOG(6, "DecoderReadStrip: Id=%d\n", id);
        // A short read is a warning only: the message stays ok, the status tells of it, and the id
        // stays open with the lines read so far in the buffer.
        if (ReadLines(id, slot, *pbyBuffer, lines, static_cast<size_t>(lBytesPerLine), line, &isShort, r) && isShort) {
            KVLOG(1, "Warning!!Wrong jpeg length.\n");
            *r = {KVMsg_Ok, KVStatus_BadValue};
        }
    }
    FreeMemoryInternal(line);
    if (r->message == KVMsg_Ok) return;
    // A buffer made for this call goes with the failure.
    if (allocated != nullptr) {
        // The caller's pointer goes back to null with the freed buffer, so that it does not
        // dangle. A buffer that the caller brought is left alone.
        FreeMemory(allocated);
        *pbyBuffer = nullptr;
    }
    jpgLibJPEGReleaseId(pbyId);
}

void DecoderFinish(uchar *pbyId, KVPair *r)
{
    if (!jpgLibJPEGLoadedCheck(pbyId, r)) return;
    if (jpgLibJPEGCheckHeldId(pbyId, JPGCoderDecompressor, true, r) != JPGIdCheck::Pass) return;
    const int id = *pbyId;
    JPGLibJPEGSlot &slot = jpgLibJPEGSlotOf(id);
    KVLOG(6, "Finish decompression: Id=%d\n", id);
    boolean finished = TRUE;
    // Finishing before every line has been read makes libjpeg-turbo raise an error, so an early
    // finish takes the first branch. FALSE, in contrast, means that it ran out of input on the way
    // to the end of the stream.
    if (!jpgLibJPEGGuarded(slot.ljJDSErr, [&] { finished = gLibJPEG.LibJPEG_jpeg_finish_decompress(&slot.ljJDS); })) {
        r->message = jpgLibJPEGPendingResult(id, true, &r->status);
    } else if (!finished) {
        KVLOG(1, "Error!!Finish decompression failed: Id=%d\n", id);
        *r = {KVMsg_Failed, KVStatus_IllegalId};
    }
    KVPair destroyed;
    // The destroy call runs whatever the finish gave, under a guard of its own, so that a failed
    // finish does not keep the decompressor's memory.
    if (!jpgLibJPEGGuarded(slot.ljJDSErr, [&] { gLibJPEG.LibJPEG_jpeg_destroy_decompress(&slot.ljJDS); }))
        destroyed.message = jpgLibJPEGPendingResult(id, true, &destroyed.status);
    // The first failure wins: the result of the destroy call counts only when the finish gave an
    // ok message, and a clean destroy does not wipe out a warning from the finish.
    if (r->message == KVMsg_Ok && (destroyed.message != KVMsg_Ok || destroyed.status != KVStatus_Ok)) *r = destroyed;
    // The decompressor is gone by now, so the slot is marked free before it is reset and its id
    // released; otherwise its type would still name an object to be destroyed.
    slot.nljCoderType = JPGCoderFree;
    jpgLibJPEGResetSlot(id, true);
    jpgLibJPEGReleaseId(pbyId);
}

}  // namespace

KVMsg jpgLibJPEGDecoderInitialize(uchar *pbyId, const uchar *pbyJFIF, u64 ulJFIFSize, long lChannelSeq,
                                  long *plBitsPerPixel, long *plWidth, long *plHeight, long *plResolutionX,
                                  long *plResolutionY, long *pStatus)
{
    KVLOG(2, "In: pbyId=%p, pbyJFIF=%p, ulJFIFSize=%llu, lChannelSeq=%ld\n", static_cast<void *>(pbyId),
          static_cast<const void *>(pbyJFIF), static_cast<unsigned long long>(ulJFIFSize), lChannelSeq);
    // The inner function writes the pair only when it has something to report, so a call without
    // trouble returns the pair's initial values.
    KVPair r;
    DecoderInitialize(pbyId, pbyJFIF, ulJFIFSize, lChannelSeq, plBitsPerPixel, plWidth, plHeight, plResolutionX,
                      plResolutionY, &r);
    return jpgLibJPEGOut(r, pStatus);
}

KVMsg jpgLibJPEGDecoderReadStrip(uchar *pbyId, uchar **pbyBuffer, long lLinesNum, long lBytesPerLine, long *pStatus)
{
    KVLOG(2, "In: pbyId=%p, pbyBuffer=%p, lLinesNum=%ld, lBytesPerLine=%ld\n", static_cast<void *>(pbyId),
          static_cast<void *>(pbyBuffer), lLinesNum, lBytesPerLine);
    KVPair r;
    DecoderReadStrip(pbyId, pbyBuffer, lLinesNum, lBytesPerLine, &r);
    return jpgLibJPEGOut(r, pStatus);
}

KVMsg jpgLibJPEGDecoderFinish(uchar *pbyId, long *pStatus)
{
    KVLOG(2, "In: pbyId=%p\n", static_cast<void *>(pbyId));
    KVPair r;
    DecoderFinish(pbyId, &r);
    return jpgLibJPEGOut(r, pStatus);
}
