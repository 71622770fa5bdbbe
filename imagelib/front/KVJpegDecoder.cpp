// The exported decoder: a JFIF stream strip by strip across calls, on
// libjpeg-turbo when it is on and loaded, else (and when it fails at the
// first strip) on the own codec.
#include <algorithm>
#include <atomic>
#include <climits>

#include "imagelib/base/JPGEngineSwitch.h"
#include "imagelib/base/KVDebugLog.h"
#include "imagelib/base/KVDumps.h"
#include "imagelib/base/KVMemory.h"
#include "imagelib/base/KVResult.h"
#include "imagelib/bridge/JPGLibJPEG.h"
#include "imagelib/bridge/JPGLibJPEGSlot.h"
#include "imagelib/front/JPGJpeg.h"
#include "imagelib/front/NIDATALayout.h"

namespace {

// Counter of the decoder's dump names; a page number in the record takes
// its place.
std::atomic<unsigned> gDumpPage{1};

// Zero stands for not known: WriteFacts skips such values and leaves the record's own in place.
struct ImageFacts {
    long bits = 0, width = 0, height = 0, bytesPerLine = 0, xRes = 0, yRes = 0;
};

struct Outcome {
    KVMsg message = KVMsg_Ok;
    long status = KVStatus_Ok;
    bool fallBack = false;  // the own codec does the work of this call
};

void DumpSource(NIDATA *pNi, const uchar *pSrc, u64 ulSize)
{
    if (pSrc == nullptr || ulSize == 0 || pNi->Jpeg.JPEGDecodeStartLine != 0) return;
    KVDumpStreamForced(pSrc, ulSize, "JPGJpegDE_Current_pSrc.jpg");
    // A page number resets the counter before it is used: page 7 is named 7 and leaves 8 for a
    // following call without a number.
    if (pNi->InImage.CurPages != 0) gDumpPage.store(pNi->InImage.CurPages);
    char name[64];
    KVDumpName(name, sizeof name, "JPGJpegDE_XXXX_pSrc.jpg", gDumpPage.fetch_add(1));
    KVDumpStream(1, pSrc, ulSize, name);
}

// Whether the strip of this call reaches the last line of the image.
bool ReachesBottom(const NIDATA *pNi, long lLines)
{
    const long start = pNi->Jpeg.JPEGDecodeStartLine;
    if (start == 0) return pNi->Jpeg.JPEGDecodeLines == 0 || pNi->Jpeg.JPEGDecodeLines >= pNi->InImage.Line;
    return start + lLines >= static_cast<long>(pNi->InImage.Line & 0xFFFF);
}

// Works on a copy of the id and stores it back once the strip is done or has failed. An outcome
// with fallBack set tells Decode to run the same call on the own codec.
Outcome DecodeOnLibJPEG(NIDATA *pNi, const uchar *pSrc, u64 ulSize, uchar **pDes, long lChannelSeq, ImageFacts *f)
{
    Outcome o;
    uchar id = pNi->KVJPGImageId;
    const long start = pNi->Jpeg.JPEGDecodeStartLine;
    // Later strips do not open the stream again; they take the facts that the first call wrote to
    // the record.
    if (start != 0) {
        // An image the own codec opened stays with it.
        if (jpgLibJPEGCoderType(id) != JPGCoderDecompressor) return Outcome{KVMsg_Ok, KVStatus_Ok, true};
        *f = ImageFacts{pNi->InImage.BitsPerPixel,
                        static_cast<long>(pNi->InImage.Pixel),
                        static_cast<long>(pNi->InImage.Line),
                        static_cast<long>(pNi->InImage.BytesPerLine),
                        pNi->InImage.XRes,
                        pNi->InImage.YRes};
    } else {
        o.message = jpgLibJPEGDecoderInitialize(&id, pSrc, ulSize, lChannelSeq, &f->bits, &f->width, &f->height,
                                                &f->xRes, &f->yRes, &o.status);
        if (o.message == KVMsg_Ok) {
            // Rounds up to whole bytes: 101 pixels at 24 bits are 2424 bits, so 303 bytes.
            f->bytesPerLine = (f->width * f->bits + 7) / 8;
            // The record is filled before the strip is read, because the line count and stride
            // below come from it, and so do the facts of later strips.
            pNi->InImage.Pixel = static_cast<u32>(f->width);
            pNi->OutImage.ImageWidth = static_cast<int32_t>(f->width);
            pNi->InImage.BitsPerPixel = static_cast<u8>(f->bits);
            pNi->InImage.Line = static_cast<u32>(f->height);
            pNi->OutImage.ImageHeight = static_cast<int32_t>(f->height);
            pNi->InImage.BytesPerLine = static_cast<u32>(f->bytesPerLine);
            // A stream without a resolution leaves the caller's value standing.
            if (f->xRes > 0) pNi->InImage.XRes = static_cast<u16>(f->xRes);
            if (f->yRes > 0) pNi->InImage.YRes = static_cast<u16>(f->yRes);
        }
    }
    long lines = 0;
    if (o.message == KVMsg_Ok) {
        const long last = static_cast<long>(pNi->InImage.Line & 0xFFFF);
        lines = pNi->Jpeg.JPEGDecodeLines;
        // Cuts the last strip to what is left: start 96 plus 16 lines passes 100, so 4 are read. A
        // count of 0 is not cut but becomes the full height on the next line.
        if (lines != 0 && start + lines > last) lines = last - start;
        if (lines == 0) lines = pNi->InImage.Line;
        o.message = jpgLibJPEGDecoderReadStrip(&id, pDes, lines, pNi->InImage.BytesPerLine, &o.status);
    }
    long ignored = 0;
    if (o.message == KVMsg_Ok) {
        // Closes the decoder with the last strip; before that it stays open under the id for the
        // next call.
        if (ReachesBottom(pNi, lines)) jpgLibJPEGDecoderFinish(&id, &ignored);
        pNi->KVJPGImageId = id;
        return o;
    }
    // Closed before any fallback, so the own codec does not start on an id that libjpeg still
    // holds.
    jpgLibJPEGDecoderFinish(&id, &ignored);
    pNi->KVJPGImageId = id;
    // After an exception on a later strip the call ends as failed and does not go to the own
    // codec. Other failures fall back on any strip.
    if (o.message == KVMsg_Exception && start != 0) return o;
    // Only an exception on the first strip gets here to change the engine switch; other failures
    // fall back without touching it.
    if (o.message == KVMsg_Exception) {
        jpgDoRunLibJPEG(1);
        KVLOG(1, "LibJpeg throws exception. Turn to use KQJpeg. Msg=%ld, Status=%ld\n", o.message, o.status);
    }
    return Outcome{o.message, o.status, true};
}

// Takes start and line count straight from the record, without the cutting done for libjpeg, and
// leaves the record's other fields to WriteFacts.
Outcome DecodeOnOwnCodec(NIDATA *pNi, const uchar *pSrc, u64 ulSize, uchar **pDes, long lChannelSeq, ImageFacts *f)
{
    Outcome o;
    uchar id = pNi->KVJPGImageId;
    o.message = jpgDecoder(&id, pSrc, pDes, ulSize, pNi->Jpeg.JPEGDecodeStartLine, pNi->Jpeg.JPEGDecodeLines,
                           lChannelSeq, &f->bits, &f->width, &f->height, &f->bytesPerLine, &f->xRes, &f->yRes,
                           &o.status);
    pNi->KVJPGImageId = id;
    return o;
}

// Copies the known facts into the record, then sets samples and pixel kind by depth. A depth other
// than 8, 24 or 32 returns early and leaves both as they were.
void WriteFacts(NIDATA *pNi, const ImageFacts &f)
{
    if (f.width > 0) {
        pNi->InImage.Pixel = static_cast<u32>(f.width);
        pNi->OutImage.ImageWidth = static_cast<int32_t>(f.width);
    }
    if (f.height > 0) {
        pNi->InImage.Line = static_cast<u32>(f.height);
        pNi->OutImage.ImageHeight = static_cast<int32_t>(f.height);
    }
    if (f.bits > 0) pNi->InImage.BitsPerPixel = static_cast<u8>(f.bits);
    if (f.bytesPerLine > 0) pNi->InImage.BytesPerLine = static_cast<u32>(f.bytesPerLine);
    if (f.xRes > 0) pNi->InImage.XRes = static_cast<u16>(f.xRes);
    if (f.yRes > 0) pNi->InImage.YRes = static_cast<u16>(f.yRes);
    int kind = 0;
    switch (f.bits) {
    case 8:
        pNi->InImage.SamplePerPixel = 1;
        kind = KV_KIND_GRAY8;
        break;
    case 24:
        pNi->InImage.SamplePerPixel = 3;
        kind = KV_KIND_RGB24;
        break;
    case 32:
        pNi->InImage.SamplePerPixel = 4;
        // 32 bits alone does not tell the channel order, so the kind comes from the output mode
        // the caller asked for.
        kind = pNi->OutImage.OutMode & KVKindMask;
        break;
    default: return;
    }
    // Replaces the kind but keeps JPEGACCESS, so the record still says that its input is a JPEG
    // stream.
    pNi->InImage.ScanMode = static_cast<u8>((pNi->InImage.ScanMode & JPEGACCESS) | kind);
}

Outcome Decode(uchar *pSrc, uchar **pDes, NIDATA *pNi, u64 ulSize, ImageFacts *f)
{
    // Without a destination the call is a query: the facts are read from the stream and no pixels
    // are decoded.
    if (pDes == nullptr) {
        Outcome o;
        o.message = jpgGetJFIFImageInfo(pSrc, ulSize, &f->bits, &f->width, &f->height, &f->xRes, &f->yRes, nullptr,
                                        nullptr, nullptr, nullptr, nullptr, &o.status);
        f->bytesPerLine = (f->width * f->bits + 7) / 8;
        return o;
    }
    const long seq = KVDecoderChannelSeqOfKind(pNi->OutImage.OutMode);
    if (jpgLibJPEGInUse()) {
        // On a fallback the facts are cleared first, so values from a half-done libjpeg attempt do
        // not mix with the own codec's.
        Outcome o = DecodeOnLibJPEG(pNi, pSrc, ulSize, pDes, seq, f);
        if (!o.fallBack) return o;
        *f = ImageFacts{};
    }
    return DecodeOnOwnCodec(pNi, pSrc, ulSize, pDes, seq, f);
}

}  // namespace

// Decodes one strip per call, keeping its place through the id and start line in the record. The
// order is self-test, pointer checks, dump, then either a reset or a decode. Facts are written
// back on success, and a failed decode resets the image.
long JpegDecoder(unsigned char *pSrc, unsigned char **pDes, NIDATA *pNi, uint64_t *pulJpegSize, long *pStatus)
{
    KVLOG(1, "In\n");
    long status = KVStatus_Ok;
    KVMsg message = KVMsg_Ok;
    if (pulJpegSize != nullptr) {
        // The size is capped before the cast, as a larger one would not fit in an int. A failure
        // here returns before the image is touched, so an open image is not reset.
        message = MemoryAllocationTest(pSrc, 1, static_cast<int>(std::min<u64>(*pulJpegSize, INT_MAX)), &status);
        if (message != KVMsg_Ok) {
            KVSetStatus(pStatus, status);
            return message;
        }
    }
    KVLOG(1, "In: pSrc=%p, pDes=%p, pNi=%p, pulJpegSize=%p\n", static_cast<void *>(pSrc), static_cast<void *>(pDes),
          static_cast<void *>(pNi), static_cast<void *>(pulJpegSize));
    // A source needs its size. Leaving out both is allowed, since that is how a reset is asked
    // for.
    if (pNi == nullptr || (pSrc != nullptr && pulJpegSize == nullptr)) {
        KVLOG(1, "Error!!Bad value: pNi=%p, pulJpegSize=%p\n", static_cast<void *>(pNi),
              static_cast<void *>(pulJpegSize));
        KVSetStatus(pStatus, KVStatus_BadPointer);
        return KVMsg_BadValue;
    }
    const u64 size = (pSrc != nullptr && pulJpegSize != nullptr) ? *pulJpegSize : 0;
    DumpSource(pNi, pSrc, size);
    // No source and no destination drops whatever image the id holds and ends with success.
    if (pSrc == nullptr && pDes == nullptr) {
        KVLOG(2, "Reset Jpeg Decoder.\n");
        jpgReset(&pNi->KVJPGImageId, 0);
    } else {
        const long start = pNi->Jpeg.JPEGDecodeStartLine;
        const long lines = (start != 0 && pNi->Jpeg.JPEGDecodeLines == 0) ? 1 : pNi->Jpeg.JPEGDecodeLines;
        ImageFacts facts;
        // Strips come in multiples of 16 lines: 32 passes, 40 leaves 8 and is refused. The last
        // strip is asked for in full too, even if fewer lines remain.
        if (lines % 16 != 0) {
            KVLOG(1, "Error!!Wrong Jpeg decoding lines: Jpeg.JPEGDecodeLines=0x%d\n", pNi->Jpeg.JPEGDecodeLines);
            message = KVMsg_BadValue;
            status = KVStatus_BadValue;
        } else if (size == 0) {
            KVLOG(1, "Error!!Parameters: pSrc=%p, pulJpegSize=%p\n", static_cast<void *>(pSrc),
                  static_cast<void *>(pulJpegSize));
            message = KVMsg_IllegalBuffer;
            status = KVStatus_IllegalBuffer;
        } else {
            Outcome o = Decode(pSrc, pDes, pNi, size, &facts);
            message = o.message;
            status = o.status;
        }
        if (message == KVMsg_Ok) {
            WriteFacts(pNi, facts);
        } else {
            // A failed call ends the image: the next call starts over, and
            // nothing the image held is left allocated.
            jpgReset(&pNi->KVJPGImageId, 0);
        }
        KVLOG(1, "Out: pNi->InImage.BitsPerPixel=%d, pNi->InImage.Pixel=%u, pNi->InImage.Line=%u\n",
              pNi->InImage.BitsPerPixel, pNi->InImage.Pixel, pNi->InImage.Line);
        if (pDes != nullptr) KVLOG(1, "Out: *pDes=%p\n", static_cast<void *>(*pDes));
    }
    KVSetStatus(pStatus, status);
    KVLOG(1, "Out: Msg=%ld, Status=%ld\n", message, status);
    return message;
}

// Decodes as JpegDecoder does and then reads the Exif texts from the same stream, on each strip's
// call and not just the first.
long JpegDecoderEXIF(unsigned char *pSrc, unsigned char **pDes, NIDATA *pNi, char *pInfo, uint64_t *pulJpegSize,
                     long *pStatus)
{
    KVLOG(1, "In\n");
    long status = KVStatus_Ok;
    KVMsg message = KVMsg_Ok;
    if (pulJpegSize != nullptr)
        message = MemoryAllocationTest(pSrc, 1, static_cast<int>(std::min<u64>(*pulJpegSize, INT_MAX)), &status);
    if (message == KVMsg_Ok) message = JpegDecoder(pSrc, pDes, pNi, pulJpegSize, &status);
    // The texts are read after a good decode, and only when there is a stream and a place for
    // them. If that read fails, its message and status are returned although the pixels are
    // already in *pDes.
    if (message == KVMsg_Ok && pSrc != nullptr && pulJpegSize != nullptr && *pulJpegSize != 0 && pInfo != nullptr)
        message = jpgReadEXIFImageInfo(pSrc, *pulJpegSize, pInfo, &status);
    KVSetStatus(pStatus, status);
    KVLOG(1, "Out: Msg=%ld, Status=%ld\n", message, status);
    return message;
}
