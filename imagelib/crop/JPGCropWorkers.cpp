#include "imagelib/crop/JPGCropWorkers.h"

#include "imagelib/base/KVDebugLog.h"
#include "imagelib/base/KVResult.h"

namespace {

KVMsg Failed(KVMsg message, KVStatus status, long *pStatus)
{
    KVLOG(1, "Error!!Tessaro Jpeg failed: Out=%ld, Status=%ld\n", message, status);
    KVSetStatus(pStatus, status);
    return message;
}

KVMsg Unsupported(KVMsg message, KVStatus status, long *pStatus)
{
    KVLOG(1, "Error!!Tessaro Jpeg unsupported: Out=%ld, Status=%ld\n", message, status);
    KVSetStatus(pStatus, status);
    return message;
}

void Set(long *p, long v)
{
    if (p != nullptr) *p = v;
}

}  // namespace

KVMsg JPGKQJpegCrop(long lNumThreads, long lDoCrop, long lDoFixedSizeCrop, long lDoInputJpeg, uchar *pSrc,
                    u64 ulJpegSizeSrc, long lBitsPerPixel, long /*lChannelSeq*/, long lSrcWidth, long lSrcHeight,
                    long lSrcBytesPerLine, long /*lXResolution*/, long /*lYResolution*/, long lDoOutputJpeg,
                    long /*lQuality*/, uchar **pDes, u64 *pulJpegSizeDes, long /*lDesRGBChannelSeq*/,
                    const long *plDesImagePadVal, long *plDesWidth, long *plDesHeight, long *plDesBytesPerLine,
                    long *pStatus)
{
    KVLOG(1, "In: lNumThreads=%ld, lDoCrop=%ld, lDoFixedSizeCrop=%ld, lDoInputJpeg=%ld\n", lNumThreads, lDoCrop,
          lDoFixedSizeCrop, lDoInputJpeg);
    KVMsg message = KVMsg_Ok;
    if (lNumThreads < 1) {
        message = Failed(KVMsg_BadValue, KVStatus_BadValue, pStatus);
    } else if (pDes == nullptr || pSrc == nullptr || plDesWidth == nullptr || pulJpegSizeDes == nullptr ||
               plDesBytesPerLine == nullptr || plDesHeight == nullptr ||
               (lDoFixedSizeCrop != 0 && plDesImagePadVal == nullptr)) {
        message = Failed(KVMsg_BadValue, KVStatus_BadPointer, pStatus);
    } else if (lDoInputJpeg == 0 && lBitsPerPixel != 8 && lBitsPerPixel != 24 && lBitsPerPixel != 32) {
        message = Unsupported(KVMsg_Unsupported, KVStatus_UnsupportedBitsPerPixel, pStatus);
    } else if (lDoInputJpeg == 0 &&
               (lSrcHeight < 1 || lSrcWidth < 1 || lSrcBytesPerLine < lBitsPerPixel * lSrcWidth / 8)) {
        message = Failed(KVMsg_BadValue, KVStatus_BadValue, pStatus);
    } else if (lDoInputJpeg != 0 && ulJpegSizeSrc == 0) {
        message = Failed(KVMsg_BadValue, KVStatus_BadValue, pStatus);
    } else {
        // The re-encoding, crop and canvas passes are not built yet.
        message = Unsupported(KVMsg_Unsupported, KVStatus_UnsupportedMode, pStatus);
    }
    if (lDoOutputJpeg != 0) {
        Set(plDesBytesPerLine, 0);
        if (pulJpegSizeDes != nullptr) *pulJpegSizeDes = 0;
    }
    Set(plDesWidth, 0);
    Set(plDesHeight, 0);
    KVLOG(1, "MSGOut: %ld\n", message);
    return message;
}

KVMsg JPGKQJpegCropStrip(long lNumThreads, long lDoCrop, long lDoFixedSizeCrop, long lDoInputJpeg,
                         JPGCropSlot *pJPGCrop, long lDoOutputJpeg, long /*lDesStripHeight*/, long lQuality,
                         uchar **pDes, u64 *pulJpegSizeDes, long /*lDesRGBChannelSeq*/, const long *plDesImagePadVal,
                         long *plDesStripHeight, long *plDesWidth, long *plDesHeight, long *plDesBytesPerLine,
                         long *pStatus)
{
    KVLOG(1, "In: lNumThreads=%ld, lDoCrop=%ld, lDoFixedSizeCrop=%ld, lDoInputJpeg=%ld\n", lNumThreads, lDoCrop,
          lDoFixedSizeCrop, lDoInputJpeg);
    KVMsg message = KVMsg_Ok;
    if (pJPGCrop == nullptr || pStatus == nullptr) {
        message = Failed(KVMsg_BadValue, KVStatus_BadPointer, pStatus);
    } else if (lNumThreads < 1) {
        message = Failed(KVMsg_BadValue, KVStatus_BadValue, pStatus);
    } else if (pDes == nullptr || pJPGCrop->pFirst == nullptr || plDesWidth == nullptr || plDesStripHeight == nullptr ||
               plDesHeight == nullptr || (lDoFixedSizeCrop != 0 && plDesImagePadVal == nullptr) ||
               pJPGCrop->pFirst->pMemory == nullptr) {
        message = Failed(KVMsg_BadValue, KVStatus_BadPointer, pStatus);
    } else if (lDoOutputJpeg != 0 && pulJpegSizeDes == nullptr) {
        message = Failed(KVMsg_BadValue, KVStatus_BadPointer, pStatus);
    } else if (lDoOutputJpeg != 0 && ((lQuality >> 4) & 0x07) > 3) {
        message = Failed(KVMsg_BadValue, KVStatus_BadValue, pStatus);
    } else if (lDoOutputJpeg == 0 && plDesBytesPerLine == nullptr) {
        message = Failed(KVMsg_BadValue, KVStatus_BadPointer, pStatus);
    } else {
        // The strip-wise crop and canvas passes are not built yet.
        message = Unsupported(KVMsg_Unsupported, KVStatus_UnsupportedMode, pStatus);
    }
    Set(plDesStripHeight, 0);
    Set(plDesWidth, 0);
    Set(plDesHeight, 0);
    if (lDoOutputJpeg != 0 && pulJpegSizeDes != nullptr) *pulJpegSizeDes = 0;
    KVLOG(1, "MSGOut: %ld\n", message);
    return message;
}
