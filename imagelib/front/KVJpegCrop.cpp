// The exported crop functions: the doors of the crop engine. A caller hands
// in the strips of a page, one call per strip, and then fetches the page
// strip by strip (status -1036 while more follow), or gives a one-strip page
// and its output buffer in one call. The page is kept under a crop id in the
// record's KVJPGImageId; every failure releases it.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>

#include "imagelib/base/KVDebugLog.h"
#include "imagelib/base/KVDumps.h"
#include "imagelib/base/KVMemory.h"
#include "imagelib/base/KVResult.h"
#include "imagelib/crop/JPGKVJpegCrop.h"
#include "imagelib/crop/JPGKVJpegCropInput.h"
#include "imagelib/front/JPGJpeg.h"
#include "imagelib/front/NIDATALayout.h"

namespace {

// Input strips given to a crop id since its last output, per door family.
std::atomic<long long> lIsFirstDocCrop[JPGCropSlotCount];
std::atomic<long long> lIsFirstDocCont[JPGCropSlotCount];

// The request data of the next page, for the continuous doors.
struct Request {
    uchar *pSrc = nullptr;
    // Measures the request strip in the self-test when the input is JFIF; raw input is measured by
    // lLines.
    u64 ulSize = 0;
    long lLines = 0;
};

// What sets the two door families apart, so that one body serves both.
struct Door {
    // Index 0 names front side dumps, index 1 rear side dumps.
    const char *pDumpPattern[2];
    // Points to an array of JPGCropSlotCount counters, reached through FirstDoc.
    std::atomic<long long> *pFirstDoc;
    // Lets the request data through to the engine and changes when a new crop id is taken.
    bool continuous;
};

const Door kCropDoor{{"JPGJpegCrop_0001(XXXX)_pSrc.jpg", "JPGJpegCrop_0002(XXXX)_pSrc.jpg"}, lIsFirstDocCrop, false};
const Door kContDoor{
    {"JPGJpegCropCont_0001(XXXX)_pSrc.jpg", "JPGJpegCropCont_0002(XXXX)_pSrc.jpg"}, lIsFirstDocCont, true};

// An id beyond the array falls back to slot 0, which keeps the index in range; such ids share that
// counter.
std::atomic<long long> &FirstDoc(const Door &door, int id) { return door.pFirstDoc[id < JPGCropSlotCount ? id : 0]; }

// Ends a page: clears its strip counter, resets the engine's image and zeroes the id in the
// record. The counter goes first because it is found through the id. With the id at 0, the next
// call that brings data takes a new one.
void Release(const Door &door, NIDATA *pNi)
{
    KVLOG(1, "Function resets. KVJPGImageId=%d\n", pNi->KVJPGImageId);
    if (pNi->KVJPGImageId <= JPGMaxCropId) FirstDoc(door, pNi->KVJPGImageId).store(0);
    jpgKVReset(&pNi->KVJPGImageId, 0);
    pNi->KVJPGImageId = 0;
}

// Type 3 is rear whatever the page. Type 2 goes by the page number: page 4 is rear, page 5 is
// front, and page 0 counts as even and so as rear.
bool IsRearSide(const NIDATA *pNi)
{
    const int type = pNi->InImage.ScanType;
    return type == 3 || (type == 2 && pNi->InImage.CurPages % 2 == 0);
}

// Bytes of raw input the record describes, for the self-test.
long long RawExtent(const NIDATA *pNi, long long lines)
{
    // The last line counts only up to its final pixel, as its padding may not be there. Ten lines
    // of 304 bytes with 100 pixels at 24 bits give 9 * 304 + 300 = 3036. The widening to long long
    // keeps the products from wrapping at 32 bits.
    return (lines - 1) * static_cast<long long>(pNi->InImage.BytesPerLine) +
           (static_cast<long long>(pNi->InImage.BitsPerPixel) * pNi->InImage.Pixel + 7) / 8;
}

// Tests the bytes that a strip claims to have, by stream size for JFIF and by geometry for raw
// lines.
KVPair SelfTest(uchar *pSrc, const NIDATA *pNi, u64 ulSize, long long lines, bool jfif)
{
    const long long extent = jfif ? static_cast<long long>(std::min<u64>(ulSize, INT_MAX)) : RawExtent(pNi, lines);
    KVPair pair;
    // The test takes an int, so the extent is held between 0 and INT_MAX. Zero lines can make it
    // negative: with a stride of 304 and a 300-byte line it is -304 + 300 = -4, which becomes 0.
    pair.message = MemoryAllocationTest(pSrc, 1, static_cast<int>(std::clamp<long long>(extent, 0, INT_MAX)),
                                        &pair.status);
    return pair;
}

// Prints pointer values without following them, because Enter also calls it with a null record.
void LogArguments(bool continuous, const uchar *pSrc, const uchar *pSrcRequest, uchar **pDes, const NIDATA *pNi,
                  const u64 *pulDesJFIFSize, const long *plDesStripHeight)
{
    if (continuous)
        KVLOG(1, "In: pSrc=%p, pSrcRequest=%p, pDes=%p, pNi=%p, pulDesJFIFSize=%p, plDesStripHeight=%p\n",
              static_cast<const void *>(pSrc), static_cast<const void *>(pSrcRequest), static_cast<void *>(pDes),
              static_cast<const void *>(pNi), static_cast<const void *>(pulDesJFIFSize),
              static_cast<const void *>(plDesStripHeight));
    else
        KVLOG(1, "In: pSrc=%p, pDes=%p, pNi=%p, pulDesJFIFSize=%p, plDesStripHeight=%p\n",
              static_cast<const void *>(pSrc), static_cast<void *>(pDes), static_cast<const void *>(pNi),
              static_cast<const void *>(pulDesJFIFSize), static_cast<const void *>(plDesStripHeight));
}

// Reads through the record, so it may run only after Enter has turned a null one away.
void LogInput(const NIDATA *pNi, bool continuous)
{
    const KV_IMAGE_IN &in = pNi->InImage;
    KVLOG(1, "In: pNi->InImage.ScanType=%d, pNi->InImage.ScanMode=%d\n", in.ScanType, in.ScanMode);
    KVLOG(1, "In: pNi->InImage.CurPages=%d, pNi->InImage.BackgroundColor=%d\n", in.CurPages, in.BackgroundColor);
    if (continuous) KVLOG(1, "In: pNi->InImage.CurPages=%d\n", in.CurPages);
    KVLOG(1, "In: pNi->InImage.x=%d, pNi->InImage.y=%d, pNi->InImage.Pixel=%u, pNi->InImage.Line=%u\n", in.x, in.y,
          in.Pixel, in.Line);
    KVLOG(
        1,
        "In: pNi->InImage.BitsPerPixel=%d, pNi->InImage.BytesPerLine=%u, pNi->InImage.XRes=%d, pNi->InImage.YRes=%d\n",
        in.BitsPerPixel, in.BytesPerLine, in.XRes, in.YRes);
    KVLOG(1, "In: pNi->OutImage.OutMode=%d\n", pNi->OutImage.OutMode);
}

// The depth is tested first, so 8 bits gives 0 even for JFIF input. For raw input the kind bits
// then choose: RGBX32 gives 2, XRGB32 gives 5 and the others give 1.
long RawChannelSeq(const NIDATA *pNi)
{
    if (pNi->InImage.BitsPerPixel == 8) return 0;
    if ((pNi->InImage.ScanMode & JPEGACCESS) != 0) return 1;
    const int kind = pNi->InImage.ScanMode & KVKindMask;
    return kind == KV_KIND_RGBX32 ? 2 : (kind == KV_KIND_XRGB32 ? 5 : 1);
}

// A raw input strip encoded for the dump; the dump of a JFIF is the stream.
KVPair DumpInput(const Door &door, uchar *pSrc, const NIDATA *pNi, u64 ulSize, bool jfif, bool rear)
{
    // Needs the raw dump bit and all four low level bits together; low bits of 0x07 are not
    // enough.
    if ((KVDebugLevel() & KVLevelRawDumps) == 0 || (KVDebugLevel() & 0x0F) != 0x0F || pSrc == nullptr) return KVPair{};
    KVLOG(15, "In: Saving pSrc images...\n");
    char name[80];
    // Crop has already counted this strip, so the first one is numbered 1. The remainder keeps the
    // number to four digits: strip 10001 is named as 1 again.
    const long long count = FirstDoc(door, pNi->KVJPGImageId).load();
    KVDumpName(name, sizeof name, door.pDumpPattern[rear ? 1 : 0], static_cast<unsigned>(count % 10000));
    if (jfif) {
        KVDumpStream(15, pSrc, ulSize, name);
    } else {
        // A separate record describes the strip to the encoder, so the caller's output settings
        // neither shape the dump nor get changed by it.
        NIDATA ni{};
        ni.InImage.ScanType = pNi->InImage.ScanType;
        ni.InImage.ScanMode = static_cast<uint8_t>(pNi->InImage.ScanMode & KVKindMask);
        ni.InImage.BitsPerPixel = pNi->InImage.BitsPerPixel;
        ni.InImage.SamplePerPixel = pNi->InImage.SamplePerPixel;
        ni.InImage.Pixel = pNi->InImage.Pixel;
        ni.InImage.Line = pNi->InImage.Line;
        ni.InImage.BytesPerLine = pNi->InImage.BytesPerLine;
        ni.InImage.Reserved46 = pNi->InImage.Reserved46;
        ni.InImage.XRes = pNi->InImage.XRes;
        ni.InImage.YRes = pNi->InImage.YRes;
        ni.OutImage.Gray.Compression = ni.OutImage.Color.Compression = KV_COMPRESSION_JPEG;
        ni.OutImage.Gray.JPEGQuality = ni.OutImage.Color.JPEGQuality = 12;
        ni.OutImage.OutMode = pNi->InImage.BitsPerPixel == 8 ? 2 : 4;
        // Starts null so that the encoder supplies the buffer, which is freed here on both ways
        // out.
        uchar *jpeg = nullptr;
        u64 size = 0;
        KVPair pair;
        pair.message = JpegEncoder(pSrc, &jpeg, &ni, &size, &pair.status);
        // The failure is passed up, and Crop then releases the page: a dump that cannot be encoded
        // fails the call.
        if (pair.Failed()) {
            FreeMemory(jpeg);
            return pair;
        }
        KVDumpStream(15, jpeg, size, name);
        FreeMemory(jpeg);
    }
    KVLOG(1, "Out: Saved pSrc images...\n");
    return KVPair{};
}

// The body of a door between the saved and restored crop requests.
KVPair Crop(const Door &door, uchar *pSrc, uchar **pDes, NIDATA *pNi, char *pInfo, u64 *pulDesJFIFSize,
            u64 ulSrcJFIFSize, long *plDesStripHeight, const Request &request)
{
    const bool jfif = (pNi->InImage.ScanMode & JPEGACCESS) != 0;
    // Runs before the strip is read, with the size taken from the record or the stream. The
    // request strip gets the same test, with its own size and line count.
    KVPair pair = SelfTest(pSrc, pNi, ulSrcJFIFSize, pNi->InImage.Line, jfif);
    if (!pair.Failed() && door.continuous && request.pSrc != nullptr)
        pair = SelfTest(request.pSrc, pNi, request.ulSize, request.lLines, jfif);
    if (pair.Failed()) {
        Release(door, pNi);
        return pair;
    }
    LogArguments(door.continuous, pSrc, request.pSrc, pDes, pNi, pulDesJFIFSize, plDesStripHeight);
    LogInput(pNi, door.continuous);
    // Input must start at the origin; any offset ends the page.
    if (pNi->InImage.x != 0 || pNi->InImage.y != 0) {
        KVLOG(1, "Error!! Out=%ld, Status=%ld\n", KVMsg_Unsupported, KVStatus_BadValue);
        Release(door, pNi);
        return KVFail(KVMsg_Unsupported, KVStatus_BadValue);
    }
    const bool rear = IsRearSide(pNi);
    // A JFIF caller may leave the depth at 0 and have it read from the stream. It must be known
    // before the choice of output below. If the stream cannot be read, the depth stays 0 and the
    // call goes on.
    if (jfif && pSrc != nullptr && pNi->InImage.BitsPerPixel == 0 && ulSrcJFIFSize != 0) {
        long bits = 0;
        long ignored = 0;
        if (jpgGetJFIFImageInfo(pSrc, ulSrcJFIFSize, &bits, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr, &ignored) == KVMsg_Ok)
            pNi->InImage.BitsPerPixel = static_cast<uint8_t>(bits);
    }
    // Taken after the step above, so a depth found in the stream is the one used from here on.
    const int bits = pNi->InImage.BitsPerPixel;
    bool jpegOut = false;
    uchar quality = 0;
    // The depth picks which settings count: Gray for 8 bits, Color for 24 and 32. So 8-bit input
    // with JPEG set under Color alone does not give JPEG output.
    if (bits == 8 && pNi->OutImage.Gray.Compression == KV_COMPRESSION_JPEG) {
        jpegOut = true;
        quality = pNi->OutImage.Gray.JPEGQuality;
    } else if ((bits == 24 || bits == 32) && pNi->OutImage.Color.Compression == KV_COMPRESSION_JPEG) {
        jpegOut = true;
        quality = pNi->OutImage.Color.JPEGQuality;
    } else if ((pNi->OutImage.OutMode & JPEGACCESS) != 0) {
        KVLOG(1,
              "Warning!! lIsJpegOutput=%d, but pNi->OutImage.OutMode=%d has set with JPEGACCESS. Remove JPEGACCESS "
              "setting.\n",
              0, pNi->OutImage.OutMode);
        // This edit stays in the caller's record after the call; Enter does not restore OutMode.
        pNi->OutImage.OutMode = static_cast<u16>(pNi->OutImage.OutMode & ~JPEGACCESS);
    }
    // Cleared before the engine runs, so a call that only stores a strip, or fails from here on,
    // does not leave old sizes behind.
    if (pulDesJFIFSize != nullptr) *pulDesJFIFSize = 0;
    if (plDesStripHeight != nullptr) *plDesStripHeight = 0;
    // Neither source nor destination is a request to drop the page, and it ends with success.
    if (pSrc == nullptr && pDes == nullptr) {
        Release(door, pNi);
        return KVPair{};
    }
    // An id already in the record means that its page goes on. The plain door also replaces an id
    // above JPGMaxCropId, while the continuous door keeps it.
    const bool takeId = door.continuous ? pNi->KVJPGImageId == 0
                                        : (pNi->KVJPGImageId == 0 || pNi->KVJPGImageId > JPGMaxCropId);
    if (takeId) {
        pair.message = jpgKVAssignedImageId(&pNi->KVJPGImageId, &pair.status);
        if (pair.Failed()) {
            Release(door, pNi);
            return pair;
        }
    }
    KVLOG(1, "KVJPGImageId, ptr=%p, Id=%d\n", static_cast<void *>(&pNi->KVJPGImageId), pNi->KVJPGImageId);
    const long compact = (pNi->OutImage.OutMode & KV_OUTMODE_COMPACT) != 0 ? 1 : 0;
    const bool fixed = (pNi->AutoCrop & FIXEDSIZECROP) != 0;
    bool singleShot = false;
    if (pSrc != nullptr) {
        // Counted before the dump and the single-shot test, since both depend on this strip's
        // number.
        const long long count = ++FirstDoc(door, pNi->KVJPGImageId);
        pair = DumpInput(door, pSrc, pNi, ulSrcJFIFSize, jfif, rear);
        if (pair.Failed()) {
            Release(door, pNi);
            return pair;
        }
        // Source and output in the page's first call mean a one-strip page, which the engine can
        // take straight from pSrc. If one strip came before, the count is 2 and this strip is
        // stored like the first. Fixed-size cropping also takes the stored way.
        singleShot = pDes != nullptr && count == 1 && !fixed;
        if (!singleShot) {
            pair.message = jpgKVSetInput(&pNi->KVJPGImageId, rear ? 1 : 0, jfif ? 1 : 0, 0, compact, jpegOut ? 1 : 0,
                                         quality, pSrc, ulSrcJFIFSize, bits, RawChannelSeq(pNi), pNi->InImage.Pixel,
                                         pNi->InImage.Line, pNi->InImage.BytesPerLine, pNi->InImage.XRes,
                                         pNi->InImage.YRes, &pair.status);
            if (pair.Failed()) {
                Release(door, pNi);
                return pair;
            }
        }
    }
    // Only input so far: the id and counter are kept without a release, so the next call can add a
    // strip or ask for output.
    if (pDes == nullptr) return pair;
    // Runs on each call that asks for output, later strip fetches included, and must come before
    // the crop calls below.
    if (pNi->KVJPGImageId >= 1 && pNi->KVJPGImageId <= JPGMaxCropId) {
        pair.message = jpgKVFinishInput(&pNi->KVJPGImageId, rear ? 1 : 0, jpegOut ? 1 : 0, quality, &pair.status);
        if (pair.Failed()) {
            Release(door, pNi);
            return pair;
        }
    }
    if (singleShot) {
        // Needs JPEG output together with either JFIF input or compact mode. Raw input without
        // compact mode gives 0 even when the output is JPEG.
        const long direct = (jfif || compact != 0) && jpegOut ? 1 : 0;
        pair.message = jpgKVJpegCrop(1, door.continuous ? 1 : 0, direct, pSrc, ulSrcJFIFSize,
                                     door.continuous ? request.pSrc : nullptr, door.continuous ? request.ulSize : 0,
                                     door.continuous ? request.lLines : 0, pDes, pulDesJFIFSize, pNi, pInfo,
                                     &pair.status);
        // The page comes out whole here, so its strip height is the full image height.
        if (!pair.Failed() && plDesStripHeight != nullptr) *plDesStripHeight = pNi->OutImage.ImageHeight;
        // A single-shot page has nothing left to fetch, so it is released on success as well as on
        // failure.
        Release(door, pNi);
        return pair;
    }
    pair.message = jpgKVJpegCropStrip(1, door.continuous ? 1 : 0, door.continuous ? request.pSrc : nullptr,
                                      door.continuous ? request.ulSize : 0, door.continuous ? request.lLines : 0, pDes,
                                      pulDesJFIFSize, plDesStripHeight, pNi, pInfo, &pair.status);
    // The page survives only a good call that reports more strips. The last strip and any failure
    // release it, so the caller should keep fetching until the status changes.
    if (pair.Failed() || pair.status != KVStatus_MoreStrips) Release(door, pNi);
    return pair;
}

// Shared entry of the exported crop functions: it handles a null record, narrows the crop requests
// for the time of the call, runs Crop and reports its pair.
long Enter(const Door &door, uchar *pSrc, uchar **pDes, NIDATA *pNi, char *pInfo, u64 *pulDesJFIFSize, long *pStatus,
           u64 ulSrcJFIFSize, long *plDesStripHeight, const Request &request)
{
    KVLOG(1, "In\n");
    // Without a record there is no crop id to work on, so the call logs and ends with success.
    if (pNi == nullptr) {
        LogArguments(door.continuous, pSrc, request.pSrc, pDes, pNi, pulDesJFIFSize, plDesStripHeight);
        KVLOG(1, "Reset both side.\n");
        KVSetStatus(pStatus, KVStatus_Ok);
        return KVMsg_Ok;
    }
    // These three fields are changed for the engine's sake and put back after Crop, whichever way
    // it returns. Other changes, such as the id, a depth found in the stream or a cleared
    // JPEGACCESS, stay in the record.
    const uchar autoCrop = pNi->AutoCrop, rotate = pNi->Rotate, edge = pNi->EdgeCleanup;
    // Of the automatic cropping bits, the engine gets to see only the fixed-size one.
    pNi->AutoCrop = static_cast<uchar>(autoCrop & FIXEDSIZECROP);
    pNi->Rotate = 0;
    pNi->EdgeCleanup = 0;
    KVPair pair = Crop(door, pSrc, pDes, pNi, pInfo, pulDesJFIFSize, ulSrcJFIFSize, plDesStripHeight, request);
    pNi->AutoCrop = autoCrop;
    pNi->Rotate = rotate;
    pNi->EdgeCleanup = edge;
    KVSetStatus(pStatus, pair.status);
    KVLOG(1, "Out: Msg=%ld, Status=%ld\n", pair.message, pair.status);
    return pair.message;
}

}  // namespace

long JpegCropEx(unsigned char *pSrc, unsigned char **pDes, NIDATA *pNi, char *pInfo, uint64_t *pulDesJFIFSize,
                long *pStatus, uint64_t ulSrcJFIFSize, long *plDesStripHeight)
{
    // The empty request has a null pSrc; this door does not pass request data on anyway.
    return Enter(kCropDoor, pSrc, pDes, pNi, pInfo, pulDesJFIFSize, pStatus, ulSrcJFIFSize, plDesStripHeight,
                 Request{});
}

long JpegCrop(unsigned char *pSrc, unsigned char **pDes, NIDATA *pNi, uint64_t *pulDesJFIFSize, long *pStatus,
              uint64_t ulSrcJFIFSize, long *plDesStripHeight)
{
    // Same door and same page state as JpegCropEx, with no info text.
    return JpegCropEx(pSrc, pDes, pNi, nullptr, pulDesJFIFSize, pStatus, ulSrcJFIFSize, plDesStripHeight);
}

long JpegCropContEx(unsigned char *pSrc, unsigned char **pDes, NIDATA *pNi, char *pInfo, uint64_t *pulDesJFIFSize,
                    long *pStatus, uint64_t ulSrcJFIFSize, unsigned char *pSrcRequest, uint64_t ulSrcRequestJFIFSize,
                    long lSrcRequestLines, long *plDesStripHeight)
{
    // The request fields go along as one value, but are read only because kContDoor is continuous.
    return Enter(kContDoor, pSrc, pDes, pNi, pInfo, pulDesJFIFSize, pStatus, ulSrcJFIFSize, plDesStripHeight,
                 Request{pSrcRequest, ulSrcRequestJFIFSize, lSrcRequestLines});
}

long JpegCropCont(unsigned char *pSrc, unsigned char **pDes, NIDATA *pNi, uint64_t *pulDesJFIFSize, long *pStatus,
                  uint64_t ulSrcJFIFSize, unsigned char *pSrcRequest, uint64_t ulSrcRequestJFIFSize,
                  long lSrcRequestLines, long *plDesStripHeight)
{
    return JpegCropContEx(pSrc, pDes, pNi, nullptr, pulDesJFIFSize, pStatus, ulSrcJFIFSize, pSrcRequest,
                          ulSrcRequestJFIFSize, lSrcRequestLines, plDesStripHeight);
}
