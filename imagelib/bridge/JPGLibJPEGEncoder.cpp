// Encoding through libjpeg-turbo: a compressor per id writing into an output
// buffer of the slot, which the bridge grows itself while libjpeg-turbo
// writes, so every buffer of a slot is the bridge's own and freed on every
// path.
#include <algorithm>
#include <cstring>

#include "imagelib/base/KVDebugLog.h"
#include "imagelib/base/KVMemory.h"
#include "imagelib/base/KVResult.h"
#include "imagelib/bridge/JPGLibJPEG.h"
#include "imagelib/bridge/JPGLibJPEGOps.h"

namespace {

// The first output buffer is 35 percent of the raw image, but at least this size. An image of 1000
// x 1000 at 24 bits has 3000000 raw bytes, whose share of 1050000 is raised to 4000000. The
// estimate may be too low, as GrowOutput enlarges the buffer on demand.
constexpr size_t kMinOutputBuffer = 4000000;
constexpr double kOutputShareOfRaw = 0.35;
// Room behind a stream copied out for the caller.
constexpr size_t kOutputSlack = 0x400000;
// The frame header stores each side in 16 bits.
constexpr long kMaxSide = 65535;

// libjpeg-turbo hands its callbacks only the compressor record. The err pointer set at
// initialisation points into the bridge's larger error manager, so casting it back gives the id
// and with it the slot. The cast needs the library's error record to be the first member there.
JPGLibJPEGSlot &SlotOfCompressor(j_compress_ptr cinfo)
{
    return jpgLibJPEGSlotOf(reinterpret_cast<JPGLibJPEGErrorManager *>(cinfo->err)->nId);
}

// Destination callbacks: the slot's buffer doubles when libjpeg-turbo fills
// it; the stream length is taken when it ends.
boolean GrowOutput(j_compress_ptr cinfo)
{
    JPGLibJPEGSlot &slot = SlotOfCompressor(cinfo);
    // libjpeg-turbo calls this when the buffer is completely full, and its free count is not to be
    // relied on then, so the bytes used equal the whole capacity.
    const size_t used = slot.ulljBufferCapacity;
    size_t capacity = 0;
    uchar *grown = nullptr;
    // The old block is passed along to be enlarged, and its contents must survive, since writing
    // resumes behind them. From 4000000 bytes it grows to 8000000, with the next byte at offset
    // 4000000 and 4000000 free.
    if (KVMulSize(used, 2, &capacity)) grown = AllocateMemoryInternal(slot.pbyljBuffer, capacity, 0);
    if (grown == nullptr) {
        // By libjpeg's contract error_exit does not return, so the null pointer is never stored.
        // The slot still owns the old block, which goes when the id is released.
        cinfo->err->msg_code = JERR_OUT_OF_MEMORY;
        (*cinfo->err->error_exit)(reinterpret_cast<j_common_ptr>(cinfo));
    }
    slot.pbyljBuffer = grown;
    slot.ulljBufferCapacity = capacity;
    cinfo->dest->next_output_byte = grown + used;
    cinfo->dest->free_in_buffer = capacity - used;
    // TRUE tells libjpeg-turbo that the output was taken; FALSE would suspend the compressor.
    return TRUE;
}

void EndOutput(j_compress_ptr cinfo)
{
    JPGLibJPEGSlot &slot = SlotOfCompressor(cinfo);
    // Until now this field held the starting capacity; from here on it is the length of the
    // stream. With 8000000 bytes of capacity and 5500000 free, the stream has 2500000.
    slot.ulljBufferSize = static_cast<unsigned long>(slot.ulljBufferCapacity - cinfo->dest->free_in_buffer);
}

void EncoderInitialize(uchar *pbyId, long lQuality, long lChannelSeq, long lBitsPerPixel, long lWidth, long lHeight,
                       long lResolutionX, long lResolutionY, KVPair *r)
{
    const long sampling = jpgQualitySampling(lQuality);
    const long quality = jpgQualityForEncoder(lQuality);
    if (!jpgLibJPEGLoadedCheck(pbyId, r)) return;
    // Used for failures found before an id is taken: it sets the pair and drops whatever id the
    // caller passed in.
    auto refuse = [&](KVMsg message, KVStatus status) {
        *r = {message, status};
        jpgLibJPEGDropId(pbyId, JPGCoderCompressor);
    };
    if (lChannelSeq < 0 || lChannelSeq > 5) {
        KVLOG(1, "Error!!Bad value: lChannelSeq=%ld\n", lChannelSeq);
        return refuse(KVMsg_BadValue, KVStatus_BadValue);
    }
    // Bits per pixel and sequence must describe one layout: the lines are
    // read with the stride of the sequence.
    if (!jpgBitsAgreeWithChannelSeq(lBitsPerPixel, lChannelSeq)) {
        KVLOG(1, "Error!!Unsupported image: lBitsPerPixel=%ld\n", lBitsPerPixel);
        return refuse(KVMsg_Unsupported, KVStatus_UnsupportedImage);
    }
    // Sizes past what a JPEG frame can name are refused before they size a buffer.
    if (lWidth <= 0 || lHeight <= 0 || lWidth > kMaxSide || lHeight > kMaxSide) {
        KVLOG(1, "Error!!Bad value: lWidth=%ld, lHeight=%ld\n", lWidth, lHeight);
        return refuse(KVMsg_BadValue, KVStatus_BadValue);
    }
    if (!jpgIsValidSampling(sampling)) {
        KVLOG(1, "Error!!Bad value: lKVJpgSampling=%ld, lKVQuality=%ld\n", sampling, quality);
        return refuse(KVMsg_BadValue, KVStatus_BadValue);
    }
    if (jpgLibJPEGCheckOpenId(pbyId, r) != JPGIdCheck::Pass) {
        // The pointer itself may be what the check refused, hence the null test before the id is
        // cleared.
        if (pbyId != nullptr) *pbyId = 0;
        return;
    }
    if (!jpgLibJPEGTakeId(pbyId, r)) return;
    const int id = *pbyId;
    KVLOG(6, "nDoGetID=%d, byId=%d\n", 1, id);
    JPGLibJPEGSlot &slot = jpgLibJPEGSlotOf(id);
    // Buffers left from earlier use of the slot go first, and all fields are reset, so that a
    // failure further down releases only what this call made.
    FreeMemoryInternal(slot.pbyljBuffer);
    FreeMemoryInternal(slot.pbyljLastLine);
    slot.pbyljBuffer = slot.pbyljLastLine = nullptr;
    slot.nljCoderType = JPGCoderCompressor;
    slot.lljImagePosY = 0;
    slot.ulljBufferSize = 0;
    slot.ulljBufferCapacity = 0;
    slot.lljChannelSeq = lChannelSeq;
    slot.strljLastErrorMsg[0] = '\0';

    // Gray lines go in as they are; every other depth is compressed as three components, and
    // WriteLines takes just the red, green and blue bytes out of each pixel.
    const int components = lBitsPerPixel == 8 ? 1 : 3;
    // The cast makes the whole product 64 bits wide, and adding 7 rounds the bits up to full
    // bytes.
    const size_t raw = (static_cast<size_t>(lBitsPerPixel) * lWidth * lHeight + 7) / 8;
    const size_t capacity = std::max(static_cast<size_t>(static_cast<double>(raw) * kOutputShareOfRaw),
                                     kMinOutputBuffer);
    slot.pbyljBuffer = AllocateMemoryInternal(nullptr, capacity, 0);
    // This holds one row in the compressor's own layout, the size that WriteLines copies and
    // CompleteShortImage feeds back in.
    slot.pbyljLastLine = AllocateMemoryInternal(nullptr, static_cast<size_t>(components) * lWidth, 0);
    if (slot.pbyljBuffer == nullptr || slot.pbyljLastLine == nullptr) {
        KVLOG(1, "Error!!MSGOut: %ld, Allocate size: %zu\n", KVMsg_LowMemory, capacity);
        return jpgLibJPEGFail(pbyId, r, KVMsg_LowMemory, KVStatus_LowMemory);
    }
    slot.ulljBufferCapacity = capacity;
    // jpeg_mem_dest reads this as the size of the buffer handed to it. A null buffer or a size of
    // 0 would make it allocate one of its own, which the slot's memory functions do not manage.
    slot.ulljBufferSize = static_cast<unsigned long>(capacity);

    jpeg_compress_struct &cinfo = slot.ljJCS;
    cinfo.err = jpgLibJPEGSetErrorManager(slot.ljJCSErr, id);
    bool ok = jpgLibJPEGGuarded(slot.ljJCSErr, [&] {
        gLibJPEG.LibJPEG_jpeg_CreateCompress(&cinfo, JPEG_LIB_VERSION, sizeof cinfo);
        gLibJPEG.LibJPEG_jpeg_mem_dest(&cinfo, &slot.pbyljBuffer, &slot.ulljBufferSize);
        // The callbacks are replaced after jpeg_mem_dest, which installs its own, and before the
        // start call, after which output may flow. The library's own version would move to a
        // buffer that it allocates itself.
        cinfo.dest->empty_output_buffer = GrowOutput;
        cinfo.dest->term_destination = EndOutput;
        cinfo.image_width = static_cast<JDIMENSION>(lWidth);
        cinfo.image_height = static_cast<JDIMENSION>(lHeight);
        cinfo.input_components = components;
        cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
        // The defaults depend on the input colour space, so that is set first. They also overwrite
        // density and sampling, which is why those follow.
        gLibJPEG.LibJPEG_jpeg_set_defaults(&cinfo);
        cinfo.density_unit = 1;
        // The header stores densities in 16 bits, so values outside 0 to 65535 are clamped and not
        // wrapped.
        cinfo.X_density = static_cast<UINT16>(std::clamp(lResolutionX, 0L, 65535L));
        cinfo.Y_density = static_cast<UINT16>(std::clamp(lResolutionY, 0L, 65535L));
        if (components == 3) {
            // Bit 0x20 doubles the horizontal and bit 0x10 the vertical factor of the first
            // component, while the two colour components stay at 1. Both bits give 2 x 2, so
            // colour is stored at half size each way; neither bit keeps it at full size.
            cinfo.comp_info[0].h_samp_factor = (sampling & 0x20) ? 2 : 1;
            cinfo.comp_info[0].v_samp_factor = (sampling & 0x10) ? 2 : 1;
            for (int c = 1; c < 3; ++c) cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
        }
        // TRUE limits the quantization values to what a baseline stream can hold.
        gLibJPEG.LibJPEG_jpeg_set_quality(&cinfo, static_cast<int>(quality), TRUE);
        KVLOG(6, "LibJPEG_jpeg_start_compress: Id=%d\n", id);
        // TRUE writes all tables, so that the stream can be decoded on its own.
        gLibJPEG.LibJPEG_jpeg_start_compress(&cinfo, TRUE);
    });
    if (!ok) {
        r->message = jpgLibJPEGPendingResult(id, false, &r->status);
        jpgLibJPEGReleaseId(pbyId);
    }
}

// Hands lines to the compressor from the slot's position; false with the
// pair set when libjpeg-turbo ended the step.
bool WriteLines(int id, JPGLibJPEGSlot &slot, const uchar *pLines, long lLines, size_t ulBytesPerLine, uchar *pLine,
                KVPair *r)
{
    jpeg_compress_struct &cinfo = slot.ljJCS;
    const long height = static_cast<long>(cinfo.image_height);
    const JPGChannelOffsets o = jpgChannelOffsets(slot.lljChannelSeq);
    const size_t width = cinfo.image_width;
    const size_t rowBytes = width * static_cast<size_t>(cinfo.input_components);
    const uchar *last = nullptr;
    bool ok = jpgLibJPEGGuarded(slot.ljJCSErr, [&] {
        // Lines beyond the height given at initialisation are ignored without an error.
        for (long n = 0; n < lLines && slot.lljImagePosY < height; ++n) {
            const uchar *src = pLines + static_cast<size_t>(n) * ulBytesPerLine;
            if (pLine != nullptr) {
                for (size_t x = 0; x < width; ++x) {
                    const uchar *p = src + x * o.nBytes;
                    pLine[3 * x] = p[o.r];
                    pLine[3 * x + 1] = p[o.g];
                    pLine[3 * x + 2] = p[o.b];
                }
                // From here on src means the repacked row, so the row remembered below is always
                // in the compressor's layout.
                src = pLine;
            }
            // The cast only satisfies the library's type; the compressor reads the row and does
            // not change it.
            JSAMPROW row = const_cast<JSAMPROW>(src);
            gLibJPEG.LibJPEG_jpeg_write_scanlines(&cinfo, &row, 1);
            ++slot.lljImagePosY;
            last = src;
        }
    });
    if (!ok) {
        r->message = jpgLibJPEGPendingResult(id, false, &r->status);
        return false;
    }
    // The row is copied because neither the caller's buffer nor the line buffer need outlast this
    // call, while EncoderFinish may want to repeat it. If the image was already full, no row was
    // written and the earlier copy stays.
    if (last != nullptr) std::memcpy(slot.pbyljLastLine, last, rowBytes);
    return true;
}

void EncoderWriteStrip(uchar *pbyId, const uchar *pbyBuffer, long lLinesNum, long lBytesPerLine, KVPair *r)
{
    if (!jpgLibJPEGLoadedCheck(pbyId, r)) return;
    // A request for no lines ends here with the id neither checked nor released.
    if (lLinesNum < 1) return;
    if (lBytesPerLine <= 0 || pbyBuffer == nullptr) {
        KVLOG(1, "Error!!Bad value: pbyBuffer=%p, lLinesNum=%ld, lBytesPerLine=%ld\n",
              static_cast<const void *>(pbyBuffer), lLinesNum, lBytesPerLine);
        *r = {KVMsg_BadValue, KVStatus_BadValue};
        return jpgLibJPEGDropId(pbyId, JPGCoderCompressor);
    }
    if (jpgLibJPEGCheckHeldId(pbyId, JPGCoderCompressor, false, r) != JPGIdCheck::Pass) return;
    const int id = *pbyId;
    JPGLibJPEGSlot &slot = jpgLibJPEGSlotOf(id);
    KVLOG(6, "Set variables: Id=%d\n", id);
    // Lines shorter than the pixels of the sequence would be read past.
    const long width = static_cast<long>(slot.ljJCS.image_width);
    if (lBytesPerLine < jpgChannelSeqBytesPerPixel(slot.lljChannelSeq) * width) {
        KVLOG(1, "Error!!Bad value: lBytesPerLine=%ld\n", lBytesPerLine);
        return jpgLibJPEGFail(pbyId, r, KVMsg_BadValue, KVStatus_BadValue);
    }
    uchar *line = nullptr;
    if (jpgLibJPEGLineBuffer(slot.lljChannelSeq, static_cast<size_t>(3) * width, &line, r)) {
        KVLOG(6, "EncoderWriteStrip: Id=%d\n", id);
        // The return value is not needed, because a failure is also in the pair, which decides
        // below whether the id is released.
        WriteLines(id, slot, pbyBuffer, lLinesNum, static_cast<size_t>(lBytesPerLine), line, r);
    }
    FreeMemoryInternal(line);
    if (r->message != KVMsg_Ok) jpgLibJPEGReleaseId(pbyId);
}

// Sets the height of the stream's frame header to the lines written; the
// header is found by walking the segments by their lengths.
bool SetFrameHeight(uchar *pStream, size_t ulSize, long lLines)
{
    // The walk starts behind the two-byte start marker. Nine bytes must be left at each step,
    // enough to reach from a frame marker through its length, precision, height and width.
    size_t pos = 2;
    while (pos + 9 <= ulSize && pStream[pos] == 0xFF) {
        const int code = pStream[pos + 1];
        if (code == 0xC0 || code == 0xC1 || code == 0xC2) {
            // The height sits five bytes behind the marker's first byte, high byte first: 700
            // lines are 0x02BC, stored as 0x02 and 0xBC.
            pStream[pos + 5] = static_cast<uchar>(lLines >> 8);
            pStream[pos + 6] = static_cast<uchar>(lLines);
            return true;
        }
        // Entropy-coded data follows a scan header and cannot be walked by lengths, so a frame
        // header has to come before it.
        if (code == 0xDA) return false;
        // A segment's length counts its own two bytes but not the marker, hence the extra 2. A
        // segment of length 16 at offset 2 leads to offset 20.
        pos += 2 + ((static_cast<size_t>(pStream[pos + 2]) << 8) | pStream[pos + 3]);
    }
    return false;
}

// An image finished early: its last MCU row is completed with copies of the
// last line, so that every row the lines touch is coded, and the frame
// header then names the lines written. False with the pair set.
bool CompleteShortImage(int id, JPGLibJPEGSlot &slot, KVPair *r)
{
    jpeg_compress_struct &cinfo = slot.ljJCS;
    const long written = slot.lljImagePosY;
    // A vertical factor of 2 gives MCU rows of 16 lines, a factor of 1 gives 8. With 16, 100
    // written lines are padded to 112, but never beyond the height of the image.
    const long mcuLines = static_cast<long>(cinfo.max_v_samp_factor) * DCTSIZE;
    const long padded = std::min<long>(static_cast<long>(cinfo.image_height),
                                       (written + mcuLines - 1) / mcuLines * mcuLines);
    bool ok = jpgLibJPEGGuarded(slot.ljJCSErr, [&] {
        JSAMPROW row = slot.pbyljLastLine;
        // The slot's position is not moved by these copies, so it still tells how many lines the
        // caller wrote.
        for (long y = written; y < padded; ++y) gLibJPEG.LibJPEG_jpeg_write_scanlines(&cinfo, &row, 1);
        // jpeg_finish_compress raises an error while fewer lines than image_height have been
        // written, so the height is lowered first. The frame header already in the buffer is not
        // changed by this.
        cinfo.image_height = static_cast<JDIMENSION>(written);
    });
    if (!ok) r->message = jpgLibJPEGPendingResult(id, false, &r->status);
    return ok;
}

// ulCapacity: bytes a caller's buffer holds, 0 when the caller vouches for it.
void EncoderFinish(uchar *pbyId, uchar **pbyJFIF, u64 *pulJFIFBufferSize, u64 ulCapacity, KVPair *r)
{
    if (!jpgLibJPEGLoadedCheck(pbyId, r)) return;
    if (pbyJFIF == nullptr || pulJFIFBufferSize == nullptr) {
        KVLOG(1, "Error!!Bad value: pbyJFIF=%p, pulJFIFBufferSize=%p\n", static_cast<void *>(pbyJFIF),
              static_cast<void *>(pulJFIFBufferSize));
        *r = {KVMsg_BadValue, KVStatus_BadValue};
        return jpgLibJPEGDropId(pbyId, JPGCoderCompressor);
    }
    if (jpgLibJPEGCheckHeldId(pbyId, JPGCoderCompressor, true, r) != JPGIdCheck::Pass) return;
    const int id = *pbyId;
    JPGLibJPEGSlot &slot = jpgLibJPEGSlotOf(id);
    jpeg_compress_struct &cinfo = slot.ljJCS;
    KVLOG(6, "Finish compression: Id=%d\n", id);
    const long written = slot.lljImagePosY;
    const long height = static_cast<long>(cinfo.image_height);
    // With no line written there is nothing to pad with, so an empty image is refused and does not
    // become a stream.
    if (written == 0) {
        KVLOG(1, "Error!!Bad value: ljJCS[byId].image_height=%ld\n", height);
        return jpgLibJPEGFail(pbyId, r, KVMsg_BadValue, KVStatus_BadValue);
    }
    // This has to be settled now, because CompleteShortImage lowers image_height to the written
    // count.
    const bool isShort = written < height;
    if (isShort) {
        KVLOG(1, "Warning!!Wrong jpeg length. byId=%d, lljImagePosY[byId]=%ld, ljJCS[byId].image_height=%ld\n", id,
              written, height);
        if (!CompleteShortImage(id, slot, r)) return jpgLibJPEGReleaseId(pbyId);
    }
    if (!jpgLibJPEGGuarded(slot.ljJCSErr, [&] { gLibJPEG.LibJPEG_jpeg_finish_compress(&cinfo); })) {
        r->message = jpgLibJPEGPendingResult(id, true, &r->status);
        if (r->message != KVMsg_Ok) return jpgLibJPEGReleaseId(pbyId);
        // EndOutput may not have run, and the field could still hold the starting capacity. Zero
        // skips the copy below and leaves the caller's buffer and size untouched.
        slot.ulljBufferSize = 0;  // the stream never ended
    }
    // Destroying the compressor leaves the output buffer alone, as the slot owns it. The pending
    // result is fetched and dropped, so trouble in this step does not change the outcome of the
    // finish.
    jpgLibJPEGGuarded(slot.ljJCSErr, [&] { gLibJPEG.LibJPEG_jpeg_destroy_compress(&cinfo); });
    KVStatus ignored = 0;
    jpgLibJPEGPendingResult(id, true, &ignored);
    slot.nljCoderType = JPGCoderFree;
    KVLOG(6, "Output image buffer: Id=%d\n", id);

    const size_t size = slot.ulljBufferSize;
    // The frame header was written with the full height when the first lines went in, so the real
    // count is patched into the finished bytes.
    if (isShort && size > 0 && !SetFrameHeight(slot.pbyljBuffer, size, written)) {
        KVLOG(1, "Error!!No frame header: Id=%d\n", id);
        return jpgLibJPEGFail(pbyId, r, KVMsg_Failed, KVStatus_BadValue);
    }
    if (size > 0 && *pbyJFIF != nullptr && ulCapacity != 0 && size > ulCapacity) {
        KVLOG(1, "Error!!Output buffer too small: Id=%d, size=%zu, capacity=%llu\n", id, size,
              static_cast<unsigned long long>(ulCapacity));
        *pulJFIFBufferSize = size;
        // The needed size has been reported by now, but the id is released with the failure, so
        // the stream cannot be fetched again with a larger buffer.
        return jpgLibJPEGFail(pbyId, r, KVMsg_BadValue, KVStatus_BadValue);
    }
    if (size > 0) {
        uchar *allocated = nullptr;
        if (*pbyJFIF == nullptr) {
            allocated = AllocateMemory(nullptr, size + kOutputSlack, 0);
            if (allocated == nullptr) {
                KVLOG(1, "Error!!MSGOut: %ld, Allocate size: %zu\n", KVMsg_LowMemory, size + kOutputSlack);
                return jpgLibJPEGFail(pbyId, r, KVMsg_LowMemory, KVStatus_LowMemory);
            }
            *pbyJFIF = allocated;
        }
        std::memcpy(*pbyJFIF, slot.pbyljBuffer, size);
        *pulJFIFBufferSize = size;
    }
    if (isShort && r->message == KVMsg_Ok) r->status = KVStatus_BadValue;
    // The caller has its own copy, so the slot's buffers can go with the id.
    jpgLibJPEGReleaseId(pbyId);
}

}  // namespace

KVMsg jpgLibJPEGEncoderInitialize(uchar *pbyId, long lQuality, long lChannelSeq, long lBitsPerPixel, long lWidth,
                                  long lHeight, long lResolutionX, long lResolutionY, long *pStatus)
{
    KVLOG(2, "In: pbyId=%p, lQuality=%ld, lChannelSeq=%ld, lBitsPerPixel=%ld, lWidth=%ld, lHeight=%ld\n",
          static_cast<void *>(pbyId), lQuality, lChannelSeq, lBitsPerPixel, lWidth, lHeight);
    KVPair r;
    EncoderInitialize(pbyId, lQuality, lChannelSeq, lBitsPerPixel, lWidth, lHeight, lResolutionX, lResolutionY, &r);
    return jpgLibJPEGOut(r, pStatus);
}

KVMsg jpgLibJPEGEncoderWriteStrip(uchar *pbyId, const uchar *pbyBuffer, long lLinesNum, long lBytesPerLine,
                                  long *pStatus)
{
    KVLOG(2, "In: pbyId=%p, pbyBuffer=%p, lLinesNum=%ld, lBytesPerLine=%ld\n", static_cast<void *>(pbyId),
          static_cast<const void *>(pbyBuffer), lLinesNum, lBytesPerLine);
    KVPair r;
    EncoderWriteStrip(pbyId, pbyBuffer, lLinesNum, lBytesPerLine, &r);
    return jpgLibJPEGOut(r, pStatus);
}

KVMsg jpgLibJPEGEncoderFinish(uchar *pbyId, uchar **pbyJFIF, u64 *pulJFIFBufferSize, long *pStatus)
{
    KVLOG(2, "In: pbyId=%p, pbyJFIF=%p, pulJFIFBufferSize=%p\n", static_cast<void *>(pbyId),
          static_cast<void *>(pbyJFIF), static_cast<void *>(pulJFIFBufferSize));
    KVPair r;
    EncoderFinish(pbyId, pbyJFIF, pulJFIFBufferSize, 0, &r);
    return jpgLibJPEGOut(r, pStatus);
}

KVMsg jpgLibJPEGEncoderFinishInto(uchar *pbyId, uchar *pbyBuffer, u64 ulCapacity, u64 *pulJFIFSize, long *pStatus)
{
    KVLOG(2, "In: pbyId=%p, pbyBuffer=%p, ulCapacity=%llu\n", static_cast<void *>(pbyId),
          static_cast<void *>(pbyBuffer), static_cast<unsigned long long>(ulCapacity));
    KVPair r;
    // Both cases must stop here. EncoderFinish takes a capacity of 0 as no limit, and for a null
    // buffer it would allocate one whose address is stored only in this function's parameter and
    // so lost to the caller.
    if (pbyBuffer == nullptr || ulCapacity == 0) {
        r = {KVMsg_BadValue, KVStatus_BadValue};
        jpgLibJPEGDropId(pbyId, JPGCoderCompressor);
        return jpgLibJPEGOut(r, pStatus);
    }
    EncoderFinish(pbyId, &pbyBuffer, pulJFIFSize, ulCapacity, &r);
    return jpgLibJPEGOut(r, pStatus);
}
