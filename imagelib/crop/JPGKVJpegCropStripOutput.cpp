// The crop engine's output of a page accumulated in a crop slot: the page
// in one call when it is short enough (or re-fed as raw lines for a long
// canvas), chunk by chunk as it is stored, or through the strip-wise worker,
// one strip per call with the more-strips status until it is complete.
#include <algorithm>
#include <cstring>

#include "imagelib/crop/JPGCropWorkers.h"
#include "imagelib/crop/JPGKVJpegCropOutput.h"
#include "imagelib/front/JPGJpeg.h"

using namespace kvcrop;

namespace {

// One stored chunk as it is: a joined JFIF stream, or raw lines in the
// output layout.
KVPair PassChunk(JPGCropSlot &slot, const OutputLayout &out, uchar **pDes, u64 *pulDesJFIFSize, long *pLines)
{
    // The slot's line position is the cursor of the output: it selects the chunk to hand out, and
    // each call delivers one chunk.
    long first = 0;
    JPGImageChunk *chunk = jpgKVChunkAt(slot, slot.nNowPosOfImage, &first);
    if (chunk == nullptr || chunk->pMemory == nullptr) {
        KVLOG(1, "Error!! Out=%ld, Status=%ld\n", KVMsg_BadValue, KVStatus_BadValue);
        return KVFail(KVMsg_BadValue, KVStatus_BadValue);
    }
    // The first chunk sets the output geometry to the full stored page. This must happen before
    // the width, step and height are used below, and it holds for the calls that follow.
    if (slot.nNowPosOfImage == 0) {
        slot.nSrcTop = slot.nSrcLeft = 0;
        slot.nSrcRight = slot.nDesWidth = slot.nImageWidth;
        slot.nSrcBottom = slot.nDesHeight = slot.nImageHeight;
        slot.nDesWidthStep = slot.nImageWidthStep;
    }
    // A stored JPEG chunk is a complete stream and is copied byte for byte. A buffer supplied by
    // the caller must be able to hold it.
    if (slot.nIsJpeg == 1) {
        KVPair pair = AllocateOutput(pDes, static_cast<size_t>(chunk->nImageSize) + kChunkSlack, true);
        if (pair.Failed()) return pair;
        std::memcpy(*pDes, chunk->pMemory, static_cast<size_t>(chunk->nImageSize));
        *pulDesJFIFSize = static_cast<u64>(chunk->nImageSize);
    } else {
        // Lines go out packed, whatever step the slot stores them with.
        const long outLine = (out.bits * slot.nDesWidth + 7) / 8;
        size_t total = 0;
        // Room for one line more than the chunk holds is reserved: 128 lines of 303 bytes ask for
        // 129 times 303, or 39087 bytes. A product that overflows is reported as low memory.
        if (!KVMulSize(static_cast<size_t>(outLine), static_cast<size_t>(chunk->nHeight) + 1, &total))
            return KVFail(KVMsg_LowMemory, KVStatus_LowMemory);
        KVPair pair = AllocateOutput(pDes, total, true);
        if (pair.Failed()) return pair;
        // The channel count serves as bytes per pixel here, so it can be compared with the output
        // depth divided by 8.
        const long inBpp = slot.nChannels;
        // A plain line copy is enough when pixel size and channel order agree; for one-byte pixels
        // the order is irrelevant.
        if (out.bits / 8 == inBpp && (inBpp == 1 || out.seq == slot.nChannelSeq)) {
            const size_t bytes = static_cast<size_t>(std::min<long>(outLine, slot.nDesWidthStep));
            for (long y = 0; y < chunk->nHeight; ++y)
                std::memcpy(*pDes + static_cast<size_t>(y) * outLine,
                            chunk->pMemory + static_cast<size_t>(y) * slot.nImageWidthStep, bytes);
        } else {
            pair = Reorder(chunk->pMemory, slot.nImageWidthStep, inBpp, slot.nChannelSeq, *pDes, outLine, out.bits / 8,
                           out.seq, slot.nImageWidth, chunk->nHeight);
            if (pair.Failed()) return pair;
        }
    }
    *pLines = chunk->nHeight;
    // The cursor moves only after the chunk was delivered, so a failed call leaves it on the same
    // chunk.
    slot.nNowPosOfImage += chunk->nHeight;
    // More strips is a status, not an error: the message stays Ok. A page of 300 lines stored as
    // 128, 128 and 44 gives this status twice and then plain success.
    if (slot.nNowPosOfImage < slot.nDesHeight) return KVFail(KVMsg_Ok, KVStatus_MoreStrips);
    // The position is held at the page's height, so it cannot run past the end.
    slot.nNowPosOfImage = slot.nDesHeight;
    return KVPair{};
}

// Lines of a page the whole-page attempts decode into one buffer at most.
constexpr long kWholeAttemptLines = 32768;

// A record describing an image of the slot's layout, raw or JPEG.
NIDATA DescribeSlotImage(const JPGCropSlot &slot, const NIDATA &base, bool jpeg, long lines, long stride)
{
    // Crop flags and output wishes come from the base record; only the input description is
    // replaced by the slot's.
    NIDATA copy = base;
    // Color pixels are named by their channel sequence: 2 is RGBX32, 5 is XRGB32, and other values
    // are described as RGB24.
    copy.InImage.ScanMode = static_cast<uint8_t>(
        (slot.nChannels == 1
             ? KV_KIND_GRAY8
             : (slot.nChannelSeq == 2 ? KV_KIND_RGBX32 : (slot.nChannelSeq == 5 ? KV_KIND_XRGB32 : KV_KIND_RGB24))) |
        (jpeg ? JPEGACCESS : 0));
    copy.InImage.SamplePerPixel = static_cast<uint8_t>(slot.nChannels);
    // Depth counts one channel, so three channels of 8 bits make 24 bits per pixel.
    copy.InImage.BitsPerPixel = static_cast<uint8_t>(slot.nDepth * slot.nChannels);
    copy.InImage.Pixel = static_cast<uint32_t>(slot.nImageWidth);
    copy.InImage.Line = static_cast<uint32_t>(lines);
    copy.InImage.BytesPerLine = static_cast<uint32_t>(stride);
    copy.InImage.XRes = static_cast<uint16_t>(slot.nResolutionX);
    copy.InImage.YRes = static_cast<uint16_t>(slot.nResolutionY);
    copy.InImage.x = copy.InImage.y = 0;
    return copy;
}

// Every JPEG chunk of the slot decoded in order into one raw buffer of the
// slot's line size; null when a chunk does not decode or memory is short.
uchar *DecodeChunks(const JPGCropSlot &slot)
{
    // The buffer holds the page at the slot's own line step, so the result can be described with
    // the slot's facts unchanged.
    size_t size = 0;
    if (!KVMulSize(static_cast<size_t>(slot.nImageHeight), static_cast<size_t>(slot.nImageWidthStep), &size))
        return nullptr;
    // At least one byte is requested, so an empty page does not turn into an allocation of size
    // zero.
    uchar *raw = AllocateMemoryInternal(nullptr, std::max<size_t>(size, 1), 0);
    if (raw == nullptr) return nullptr;
    size_t at = 0;
    // Chunks follow one another in page order, and the running offset places each directly below
    // the one before.
    for (const JPGImageChunk *c = slot.pFirst; c != nullptr; c = c->pNext) {
        NIDATA ni{};
        ni.OutImage.OutMode = slot.nChannels == 1 ? KV_KIND_GRAY8 : KV_KIND_RGB24;
        // The decoder gets the address of this pointer, already aimed at the chunk's place in the
        // page buffer.
        uchar *into = raw + at;
        u64 length = static_cast<u64>(c->nImageSize);
        long status = 0;
        // The decoder writes the chunk's lines only where they belong.
        if (c->pMemory == nullptr || at + static_cast<size_t>(c->nHeight) * slot.nImageWidthStep > size ||
            JpegDecoder(c->pMemory, nullptr, &ni, &length, &status) != KVMsg_Ok ||
            static_cast<long>(ni.InImage.Line) != c->nHeight ||
            static_cast<long>(ni.InImage.Pixel) != slot.nImageWidth ||
            static_cast<long>(ni.InImage.BytesPerLine) != slot.nImageWidthStep ||
            JpegDecoder(c->pMemory, &into, &ni, &length, &status) != KVMsg_Ok) {
            // One unsuitable chunk spoils the whole attempt, as a page with a gap is of no use.
            // The buffer is released, and the caller falls back to strips.
            KVLOG(1, "Jpeg failed! Don't support single cropping and deskewing.\n");
            FreeMemoryInternal(raw);
            return nullptr;
        }
        at += static_cast<size_t>(c->nHeight) * slot.nImageWidthStep;
    }
    // The buffer now belongs to the caller, who must release it with FreeMemoryInternal.
    return raw;
}

// The page taken back as the raw image a one-call crop made, stored again
// under a new crop id (kept raw or held as JPEG strips by the input's own
// rules), so that it goes out strip-wise onto its long canvas.
bool Refeed(NIDATA *pNi, const NIDATA &result, uchar *pRaw, KVPair *pResult)
{
    const JPGCropSlot &old = *jpgKVCropSlot(pNi->KVJPGImageId);
    // The resolution is copied out now, because the slot is reset further down and must not be
    // read after that.
    const long xres = old.nResolutionX, yres = old.nResolutionY;
    // The crop's result decides the depth and channel order of the new page, not the old slot.
    const int kind = result.OutImage.OutMode & KVKindMask;
    const long bits = kind == KV_KIND_GRAY8 ? 8 : (kind == KV_KIND_RGB24 ? 24 : 32);
    const long seq = bits == 8 ? 0 : (kind == KV_KIND_RGBX32 ? 2 : (kind == KV_KIND_XRGB32 ? 5 : 1));
    const long width = result.OutImage.ImageWidth, height = result.OutImage.ImageHeight;
    // The side is worked out while the record still describes the original scan, and it is then
    // used for both storing calls.
    const bool rear = IsRearSide(pNi);
    const bool jpegOut = bits == 8 ? pNi->OutImage.Gray.Compression == KV_COMPRESSION_JPEG
                                   : pNi->OutImage.Color.Compression == KV_COMPRESSION_JPEG;
    const uchar quality = bits == 8 ? pNi->OutImage.Gray.JPEGQuality : pNi->OutImage.Color.JPEGQuality;
    pNi->InImage.x = pNi->InImage.y = 0;
    // Cropping, rotation and edge cleaning are switched off because the one-call crop has had its
    // turn. What remains is placing the result on the fixed canvas, whose size is still in the
    // record's output fields.
    pNi->AutoCrop = FIXEDSIZECROP;
    pNi->Rotate = 0;
    pNi->EdgeCleanup = 0;
    // The record is rewritten to describe the cropped raw image, since that is now the page's
    // input.
    pNi->InImage.ScanMode = static_cast<uint8_t>(kind);
    pNi->InImage.SamplePerPixel = static_cast<uint8_t>(bits / 8);
    pNi->InImage.BitsPerPixel = static_cast<uint8_t>(bits);
    pNi->InImage.Pixel = static_cast<uint32_t>(width);
    pNi->InImage.Line = static_cast<uint32_t>(height);
    pNi->InImage.BytesPerLine = static_cast<uint32_t>((bits * width + 7) / 8);
    pNi->InImage.XRes = static_cast<uint16_t>(xres);
    pNi->InImage.YRes = static_cast<uint16_t>(yres);
    // The old slot is given up before a new id is requested. From here on there is no way back to
    // the stored page, so later failures end the page.
    jpgKVReset(&pNi->KVJPGImageId, 0);
    KVPair pair;
    pair.message = jpgKVAssignedImageId(&pNi->KVJPGImageId, &pair.status);
    if (pair.Failed()) {
        *pResult = pair;
        return false;
    }
    if (pNi->KVJPGImageId > JPGMaxCropId) {
        KVLOG(1, "Error!!Illegal image Id: byId=%d\n", pNi->KVJPGImageId);
        *pResult = KVFail(KVMsg_Failed, KVStatus_IllegalId);
        return false;
    }
    // The image goes in as one raw block with a JPEG size of zero. The output's compression and
    // quality go along, so the input side can decide how to keep it.
    pair.message = jpgKVSetInput(&pNi->KVJPGImageId, rear ? 1 : 0, 0, 0, 0, jpegOut ? 1 : 0, quality, pRaw, 0, bits,
                                 seq, width, height, pNi->InImage.BytesPerLine, xres, yres, &pair.status);
    // Input is finished only if it was accepted; otherwise the first error stays in place.
    if (!pair.Failed())
        pair.message = jpgKVFinishInput(&pNi->KVJPGImageId, rear ? 1 : 0, jpegOut ? 1 : 0, quality, &pair.status);
    // Either storing failure is reported with the same general pair in place of its own message
    // and status.
    if (pair.Failed()) {
        KVLOG(1, "Error!!\n");
        *pResult = KVFail(KVMsg_Failed, KVStatus_IllegalId);
        return false;
    }
    return true;
}

// What a one-call attempt came to.
enum class Attempt { StripWise, Done, Failed };

// One image of the page given to the whole-image output in one call: into
// the caller's output, or, for a canvas of 42 inches or more, into a raw
// buffer that is stored again (the page then goes out strip-wise).
Attempt OneCall(NIDATA copy, uchar *pSrc, u64 ulSize, long lDirect, bool refeed, long lIsContScan, uchar **pDes,
                u64 *pulDesJFIFSize, long *plDesStripHeight, NIDATA *pNi, char *pInfo, KVPair *pResult)
{
    // The crop call gets a full block of its own, and only its first four bytes are passed on to
    // the caller.
    char info[kInfoBlockSize] = {};
    KVPair pair;
    // A long canvas is handled in two stages: the content is cropped without the canvas into a raw
    // buffer, and the canvas is applied later, strip by strip.
    if (refeed) {
        // The fixed size must be dropped from the copy, or the one call would build the whole long
        // canvas at once.
        copy.AutoCrop = static_cast<uchar>(copy.AutoCrop & ~FIXEDSIZECROP);
        // No compression is asked for, because the result is stored again as pixels.
        copy.OutImage.Gray.Compression = copy.OutImage.Color.Compression = 0;
        uchar *raw = nullptr;
        u64 size = 0;
        // The leading 1 asks for long-page treatment, which keeps the call out of the pixel path.
        pair.message = jpgKVJpegCrop(1, lIsContScan, 0, pSrc, ulSize, nullptr, 0, 0, &raw, &size, &copy, info,
                                     &pair.status);
        // The buffer is released even after a failure, as it may have been allocated before the
        // error occurred.
        if (pair.Failed()) {
            FreeMemory(raw);
            *pResult = pair;
            return Attempt::Failed;
        }
        const bool stored = Refeed(pNi, copy, raw, pResult);
        FreeMemory(raw);
        // A failed re-feed counts as done, not as failed: the old slot is gone, so trying strips
        // would find no page. The error is already in the result.
        return stored ? Attempt::StripWise : Attempt::Done;
    }
    // The caller's output is filled directly. On failure the record is left alone, because only
    // the copy was changed, and the caller can still try strips.
    pair.message = jpgKVJpegCrop(1, lIsContScan, lDirect, pSrc, ulSize, nullptr, 0, 0, pDes, pulDesJFIFSize, &copy,
                                 info, &pair.status);
    if (pair.Failed()) {
        *pResult = pair;
        return Attempt::Failed;
    }
    // The copy's input fields may have been changed by the crop, so size, step and resolution are
    // restored from the slot, which describes the stored page.
    const JPGCropSlot &slot = *jpgKVCropSlot(pNi->KVJPGImageId);
    pNi->InImage.BitsPerPixel = copy.InImage.BitsPerPixel;
    pNi->InImage.SamplePerPixel = copy.InImage.SamplePerPixel;
    pNi->OutImage.OutMode = copy.OutImage.OutMode;
    pNi->OutImage.ImageWidth = copy.OutImage.ImageWidth;
    pNi->OutImage.ImageHeight = copy.OutImage.ImageHeight;
    pNi->InImage.x = pNi->InImage.y = 0;
    pNi->InImage.Pixel = static_cast<uint32_t>(slot.nImageWidth);
    pNi->InImage.Line = static_cast<uint32_t>(slot.nImageHeight);
    pNi->InImage.BytesPerLine = static_cast<uint32_t>(slot.nImageWidthStep);
    pNi->InImage.XRes = static_cast<uint16_t>(slot.nResolutionX);
    pNi->InImage.YRes = static_cast<uint16_t>(slot.nResolutionY);
    // The kind bits are added to the mode already there; none are taken away.
    pNi->InImage.ScanMode = static_cast<uint8_t>(pNi->InImage.ScanMode | (copy.InImage.ScanMode & KVKindMask));
    *plDesStripHeight = pNi->OutImage.ImageHeight;
    if (pInfo != nullptr) std::memcpy(pInfo, info, 4);
    *pResult = KVFail(KVMsg_Ok, pair.status);
    return Attempt::Done;
}

// The page in one call where it can be: a cropped page of a few JPEG chunks
// decoded whole, or a page of one chunk below 42 inches (or flatbed).
Attempt WholePage(long lIsContScan, uchar **pDes, u64 *pulDesJFIFSize, long *plDesStripHeight, NIDATA *pNi, char *pInfo,
                  KVPair *pResult)
{
    const JPGCropSlot &slot = *jpgKVCropSlot(pNi->KVJPGImageId);
    // One call is possible only before any output of the page was made. The resolution must be
    // positive because the lengths below are divided by it.
    if (slot.pFirst == nullptr || slot.nNowPosOfImage != 0 || slot.nNowPosOfPage != 0 || slot.nResolutionY <= 0)
        return Attempt::StripWise;
    const bool flatbed = pNi->InImage.ScanType == 0;
    // A fixed canvas of 12600 lines at 300 per inch is exactly 42 inches and is re-fed; 12599
    // lines are not. A flatbed page is not re-fed at any length.
    const bool refeed = (pNi->AutoCrop & FIXEDSIZECROP) != 0 && !flatbed &&
                        static_cast<double>(pNi->OutImage.ImageHeight) / slot.nResolutionY >= kLongPageInches;
    // Several JPEG chunks can be cropped as one image only after they are joined as pixels. The
    // line limit bounds the memory that this takes.
    if (Cropping(pNi) && slot.nIsJpeg == 1 && slot.nImageStripNum >= 2 && slot.nImageHeight <= kWholeAttemptLines) {
        uchar *raw = DecodeChunks(slot);
        if (raw != nullptr) {
            // The decoded page is described as raw, with the slot's line step that DecodeChunks
            // used.
            const NIDATA copy = DescribeSlotImage(slot, *pNi, false, slot.nImageHeight, slot.nImageWidthStep);
            const Attempt a = OneCall(copy, raw, 0, 0, refeed, lIsContScan, pDes, pulDesJFIFSize, plDesStripHeight, pNi,
                                      pInfo, pResult);
            FreeMemoryInternal(raw);
            // Success and a re-fed page are both final answers here. A failure is only logged, and
            // the stored chunks, still untouched, go through the strip worker.
            if (a != Attempt::Failed) return a;
            KVLOG(1, "Don't support single cropping and deskewing.\n");
        }
        return Attempt::StripWise;
    }
    // Without joining, one call can serve only a single chunk. A long page goes out in strips
    // unless it came from a flatbed.
    if (slot.pFirst->pNext != nullptr ||
        (static_cast<double>(slot.nImageHeight) / slot.nResolutionY >= kLongPageInches && !flatbed))
        return Attempt::StripWise;
    const JPGImageChunk *chunk = slot.pFirst;
    const NIDATA copy = DescribeSlotImage(slot, *pNi, slot.nIsJpeg == 1, slot.nImageHeight, slot.nImageWidthStep);
    // The chunk is passed in its stored form, and the slot's direct setting decides whether an
    // uncropped JPEG may be copied unchanged.
    const Attempt a = OneCall(copy, chunk->pMemory, static_cast<u64>(chunk->nImageSize), slot.nDoDirectJpegOut, refeed,
                              lIsContScan, pDes, pulDesJFIFSize, plDesStripHeight, pNi, pInfo, pResult);
    if (a != Attempt::Failed) return a;
    KVLOG(1, "Don't support long page cropping on single strip.\n");
    // Other scans still have the strip worker to turn to. For a flatbed the attempt is final, and
    // done here means that the caller receives the error left in the result.
    if (!flatbed) return Attempt::StripWise;
    KVLOG(1, "Flatbed mode. Don't support multi-strip cropping. Return errors!\n");
    return Attempt::Done;
}

// Delivers one piece of the page per call: the whole page if one call can do it, else the next
// strip. The slot keeps the state between calls, so the same record must be used until the page is
// complete.
KVPair OutputStrip(long lIsContScan, uchar **pDes, u64 *pulDesJFIFSize, long *plDesStripHeight, NIDATA *pNi,
                   char *pInfo)
{
    KVPair result;
    // Only a finished attempt uses this result; the error of an abandoned one is dropped, and the
    // strip's own outcome replaces it.
    if (WholePage(lIsContScan, pDes, pulDesJFIFSize, plDesStripHeight, pNi, pInfo, &result) == Attempt::Done)
        return result;
    // A re-fed page lives under a new crop id.
    JPGCropSlot &slot = *jpgKVCropSlot(pNi->KVJPGImageId);
    // This is read after the whole-page attempt on purpose, because re-feeding changes the crop
    // flags to a fixed canvas.
    const bool fixed = (pNi->AutoCrop & FIXEDSIZECROP) != 0;
    pNi->InImage.x = pNi->InImage.y = 0;
    // The input description is taken afresh from the slot on each call, so it matches the stored
    // page even after a re-feed.
    pNi->InImage.BitsPerPixel = static_cast<uint8_t>(slot.nDepth * slot.nChannels);
    pNi->InImage.SamplePerPixel = static_cast<uint8_t>(slot.nChannels);
    pNi->InImage.Pixel = static_cast<uint32_t>(slot.nImageWidth);
    pNi->InImage.Line = static_cast<uint32_t>(slot.nImageHeight);
    pNi->InImage.BytesPerLine = static_cast<uint32_t>(slot.nImageWidthStep);
    pNi->InImage.XRes = static_cast<uint16_t>(slot.nResolutionX);
    pNi->InImage.YRes = static_cast<uint16_t>(slot.nResolutionY);
    ClearRequestLines(pNi->KVJPGImageId, pNi, false);
    const long inBits = static_cast<long>(slot.nChannels) * 8;
    // The input is declared as not JPEG, so without a requested kind the output follows the slot's
    // own depth and channel order.
    OutputLayout out = ChooseLayout(pNi, inBits == 8 ? 8 : inBits, slot.nChannelSeq, false);
    if (out.jpeg && pulDesJFIFSize == nullptr) {
        KVLOG(1, "Error!!Bad value: pulDesJFIFSize=%p\n", static_cast<void *>(pulDesJFIFSize));
        return KVFail(KVMsg_BadValue, KVStatus_BadPointer);
    }
    WriteKind(pNi, out);
    long lines = 0;
    KVPair pair;
    // Stored chunks can go out as they are only without a fixed canvas or content crop, and when
    // stored and wanted form agree. JPEG chunks also need the slot's permission for direct output.
    if (!fixed && (pNi->AutoCrop & KV_AUTOCROP_CONTENT) == 0 && (slot.nIsJpeg == 1) == out.jpeg &&
        (slot.nIsJpeg == 0 || slot.nDoDirectJpegOut == 1)) {
        pair = PassChunk(slot, out, pDes, pulDesJFIFSize, &lines);
    } else {
        long pad[3];
        // Gray has a single pad value, which fills all three places that the worker expects.
        if (slot.nChannels == 1) {
            pad[0] = pad[1] = pad[2] = pNi->OutImage.Gray.PadValue;
        } else {
            for (int i = 0; i < 3; ++i) pad[i] = pNi->OutImage.Color.PadValue[i];
        }
        // A fixed canvas gives the worker its size in advance; otherwise zeros go in.
        long outWidth = fixed ? pNi->OutImage.ImageWidth : 0, outHeight = fixed ? pNi->OutImage.ImageHeight : 0;
        long outLine = fixed ? (out.bits * outWidth + 7) / 8 : 0;
        u64 outSize = 0;
        // The worker gets the slot itself, and its status is kept for the caller. For JPEG a strip
        // is limited to the chunk's maximum of lines; raw output passes 0 for that limit.
        pair.message = JPGKQJpegCropStrip(1, pNi->AutoCrop & KV_AUTOCROP_CONTENT, fixed ? 1 : 0, slot.nIsJpeg, &slot,
                                          out.jpeg ? 1 : 0, out.jpeg ? JPGChunkMaxLines : 0, out.quality, pDes,
                                          &outSize, out.seq, pad, &lines, &outWidth, &outHeight, &outLine,
                                          &pair.status);
        if (pair.Failed()) {
            KVLOG(1, "Error!! Out=%ld, Status=%ld\n", pair.message, pair.status);
            return pair;
        }
        // The size pointer was checked above for JPEG output only, so it is written only then.
        if (out.jpeg) *pulDesJFIFSize = outSize;
    }
    if (pair.Failed()) return pair;
    if (out.jpeg) pNi->OutImage.OutMode = static_cast<u16>(pNi->OutImage.OutMode | JPEGACCESS);
    *plDesStripHeight = lines;
    // The record reports the size of the whole output page, while the strip's own line count goes
    // out through its separate pointer.
    pNi->OutImage.ImageWidth = slot.nDesWidth;
    pNi->OutImage.ImageHeight = slot.nDesHeight;
    if (pInfo != nullptr) std::memset(pInfo, 0, 4);
    if (out.jpeg || pNi->EdgeCleanup == 0) return pair;
    // On a fixed canvas the cleaning is skipped with a warning and the strip stands as delivered.
    if (fixed) {
        KVLOG(1, "Warning!!Disable EdgeCleanup. EdgeCleanup doesn't work with FIXEDSIZECROP mode.\n");
        return pair;
    }
    // Edge clean-up sees only a strip that is the whole output.
    if (lines < 1 || lines != slot.nDesHeight) return pair;
    // The card modes are not offered here, so their bits are cleared; cleaning goes on only if
    // another mode remains.
    if ((pNi->EdgeCleanup & EDGE_TAIWANIDCARD) != 0) {
        KVLOG(1,
              "Warning!! When JpegCrop works on long page: nDoLongPageOnMultiStrip=%d, don't support EDGE_TAIWANIDCARD "
              "and EDGE_TAIWANIDCARDBORDER mode.\n",
              1);
        pNi->EdgeCleanup = static_cast<uchar>(pNi->EdgeCleanup & ~EDGE_TAIWANIDCARDBORDER);
    }
    if (pNi->EdgeCleanup == 0) return pair;
    const KVPair cleaned = jpgKVCleanEdges(pNi, pDes, out.bits);
    // A successful cleaning must not replace the worker's status, so the strip's pair is returned
    // unless cleaning failed.
    return cleaned.Failed() ? cleaned : pair;
}

}  // namespace

// Callers repeat this call with the same record while the status reports more strips. A whole
// page, a strip and an error all come back through the same message and status pair.
KVMsg jpgKVJpegCropStrip(long lDoSetLongPage, long lIsContScan, uchar * /*pSrcRequest*/, u64 /*ulSrcRequestJFIFSize*/,
                         long /*lSrcRequestLines*/, uchar **pDes, u64 *pulDesJFIFSize, long *plDesStripHeight,
                         NIDATA *pNi, char *pInfo, long *pStatus)
{
    KVLOG(3, "In: lDoSetLongPage=%ld, lIsContScan=%ld\n", lDoSetLongPage, lIsContScan);
    KVPair pair;
    if (pNi == nullptr) {
        KVLOG(1, "Error!!Bad value: pNi=%p\n", static_cast<void *>(pNi));
        pair = KVFail(KVMsg_BadValue, KVStatus_BadPointer);
    } else if (!jpgKVCropIdHeld(pNi->KVJPGImageId)) {
        // Only the holder of an id reads its slot.
        KVLOG(1, "Error!!Illegal image Id: byId=%d\n", pNi->KVJPGImageId);
        pair = KVFail(KVMsg_Failed, KVStatus_IllegalId);
    } else {
        // The id was checked first, so the log line below can read the slot even when a pointer is
        // missing.
        if (plDesStripHeight == nullptr || pDes == nullptr) {
            KVLOG(1, "Error!!Illegal input buffer: nImageStripNum=%d, pDes=%p\n",
                  jpgKVCropSlot(pNi->KVJPGImageId)->nImageStripNum, static_cast<void *>(pDes));
            pair = KVFail(KVMsg_IllegalBuffer, KVStatus_IllegalBuffer);
        } else {
            pair = OutputStrip(lIsContScan, pDes, pulDesJFIFSize, plDesStripHeight, pNi, pInfo);
            KVLOG(3, "Out: *pDes=%p\n", static_cast<void *>(*pDes));
            if (pulDesJFIFSize != nullptr)
                KVLOG(3, "Out: *pulDesJFIFSize=%llu\n", static_cast<unsigned long long>(*pulDesJFIFSize));
            KVLOG(3, "Out: *plDesStripHeight=%ld\n", *plDesStripHeight);
        }
        // The record keeps the id its page ends under: a page re-fed for a
        // long canvas lives under a new one.
    }
    // The status is written on every path, because more strips can be told from a complete page
    // only by it; the message is Ok in both cases.
    KVSetStatus(pStatus, pair.status);
    return pair.message;
}
