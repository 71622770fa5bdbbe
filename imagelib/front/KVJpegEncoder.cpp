// The exported encoder: one whole raw image into one JFIF stream, on
// libjpeg-turbo when it is on and loaded, else (and when it fails) on the
// own codec.
#include <algorithm>
#include <climits>

#include "imagelib/base/JPGEngineSwitch.h"
#include "imagelib/base/KVDebugLog.h"
#include "imagelib/base/KVDumps.h"
#include "imagelib/base/KVMemory.h"
#include "imagelib/base/KVResult.h"
#include "imagelib/bridge/JPGLibJPEG.h"
#include "imagelib/front/JPGJpeg.h"
#include "imagelib/front/NIDATALayout.h"

namespace {

// What the record asks to encode.
struct EncodeRequest {
    // Filled by ReadRequest in one pass and read only once that returned true. The stride is the
    // byte distance between the starts of two source lines.
    long bits = 0, seq = 0, quality = 0, stride = 0;
    // Points into the caller's source buffer at the first pixel to encode; nothing is copied or
    // owned here.
    const uchar *area = nullptr;
};

// Bytes of the source the record describes: the self-test reads the last one.
long long SourceExtent(const NIDATA *pNi)
{
    // Whole lines up to the last one count with their padding, the last only up to its final
    // pixel. With x = y = 0, 100 pixels of 24 bits, 50 lines and 304 bytes per line this gives 300
    // + 49 * 304 = 15196. The 64-bit terms keep large records from wrapping.
    const long long bits = pNi->InImage.BitsPerPixel;
    return ((pNi->InImage.x + static_cast<long long>(pNi->InImage.Pixel)) * bits + 7) / 8 +
           (pNi->InImage.y + static_cast<long long>(pNi->InImage.Line) - 1) * pNi->InImage.BytesPerLine;
}

KVMsg SelfTest(uchar *pSrc, const NIDATA *pNi, long *pStatus)
{
    // A null record passes here because it has no extent to test; JpegEncoder reports it
    // afterwards as a bad pointer.
    if (pNi == nullptr) return KVMsg_Ok;
    // With no lines and y = 0 the extent can come out negative, and a huge record can exceed the
    // int parameter, so both ends are clamped.
    const long long extent = std::clamp<long long>(SourceExtent(pNi), 0, INT_MAX);
    return MemoryAllocationTest(pSrc, 1, static_cast<int>(extent), pStatus);
}

// Dereferences the record unchecked, so it may only be called after the null check in JpegEncoder.
void LogInput(const NIDATA *pNi)
{
    const KV_IMAGE_IN &in = pNi->InImage;
    KVLOG(1, "In: pNi->InImage.ScanType=%d, pNi->InImage.ScanMode=%d\n", in.ScanType, in.ScanMode);
    KVLOG(1, "In: pNi->InImage.CurPages=%d, pNi->InImage.BackgroundColor=%d\n", in.CurPages, in.BackgroundColor);
    KVLOG(1, "In: pNi->InImage.x=%d, pNi->InImage.y=%d, pNi->InImage.Pixel=%u, pNi->InImage.Line=%u\n", in.x, in.y,
          in.Pixel, in.Line);
    KVLOG(
        1,
        "In: pNi->InImage.BitsPerPixel=%d, pNi->InImage.BytesPerLine=%u, pNi->InImage.XRes=%d, pNi->InImage.YRes=%d\n",
        in.BitsPerPixel, in.BytesPerLine, in.XRes, in.YRes);
    KVLOG(1, "In: pNi->OutImage.OutMode=%d\n", pNi->OutImage.OutMode);
}

// The depth's compression, quality byte and channel sequence; false with
// the pair when the record asks for what the encoders cannot give.
bool ReadRequest(const NIDATA *pNi, uchar *pSrc, EncodeRequest *q, KVMsg *pMessage, long *pStatus)
{
    // The mask drops the JPEGACCESS bit, so a ScanMode of 0x84 is read as kind 4.
    const int kind = pNi->InImage.ScanMode & KVKindMask;
    if (kind == 0 || kind == 1) {
        KVLOG(1, "Error!!Bad value: pNi->InImage.ScanMode=%d\n", pNi->InImage.ScanMode);
        *pMessage = KVMsg_BadValue;
        *pStatus = KVStatus_UnsupportedImage;
        return false;
    }
    q->bits = pNi->InImage.BitsPerPixel;
    // The depth, not the kind, decides which output block counts: 8 bits reads Gray, 24 and 32
    // bits read Color. The other block's compression and quality are ignored.
    if (q->bits == 8) {
        if (pNi->OutImage.Gray.Compression != KV_COMPRESSION_JPEG) {
            KVLOG(1, "Error!!Bad value: pNi->OutImage.Gray.Compression=%d\n", pNi->OutImage.Gray.Compression);
            *pMessage = KVMsg_BadValue;
            *pStatus = KVStatus_UnsupportedImage;
            return false;
        }
        q->quality = pNi->OutImage.Gray.JPEGQuality;
        q->seq = 0;
    } else if (q->bits == 24 || q->bits == 32) {
        if (pNi->OutImage.Color.Compression != KV_COMPRESSION_JPEG) {
            KVLOG(1, "Error!!Bad value: pNi->OutImage.Color.Compression=%d\n", pNi->OutImage.Color.Compression);
            *pMessage = KVMsg_BadValue;
            *pStatus = KVStatus_UnsupportedImage;
            return false;
        }
        q->quality = pNi->OutImage.Color.JPEGQuality;
        // Kinds 8 and 16 give sequences 2 and 5; any other kind that got this far counts as
        // sequence 1.
        q->seq = KVEncoderChannelSeqOfKind(kind);
    } else {
        KVLOG(1, "Error!!Not supported: pNi->InImage.BitsPerPixel=%d\n", pNi->InImage.BitsPerPixel);
        *pMessage = KVMsg_Unsupported;
        *pStatus = KVStatus_UnsupportedMode;
        return false;
    }
    // The image kind's pixel layout must be the depth's.
    *pMessage = jpgCheckBitsAndChannelSeq(q->bits, q->seq, pStatus);
    if (*pMessage != KVMsg_Ok) {
        KVLOG(1, "Error!!Bad value: pNi->InImage.BitsPerPixel=%ld, pNi->InImage.ScanMode=%d\n", q->bits,
              pNi->InImage.ScanMode);
        return false;
    }
    // A BytesPerLine of 0, or one too small for the pixels, falls back to tightly packed lines:
    // 100 pixels of 24 bits give 300, while a given 304 is kept.
    q->stride = std::max<long>(pNi->InImage.BytesPerLine, (q->bits * pNi->InImage.Pixel + 7) / 8);
    // Skips y whole lines, then x pixels. With y = 2, a stride of 304, x = 10 and 24 bits the
    // offset is 608 + 30 = 638 bytes.
    q->area = pSrc + static_cast<size_t>(pNi->InImage.y) * q->stride + (q->bits * pNi->InImage.x + 7) / 8;
    return true;
}

// true when libjpeg-turbo did the work (its outcome in the pair).
bool EncodeOnLibJPEG(const NIDATA *pNi, const EncodeRequest &q, uchar **pDes, u64 *pulSize, KVMsg *pMessage,
                     long *pStatus)
{
    uchar id = 0;
    const long width = pNi->InImage.Pixel, height = pNi->InImage.Line;
    // The three steps run in order on one id, each only if the one before succeeded. A failure in
    // the first two returns false, which sends Encode to the own codec.
    KVMsg message = jpgLibJPEGEncoderInitialize(&id, q.quality, q.seq, q.bits, width, height, pNi->InImage.XRes,
                                                pNi->InImage.YRes, pStatus);
    if (message == KVMsg_Ok) message = jpgLibJPEGEncoderWriteStrip(&id, q.area, height, q.stride, pStatus);
    if (message == KVMsg_Ok) {
        // Finish reports into its own variable so that its status replaces the one from the
        // earlier steps only when it fails. From here on the result is final: even a failed Finish
        // returns true, and the own codec is not tried.
        long finishStatus = 0;
        *pMessage = jpgLibJPEGEncoderFinish(&id, pDes, pulSize, &finishStatus);
        if (*pMessage != KVMsg_Ok) *pStatus = finishStatus;
        jpgReset(&id, 0);
        return true;
    }
    // The id is local to this call, so it has to be given back on this path too, before it goes
    // out of scope.
    jpgReset(&id, 0);
    if (message == KVMsg_Exception) {
        // Same call that library start makes when libjpeg cannot be loaded: an exception turns it
        // off for later images as well, while other failures leave it on.
        jpgDoRunLibJPEG(1);
        KVLOG(1, "LibJpeg throws exception. Turn to use KQJpeg. Msg=%ld, Status=%ld\n", message, *pStatus);
    }
    return false;
}

// Needs non-null pointers throughout. A request that ReadRequest refuses leaves the size at 0 and
// the record unchanged.
KVMsg Encode(uchar *pSrc, uchar **pDes, NIDATA *pNi, u64 *pulJFIFSize, long *pStatus)
{
    KVMsg message = KVMsg_Ok;
    EncodeRequest q;
    *pulJFIFSize = 0;
    if (!ReadRequest(pNi, pSrc, &q, &message, pStatus)) return message;
    // When the first attempt fails, its message and status are dropped and the own codec's outcome
    // is the one reported. Only the own codec is handed the compact bit.
    if (!jpgLibJPEGInUse() || !EncodeOnLibJPEG(pNi, q, pDes, pulJFIFSize, &message, pStatus)) {
        *pStatus = KVStatus_Ok;
        message = jpgEncoder(q.area, pDes, (pNi->OutImage.OutMode & KV_OUTMODE_COMPACT) != 0, q.quality, q.bits, q.seq,
                             pNi->InImage.Pixel, pNi->InImage.Line, q.stride, pNi->InImage.XRes, pNi->InImage.YRes,
                             pulJFIFSize, pStatus);
    }
    // Runs after the encoders because the compact bit is read from OutMode above. The bits are
    // added, not replaced: 0x2000 with ScanMode 4 becomes 0x2084. This and the sizes are written
    // even if encoding failed.
    pNi->OutImage.OutMode = static_cast<u16>(pNi->OutImage.OutMode | pNi->InImage.ScanMode | JPEGACCESS);
    pNi->OutImage.ImageWidth = static_cast<int32_t>(pNi->InImage.Pixel);
    pNi->OutImage.ImageHeight = static_cast<int32_t>(pNi->InImage.Line);
    // An encoder that reports success but no bytes is turned into a failure, so a caller seeing 0
    // can rely on a non-empty stream.
    if (message == KVMsg_Ok && *pulJFIFSize == 0) {
        KVLOG(1, "Error!!Wrong Jpeg size: pulJFIFSize[0]=0x%d", 0);
        message = KVMsg_Failed;
        *pStatus = KVStatus_IllegalId;
    }
    return message;
}

}  // namespace

long JpegEncoder(unsigned char *pSrc, unsigned char **pDes, NIDATA *pNi, uint64_t *pulJFIFSize, long *pStatus)
{
    KVLOG(1, "In\n");
    // Collected locally and passed on at each exit, so the steps in between have a valid status
    // pointer whatever the caller gave.
    long status = KVStatus_Ok;
    KVMsg message = SelfTest(pSrc, pNi, &status);
    if (message != KVMsg_Ok) {
        KVSetStatus(pStatus, status);
        return message;
    }
    KVLOG(1, "In: pSrc=%p, pDes=%p, pNi=%p, pulJFIFSize=%p\n", static_cast<void *>(pSrc), static_cast<void *>(pDes),
          static_cast<void *>(pNi), static_cast<void *>(pulJFIFSize));
    // Both pointers are required even for the reset call below, which takes the id from the
    // record.
    if (pulJFIFSize == nullptr || pNi == nullptr) {
        KVLOG(1, "Error!!Bad value: pNi=%p, pulJFIFSize=%p\n", static_cast<void *>(pNi),
              static_cast<void *>(pulJFIFSize));
        KVSetStatus(pStatus, KVStatus_BadPointer);
        return KVMsg_BadValue;
    }
    if (pSrc != nullptr || pDes != nullptr) LogInput(pNi);
    // Neither buffer given means release: the id kept in the record is reset and the size is left
    // alone. Encoding itself never uses that id.
    if (pSrc == nullptr && pDes == nullptr) {
        KVLOG(2, "Reset Jpeg Encoder.\n");
        jpgReset(&pNi->KVJPGImageId, 0);
    } else if (pSrc == nullptr || pDes == nullptr) {
        KVLOG(1, "Error!!Illegal input buffer: pSrc=%p, pDes=%p\n", static_cast<void *>(pSrc),
              static_cast<void *>(pDes));
        message = KVMsg_IllegalBuffer;
        status = KVStatus_IllegalBuffer;
    } else {
        message = Encode(pSrc, pDes, pNi, pulJFIFSize, &status);
        KVLOG(1, "Out: OutImage.ImageWidth=%d, OutImage.ImageHeight=%d, ulJFIFSize=%llu\n", pNi->OutImage.ImageWidth,
              pNi->OutImage.ImageHeight, static_cast<unsigned long long>(*pulJFIFSize));
        KVLOG(1, "Out: *pDes=%p\n", static_cast<void *>(*pDes));
        // The dump reads the output buffer and its size, which hold a stream only after success.
        if (message == KVMsg_Ok) {
            char name[64];
            KVDumpName(name, sizeof name, "JPGJpegEn_XXXX_pDes.jpg", pNi->InImage.CurPages);
            KVDumpStream(1, *pDes, *pulJFIFSize, name);
        }
    }
    KVSetStatus(pStatus, status);
    KVLOG(1, "Out: Msg=%ld, Status=%ld\n", message, status);
    return message;
}

// Encodes first, then has the Exif text put into the finished stream, with the same buffer pointer
// and size serving as input and output. Without pInfo the result is that of JpegEncoder.
long JpegEncoderEXIF(unsigned char *pSrc, unsigned char **pDes, NIDATA *pNi, char *pInfo, uint64_t *pulJFIFSize,
                     long *pStatus)
{
    KVLOG(1, "In\n");
    long status = KVStatus_Ok;
    KVMsg message = SelfTest(pSrc, pNi, &status);
    if (message == KVMsg_Ok) message = JpegEncoder(pSrc, pDes, pNi, pulJFIFSize, &status);
    // A message of Ok does not prove there is a stream: the reset call also returns it, with pDes
    // null.
    if (message == KVMsg_Ok && pDes != nullptr && *pDes != nullptr && pulJFIFSize != nullptr && pInfo != nullptr)
        message = jpgWriteEXIFImageInfo(*pDes, *pulJFIFSize, pDes, pulJFIFSize, pInfo, &status);
    KVSetStatus(pStatus, status);
    KVLOG(1, "Out: Msg=%ld, Status=%ld\n", message, status);
    return message;
}
