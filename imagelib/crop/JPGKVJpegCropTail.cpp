// The crop engine's tail: raw lines gathered and encoded as JPEG strips of
// whole MCU rows, so that a long page, or any page in compact mode, is held
// compressed; the conversion of raw chunks already stored; the flush.
#include <algorithm>
#include <cstring>

#include "imagelib/base/KVDebugLog.h"
#include "imagelib/base/KVMemory.h"
#include "imagelib/base/KVResult.h"
#include "imagelib/crop/JPGKVJpegCrop.h"
#include "imagelib/crop/JPGKVJpegCropInput.h"

namespace {

// Quality byte of tail strips when the page does not go out as JPEG:
// level 14, no chroma subsampling.
constexpr uchar kTailQuality = 30;

// Both the encoder's record and the strip height depend on this byte, so both take it from here: a
// height worked out for another chroma sampling could end inside an MCU row.
uchar TailQuality(const KVInputCall &call) { return call.lIsJpegOut != 0 ? call.byJpegQuality : kTailQuality; }

// The encoder's record for lines in the tail's layout. The compact bit makes
// the own encoder write one restart interval per strip, so that the strips
// join; libjpeg-turbo writes one anyway.
NIDATA TailRecord(const JPGCropSlot &slot, const KVInputCall &call, const KVRawLines &lines)
{
    NIDATA ni{};
    const long bits = slot.nTailBitsPerPixel;
    const bool gray = bits == 8;
    if (gray) {
        ni.InImage.ScanMode = KV_KIND_GRAY8;
        ni.InImage.SamplePerPixel = 1;
    } else if (slot.nTailChannelSeq == 2) {
        ni.InImage.ScanMode = KV_KIND_RGBX32;
        ni.InImage.SamplePerPixel = 4;
    } else if (slot.nTailChannelSeq == 5) {
        ni.InImage.ScanMode = KV_KIND_XRGB32;
        ni.InImage.SamplePerPixel = 4;
    } else {
        ni.InImage.ScanMode = KV_KIND_RGB24;
        ni.InImage.SamplePerPixel = 3;
    }
    ni.InImage.BitsPerPixel = static_cast<uint8_t>(bits);
    ni.InImage.Pixel = static_cast<uint32_t>(slot.nImageWidth);
    ni.InImage.Line = static_cast<uint32_t>(lines.lLines);
    ni.InImage.BytesPerLine = static_cast<uint32_t>(lines.lStride);
    ni.InImage.XRes = static_cast<uint16_t>(slot.nResolutionX);
    ni.InImage.YRes = static_cast<uint16_t>(slot.nResolutionY);
    // The output is gray or three-channel colour whatever the layout, so 32-bit lines are encoded
    // as RGB24 too. This matches the 3 channels that jpgKVSetUpTail enters in the slot for colour.
    ni.OutImage.OutMode = static_cast<uint16_t>((gray ? KV_KIND_GRAY8 : KV_KIND_RGB24) | KV_OUTMODE_COMPACT);
    if (gray) {
        ni.OutImage.Gray.Compression = KV_COMPRESSION_JPEG;
        ni.OutImage.Gray.JPEGQuality = TailQuality(call);
    } else {
        ni.OutImage.Color.Compression = KV_COMPRESSION_JPEG;
        ni.OutImage.Color.JPEGQuality = TailQuality(call);
    }
    return ni;
}

// Encodes and stores lines; the text names the failure of the store.
KVPair EncodeAndStore(const KVInputCall &call, const KVRawLines &lines, long lDirect, long lCompact,
                      const char *pStoreFailure)
{
    const JPGCropSlot &slot = *jpgKVCropSlot(*call.pbyId);
    NIDATA ni = TailRecord(slot, call, lines);
    uchar *jfif = nullptr;
    u64 size = 0;
    KVPair pair;
    pair.message = JpegEncoder(const_cast<uchar *>(lines.pData), &jfif, &ni, &size, &pair.status);
    // An encoder that reports success but hands back no stream counts as failed, so that no empty
    // strip is stored.
    if (!pair.Failed() && (jfif == nullptr || size == 0)) pair = KVFail(KVMsg_Failed, KVStatus_IllegalId);
    if (pair.Failed()) {
        KVLOG(1, "Error!!Jpeg encoder failed: Out=%ld, Status=%ld\n", pair.message, pair.status);
        FreeMemory(jfif);
        return pair;
    }
    // Width, bits and resolution are taken from the record after its narrowing casts, so the store
    // is told the same values as the encoder. The JPEG buffer stays owned here and is freed
    // whether or not the store succeeds.
    pair.message = jpgKVSetInput(call.pbyId, call.lIsRearSide, 1, lDirect, lCompact, call.lIsJpegOut,
                                 call.byJpegQuality, jfif, size, ni.InImage.BitsPerPixel, 1, ni.InImage.Pixel,
                                 lines.lLines, lines.lStride, ni.InImage.XRes, ni.InImage.YRes, &pair.status);
    FreeMemory(jfif);
    if (pair.Failed()) KVLOG(1, "%s: Out=%ld, Status=%ld\n", pStoreFailure, pair.message, pair.status);
    return pair;
}

// Copies line by line because the two strides may differ; bytes must not exceed either of them.
void CopyLines(uchar *dst, size_t dstStride, const KVRawLines &lines, size_t bytes)
{
    for (long i = 0; i < lines.lLines; ++i)
        std::memcpy(dst + static_cast<size_t>(i) * dstStride, lines.pData + static_cast<size_t>(i) * lines.lStride,
                    bytes);
}

}  // namespace

// A JPEG restart interval is a 16-bit count of MCUs, so a strip of one interval holds at most
// 65535 of them. Width 2480 is 310 blocks across, 65535 / 310 gives 211 block rows, hence 1688
// lines before the cap; with 16-line MCU rows that drops to 1680. Widths below 1 or above 524280
// give 0, which jpgKVSetUpTail turns into a failure.
int32_t jpgKVTailStripHeight(long lWidth, long lBitsPerPixel, uchar byQuality)
{
    if (lWidth < 1) return 0;
    int32_t lines = static_cast<int32_t>(65535 / ((lWidth + 7) / 8)) * 8;
    // Pages 64 pixels wide or narrower would make strips taller than a
    // chunk, and than a JFIF stream, may be.
    lines = std::min(lines, JPGChunkMaxLines);
    // A vertical chroma factor of 2 makes MCU rows of 16 lines: strips that
    // join must end on a row.
    if (lBitsPerPixel != 8 && (jpgQualitySampling(byQuality) & 0x10) != 0) lines -= lines % 16;
    return lines;
}

// Prepares an empty tail for raw lines of the given layout. The old pTail is overwritten without
// being freed, so the caller must have released it first.
KVPair jpgKVSetUpTail(JPGCropSlot *pSlot, const KVInputCall &call, long lBitsPerPixel, long lChannelSeq, long lWidth,
                      long lResolutionX, long lResolutionY)
{
    JPGCropSlot &slot = *pSlot;
    const bool gray = lBitsPerPixel == 8;
    // The image's geometry is entered only while no chunk is stored; later it belongs to the
    // chunks already there. It describes the image as encoded, the tail fields the raw lines: 100
    // pixels at 32 bits give nImageWidthStep 300 but nTailWidthStep 400.
    if (slot.pFirst == nullptr) {
        slot.nChannels = gray ? 1 : 3;
        slot.nChannelSeq = gray ? 0 : 1;
        slot.nDepth = 8;
        slot.nResolutionX = static_cast<int32_t>(lResolutionX);
        slot.nResolutionY = static_cast<int32_t>(lResolutionY);
        slot.nImageWidth = static_cast<int32_t>(lWidth);
        slot.nImageWidthStep = static_cast<int32_t>(lWidth * slot.nChannels);
    }
    slot.nTailBitsPerPixel = static_cast<int32_t>(lBitsPerPixel);
    slot.nTailChannelSeq = static_cast<int32_t>(lChannelSeq);
    slot.nTailWidthStep = static_cast<int32_t>((lWidth * lBitsPerPixel + 7) / 8);
    slot.nTailHeight = 0;
    slot.nTailStripHeight = jpgKVTailStripHeight(lWidth, lBitsPerPixel, TailQuality(call));
    size_t size = 0;
    // The order matters: the height is checked before it enters the product, and the product
    // before it sizes the buffer. An unusable height or size is reported as low memory too.
    if (slot.nTailStripHeight < 1 ||
        !KVMulSize(static_cast<size_t>(slot.nTailStripHeight) + 16, static_cast<size_t>(slot.nTailWidthStep), &size) ||
        (slot.pTail = AllocateMemoryInternal(nullptr, size, 0)) == nullptr) {
        KVLOG(1, "Error!!Low memory. Size = %zu.\n", size);
        return KVFail(KVMsg_LowMemory, KVStatus_LowMemory);
    }
    return KVPair{};
}

// Gathers lines one at a time and encodes the tail as soon as it is full, so on success
// nTailHeight ends below nTailStripHeight. With a strip height of 1680 and 1679 lines waiting, the
// first new line completes a strip and the next goes to the top of the buffer. The tail must be
// set up already, and lStride must cover nTailWidthStep bytes. After a failure the remaining lines
// are not taken.
KVPair jpgKVIntoTail(const KVInputCall &call, const KVRawLines &lines)
{
    for (long i = 0; i < lines.lLines; ++i) {
        JPGCropSlot &slot = *jpgKVCropSlot(*call.pbyId);
        const size_t stride = static_cast<size_t>(slot.nTailWidthStep);
        std::memcpy(slot.pTail + static_cast<size_t>(slot.nTailHeight) * stride,
                    lines.pData + static_cast<size_t>(i) * lines.lStride, stride);
        if (++slot.nTailHeight < slot.nTailStripHeight) continue;
        // The height is copied into the view before the counter is cleared; the other way round,
        // the encoder would get a strip of 0 lines. The pixels stay in the buffer until the next
        // line is copied in.
        const KVRawLines full{slot.pTail, static_cast<long>(stride), slot.nTailHeight};
        slot.nTailHeight = 0;
        KVPair pair = EncodeAndStore(call, full, call.lIsJpegOut != 0, call.lIsCompactMode,
                                     "Error!!Jpeg encoder failed");
        if (pair.Failed()) return pair;
        KVLOG(3, "Do convert to Jpeg. Now strip: byId=%d, jpgCrop[byId].nTailHeight=%d\n", *call.pbyId,
              jpgKVCropSlot(*call.pbyId)->nTailHeight);
    }
    return KVPair{};
}

// Rebuilds the slot with JPEG strips in place of its raw chunks: the old state is set aside, the
// slot reset and given a new tail, and the chunks are encoded in list order. A remainder of the
// last chunk shorter than a strip stays raw in the tail, where later lines can fill it up.
KVPair jpgKVConvertRawChunks(const KVInputCall &call)
{
    JPGCropSlot saved = *jpgKVCropSlot(*call.pbyId);
    // From here the saved copy alone holds the chunk list. The pointers must be cleared before the
    // reset, so that it does not find the chunks still to be encoded or the tail freed here.
    jpgKVCropSlot(*call.pbyId)->pFirst = nullptr;
    jpgKVCropSlot(*call.pbyId)->pTail = nullptr;
    FreeMemoryInternal(saved.pTail);
    jpgKVReset(call.pbyId, 0);
    KVPair pair;
    pair.message = jpgKVAssignedImageId(call.pbyId, &pair.status);
    JPGImageChunk *chunk = saved.pFirst;
    // The chunk pointer is captured by reference, so a failure frees the list from the current
    // chunk on; those before it are gone already.
    auto fail = [&](KVPair failure) {
        jpgKVFreeChunks(chunk);
        jpgKVReset(call.pbyId, 0);
        return failure;
    };
    if (pair.Failed()) return fail(pair);
    const long bits = static_cast<long>(saved.nDepth) * saved.nChannels;
    pair = jpgKVSetUpTail(jpgKVCropSlot(*call.pbyId), call, bits, saved.nChannelSeq, saved.nImageWidth,
                          saved.nResolutionX, saved.nResolutionY);
    if (pair.Failed()) return fail(pair);
    const long stride = saved.nImageWidthStep;
    while (chunk != nullptr) {
        if (chunk->pMemory == nullptr || stride < 1 || chunk->nHeight < 1) {
            KVLOG(1, "Error!!Illegal input parameters.\n");
            return fail(KVFail(KVMsg_WrongSequence, KVStatus_IllegalParameters));
        }
        const long piece = jpgKVCropSlot(*call.pbyId)->nTailStripHeight;
        for (long top = 0; top < chunk->nHeight; top += piece) {
            const KVRawLines lines{chunk->pMemory + static_cast<size_t>(top) * stride, stride,
                                   std::min<long>(piece, chunk->nHeight - top)};
            // With strips of 1680 lines, a last chunk of 4000 gives two strips and leaves 640
            // lines for the tail; one of 3360 leaves the tail empty.
            if (lines.lLines < piece && chunk->pNext == nullptr) {
                JPGCropSlot &slot = *jpgKVCropSlot(*call.pbyId);
                CopyLines(slot.pTail, static_cast<size_t>(slot.nTailWidthStep), lines,
                          static_cast<size_t>(slot.nTailWidthStep));
                slot.nTailHeight = static_cast<int32_t>(lines.lLines);
                break;
            }
            KVLOG(3, "Do convert to Jpeg. Previous strips: byId=%d, nHeightStripNow=%ld\n", *call.pbyId, lines.lLines);
            pair = EncodeAndStore(call, lines, call.lIsJpegOut != 0, call.lIsCompactMode, "Error!!Jpeg encoder failed");
            if (pair.Failed()) return fail(pair);
        }
        // The link is read before its chunk is freed. Freeing each chunk once it is encoded keeps
        // the whole page from being held both raw and compressed.
        JPGImageChunk *next = chunk->pNext;
        FreeMemoryInternal(chunk->pMemory);
        FreeMemoryInternal(chunk);
        chunk = next;
    }
    return KVPair{};
}

// Encodes what is left in the tail as the last, usually shorter, strip and then releases the tail.
// The id is checked for null and for being held before the slot is touched. An empty or absent
// tail is no error: nothing is stored and the default result is returned.
KVMsg jpgKVFinishInput(uchar *pbyId, long lIsRearSide, long lIsJpegOut, uchar byJpegQuality, long *pStatus)
{
    if (pbyId == nullptr) {
        KVLOG(1, "Error!!Illegal image Id: pbyId=%p\n", static_cast<void *>(pbyId));
        KVSetStatus(pStatus, KVStatus_IllegalId);
        return KVMsg_Failed;
    }
    if (!jpgKVCropIdHeld(*pbyId)) {
        KVLOG(1, "Error!!Illegal image Id: byId=%d\n", *pbyId);
        KVSetStatus(pStatus, KVStatus_IllegalId);
        return KVMsg_Failed;
    }
    JPGCropSlot &slot = *jpgKVCropSlot(*pbyId);
    KVPair pair;
    if (slot.pTail != nullptr && slot.nTailHeight >= 1) {
        const KVInputCall call{pbyId, lIsRearSide, 1, lIsJpegOut, byJpegQuality};
        const KVRawLines lines{slot.pTail, slot.nTailWidthStep, slot.nTailHeight};
        // Cleared only after the view has taken the height, and before the store works on the same
        // slot.
        slot.nTailHeight = 0;
        pair = EncodeAndStore(call, lines, lIsJpegOut != 0, 1, "Error!!Input failed");
    }
    // A failed store has reset the slot already, tail and all.
    FreeMemoryInternal(slot.pTail);
    // With pointer and heights cleared, a repeated call finds no tail to encode or free.
    slot.pTail = nullptr;
    slot.nTailStripHeight = slot.nTailHeight = 0;
    if (pair.Failed()) {
        KVLOG(1, "Reset JpegCrop: IsRearSide=%ld, msg=%ld, lStatus=%ld\n", lIsRearSide, pair.message, pair.status);
        jpgKVReset(pbyId, 0);
    }
    KVSetStatus(pStatus, pair.status);
    return pair.message;
}
