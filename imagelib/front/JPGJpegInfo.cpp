// The front's stream facts and Exif texts.
#include <cstring>

#include "imagelib/base/KVDebugLog.h"
#include "imagelib/base/KVMemory.h"
#include "imagelib/base/KVResult.h"
#include "imagelib/codec/JPGCodec.h"
#include "imagelib/front/JPGJpeg.h"

namespace {

// Reads facts and Exif texts from a JFIF stream, and writes a copy of a stream with new Exif
// texts. The public functions follow one pattern: they check pointers, then a zero size, then call
// the codec and translate its result into a message and status. Refusals found here go through one
// helper, which sets the status and hands back the message. No state is kept between calls.
KVMsg Refuse(KVMsg message, KVStatus status, long *pStatus)
{
    KVSetStatus(pStatus, status);
    return message;
}

void Zero(long *p)
{
    if (p != nullptr) *p = 0;
}

}  // namespace

KVMsg jpgGetJFIFImageInfo(const uchar *pJFIF, u64 ulJFIFSize, long *plBitsPerPixel, long *plWidth, long *plHeight,
                          long *plXResolution, long *plYResolution, long *plMCUCount, long *plStripCount,
                          long *plStripMCUCount, long *plMCUWidth, long *plMCUHeight, long *pStatus)
{
    // Cleared before the checks, so a refused call leaves zeros and not old values. Null entries
    // are skipped, which lets a caller leave out the facts it does not want.
    for (long *p : {plBitsPerPixel, plWidth, plHeight, plXResolution, plYResolution, plMCUCount, plStripCount,
                    plStripMCUCount, plMCUWidth, plMCUHeight})
        Zero(p);
    if (pJFIF == nullptr) {
        KVLOG(1, "Error!!ID=0, Bad value: pJFIF=%p\n", static_cast<const void *>(pJFIF));
        return Refuse(KVMsg_BadValue, KVStatus_BadPointer, pStatus);
    }
    if (ulJFIFSize == 0) {
        KVLOG(1, "Error!!ID=0, Bad value: ulJFIFSize=%d\n", 0);
        return Refuse(KVMsg_BadValue, KVStatus_BadValue, pStatus);
    }
    JPGMsg result = KVJPGWriteJFIF(nullptr, pJFIF, ulJFIFSize, 1, plBitsPerPixel, plWidth, plHeight, plXResolution,
                                   plYResolution, plMCUCount, plStripCount, plStripMCUCount, plMCUWidth, plMCUHeight);
    return jpgGetKVMessage(result, pStatus);
}

// The codec fills a local struct that is copied out on success, so pInfo keeps its old bytes after
// a failure. pInfo must have room for a whole EXIFImageInfo.
KVMsg jpgReadEXIFImageInfo(const uchar *pJFIF, u64 ulJFIFSize, char *pInfo, long *pStatus)
{
    if (pInfo == nullptr || pJFIF == nullptr) {
        KVLOG(1, "Error!!Bad pointer.\n");
        return Refuse(KVMsg_BadValue, KVStatus_BadPointer, pStatus);
    }
    if (ulJFIFSize == 0) {
        KVLOG(1, "Error!!Bad value.\n");
        return Refuse(KVMsg_BadValue, KVStatus_BadValue, pStatus);
    }
    EXIFImageInfo info{};
    KVMsg message = jpgGetKVMessage(KVJPGReadEXIFImageInfo(&info, pJFIF, ulJFIFSize), pStatus);
    if (message == KVMsg_Ok) std::memcpy(pInfo, &info, sizeof info);
    return message;
}

KVMsg jpgWriteEXIFImageInfo(const uchar *pJFIFSrc, u64 ulJFIFSizeSrc, uchar **pJFIFDst, u64 *pulJFIFSizeDst,
                            const char *pInfo, long *pStatus)
{
    if (pJFIFDst == nullptr || pJFIFSrc == nullptr || pInfo == nullptr || pulJFIFSizeDst == nullptr) {
        KVLOG(1, "Error!!Bad value: pJFIFSrc=%p, pJFIFDst=%p, pulJFIFSizeDst=%p\n", static_cast<const void *>(pJFIFSrc),
              static_cast<void *>(pJFIFDst), static_cast<void *>(pulJFIFSizeDst));
        return Refuse(KVMsg_BadValue, KVStatus_BadPointer, pStatus);
    }
    if (ulJFIFSizeSrc == 0) {
        KVLOG(1, "Error!!Bad value.\n");
        return Refuse(KVMsg_BadValue, KVStatus_BadValue, pStatus);
    }
    // A destination of the caller's holds the source and an Exif block; one
    // allocated here has the front's usual room.
    uchar *allocated = nullptr;
    // The function is not told how large a caller's buffer is, so this sum is a requirement on the
    // caller: source size plus JPGExifSegmentMaxSize.
    u64 capacity = ulJFIFSizeSrc + JPGExifSegmentMaxSize;
    if (*pJFIFDst == nullptr) {
        capacity = ulJFIFSizeSrc + JPGStreamSlack;
        if ((allocated = AllocateMemory(nullptr, capacity, 0)) == nullptr) {
            KVLOG(1, "Error!!MSGOut: %ld, Allocate size: %llu\n", KVMsg_LowMemory,
                  static_cast<unsigned long long>(capacity));
            // Nothing has been stored in *pJFIFDst yet, so it is still null for the caller.
            return Refuse(KVMsg_LowMemory, KVStatus_LowMemory, pStatus);
        }
        *pJFIFDst = allocated;
    }
    // Starting from zeros means that the bytes after a short text stay zero.
    EXIFImageInfo info{};
    // strnlen stops at the terminator or after EXIFTextSize bytes, so a text that fills its field
    // needs no terminator.
    std::memcpy(info.szSoftware, pInfo, strnlen(pInfo, EXIFTextSize));
    // The second text starts at a fixed offset, however short the first one is. With a first text
    // of 5 characters it still begins at EXIFTextSize, not at 6.
    const char *artist = pInfo + EXIFTextSize;
    std::memcpy(info.szArtist, artist, strnlen(artist, EXIFTextSize));
    KVMsg message = jpgGetKVMessage(
        KVJPGWriteEXIFImageInfo(&info, pJFIFSrc, ulJFIFSizeSrc, *pJFIFDst, capacity, pulJFIFSizeDst), pStatus);
    // Takes back a buffer allocated by this call and clears the caller's pointer, so the caller
    // has nothing to free after a failure.
    if (message != KVMsg_Ok && allocated != nullptr) {
        FreeMemory(allocated);
        *pJFIFDst = nullptr;
    }
    return message;
}
