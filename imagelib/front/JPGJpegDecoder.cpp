// The front's strip-wise decoder over the own codec.
#include <algorithm>

#include "imagelib/base/KVDebugLog.h"
#include "imagelib/base/KVMemory.h"
#include "imagelib/base/KVResult.h"
#include "imagelib/codec/JPGCodec.h"
#include "imagelib/front/JPGJpeg.h"
#include "imagelib/front/KVArgCheck.h"

namespace {

// JPEG frame headers store width and height in 16 bits.
constexpr long kMaxSide = 65535;

// Gathers the arguments so that the captureless lambdas of the check table can read them. Id()
// bears a null pointer because it is also used for logging before the arguments are checked.
struct DecoderArgs {
    const uchar *pbyImageId;
    const uchar *pJFIF;
    uchar **pImage;
    u64 ulJFIFSize;
    long lPosY, lStripLines;
    const long *plBitsPerPixel, *plWidth, *plHeight, *plBytesPerLine;
    int Id() const { return pbyImageId != nullptr ? *pbyImageId : 0; }
};

// The %p format expects a void pointer, so typed pointers go through this.
const void *P(const void *p) { return p; }

// Each row holds a test that is true for a bad argument, the message and status to return, and a
// log call or null. The resolution pointers have no row because they may be null.
constexpr KVArgCheck<DecoderArgs> kDecoderChecks[] = {
    {[](const DecoderArgs &a) { return a.pbyImageId == nullptr; }, KVMsg_BadValue, KVStatus_BadPointer, nullptr},
    {[](const DecoderArgs &a) { return a.pImage == nullptr || a.pJFIF == nullptr; }, KVMsg_BadValue,
     KVStatus_BadPointer,
     [](const DecoderArgs &a) {
         KVLOG(1, "Error!!ID=%d, Bad value: pJFIF=%p, pImage=%p\n", a.Id(), P(a.pJFIF), P(a.pImage));
     }},
    {[](const DecoderArgs &a) { return a.plBitsPerPixel == nullptr || a.plWidth == nullptr; }, KVMsg_BadValue,
     KVStatus_BadPointer,
     [](const DecoderArgs &a) {
         KVLOG(1, "Error!!ID=%d, Bad value: plBitsPerPixel=%p, plWidth=%p\n", a.Id(), P(a.plBitsPerPixel),
               P(a.plWidth));
     }},
    {[](const DecoderArgs &a) { return a.plHeight == nullptr || a.plBytesPerLine == nullptr; }, KVMsg_BadValue,
     KVStatus_BadPointer,
     [](const DecoderArgs &a) {
         KVLOG(1, "Error!!ID=%d, Bad value: plHeight=%p, plBytesPerLine=%p\n", a.Id(), P(a.plHeight),
               P(a.plBytesPerLine));
     }},
    {[](const DecoderArgs &a) { return a.lPosY < 0 || a.ulJFIFSize == 0; }, KVMsg_BadValue, KVStatus_BadValue,
     [](const DecoderArgs &a) {
         KVLOG(1, "Error!!ID=%d, Bad value: ulJFIFSize=%llu, lPosY=%ld\n", a.Id(),
               static_cast<unsigned long long>(a.ulJFIFSize), a.lPosY);
     }},
    {[](const DecoderArgs &a) { return a.lStripLines < 0; }, KVMsg_BadValue, KVStatus_BadValue,
     [](const DecoderArgs &a) { KVLOG(1, "Error!!ID=%d, Bad value: lStripLines=%ld\n", a.Id(), a.lStripLines); }},
};

void Put(long *p, long value)
{
    if (p != nullptr) *p = value;
}

// Output depth and sequence: gray stays 8 bits and 0; colour asked for 2, 4
// or 5 gives 32 bits, for 3 gives 24 and 3, for anything else 24 and 1.
void OutputLayout(long lImageBits, long lAsked, long *plBits, long *plSeq)
{
    if (lImageBits == 8) {
        *plBits = 8;
        *plSeq = 0;
    } else if (lAsked == 2 || lAsked == 4 || lAsked == 5) {
        *plBits = 32;
        *plSeq = lAsked;
    } else {
        *plBits = 24;
        *plSeq = lAsked == 3 ? 3 : 1;
    }
}

// Lines of the strip at lPosY, or -1 when the request is refused: 0 or at
// least the height is the whole image (at line 0 only); a strip that stops
// short of the bottom is a multiple of 16 lines; the last one is cut to the
// lines left.
long StripLines(long lPosY, long lStripLines, long lHeight)
{
    if (lStripLines == 0 || lStripLines >= lHeight) return lPosY == 0 ? lHeight : -1;
    if (lPosY + lStripLines < lHeight && lStripLines % 16 != 0) return -1;
    return std::min(lStripLines, lHeight - lPosY);
}

}  // namespace

// After the argument checks there is a single way out: each step runs only while message is still
// KVMsg_Ok, so a failure at any point falls through to the shared clean-up and to the writing of
// the results.
KVMsg jpgDecoder(uchar *pbyImageId, const uchar *pJFIF, uchar **pImage, u64 ulJFIFSize, long lPosY, long lStripLines,
                 long lRGBChannelSeq, long *plBitsPerPixel, long *plWidth, long *plHeight, long *plBytesPerLine,
                 long *plXResolution, long *plYResolution, long *pStatus)
{
    const DecoderArgs args{pbyImageId,  pJFIF,          pImage,  ulJFIFSize, lPosY,
                           lStripLines, plBitsPerPixel, plWidth, plHeight,   plBytesPerLine};
    KVLOG(2, "In: Id=%d, pJFIF=%p, pImage=%p, ulJFIFSize=%llu, lPosY=%ld, lStripLines=%ld, lRGBChannelSeq=%ld\n",
          args.Id(), P(pJFIF), P(pImage), static_cast<unsigned long long>(ulJFIFSize), lPosY, lStripLines,
          lRGBChannelSeq);
    if (const auto *refusal = KVFirstRefusal(kDecoderChecks, args)) {
        KVSetStatus(pStatus, refusal->status);
        return refusal->message;
    }

    KVMsg message = KVMsg_Ok;
    long status = KVStatus_Ok;
    // The codec works on an int, the caller holds one byte; the local value is written back at the
    // end, whatever the outcome.
    int id = *pbyImageId;
    long imageBits = 0, width = 0, height = 0, xRes = 0, yRes = 0;
    JPGMsg result;
    if (lPosY == 0) {
        jpgReset(pbyImageId, 0);
        // The local copy was read before the reset and would still carry the released id.
        id = 0;
        result = KVJPGWriteJFIF(&id, pJFIF, ulJFIFSize, 0, &imageBits, &width, &height, &xRes, &yRes, nullptr, nullptr,
                                nullptr, nullptr, nullptr);
    } else {
        // Later strips take the facts from the state kept under the id and do not read pJFIF,
        // though it must still pass the argument checks.
        result = KVJPGGetJFIFInfo(&id, &imageBits, &width, &height, &xRes, &yRes, nullptr, nullptr, nullptr, nullptr,
                                  nullptr);
    }
    message = jpgGetKVMessage(result, &status);

    long bits = 0, seq = 0, bytesPerLine = 0;
    uchar *allocated = nullptr;
    if (message == KVMsg_Ok) {
        OutputLayout(imageBits, lRGBChannelSeq, &bits, &seq);
        // Lines are packed to whole bytes without further alignment: 1001 pixels of 24 bits give
        // 3003 bytes.
        bytesPerLine = (bits * width + 7) / 8;
        // Facts outside these ranges are treated as a call out of order, such as a strip asked for
        // before its stream was opened. This also bounds the allocation below.
        if ((imageBits != 8 && imageBits != 24 && imageBits != 32) || width < 1 || width > kMaxSide || height < 1 ||
            height > kMaxSide) {
            KVLOG(1, "Error!!ID=%d, Wrong Jpeg calling sequence.\n", id);
            message = KVMsg_WrongSequence;
            status = KVStatus_IllegalId;
        }
    }
    // A position at or behind the bottom decodes nothing, yet the call succeeds and reports the
    // image facts.
    if (message == KVMsg_Ok && lPosY < height) {
        const long lines = StripLines(lPosY, lStripLines, height);
        if (lines < 0) {
            KVLOG(1, "Error!!ID=%d, Wrong Jpeg decoding lines: lPosY=%ld, lStripLines=%ld\n", id, lPosY, lStripLines);
            message = KVMsg_BadValue;
            status = KVStatus_BadValue;
        } else if (*pImage == nullptr) {
            // Room for this strip only: 16 lines of 3003 bytes make 48048. A buffer passed in is
            // used as it is, so it must hold as much.
            const size_t size = static_cast<size_t>(bytesPerLine) * static_cast<size_t>(lines);
            if ((allocated = AllocateMemory(nullptr, size, 0)) == nullptr) {
                KVLOG(1, "Error!!ID=%d, MSGOut: %ld, Allocate size: %zu\n", id, KVMsg_LowMemory, size);
                message = KVMsg_LowMemory;
                status = KVStatus_LowMemory;
            }
            *pImage = allocated;
        }
        if (message == KVMsg_Ok) {
            result = KVJPGJpegDecoderStrip(&id, *pImage, bits, seq, lPosY, lines, bytesPerLine);
            message = jpgGetKVMessage(result, &status);
            // When the last strip fails, the reset in the failure branch follows this one, so it
            // must bear the id that this one leaves.
            if (lPosY + lines >= height) KVJPGResetJpeg(&id);
        }
    }
    if (message != KVMsg_Ok) {
        // Only a buffer allocated by this call is freed, and the caller's pointer goes back to
        // null; a buffer the caller brought is left alone.
        if (allocated != nullptr) {
            FreeMemory(allocated);
            *pImage = nullptr;
        }
        KVJPGResetJpeg(&id);
    }
    // Written after failures too, with 0 for whatever was not reached; only a refused argument
    // returns before this point and leaves the outputs untouched.
    Put(plBitsPerPixel, bits);
    Put(plWidth, width);
    Put(plHeight, height);
    Put(plBytesPerLine, bytesPerLine);
    Put(plXResolution, xRes);
    Put(plYResolution, yRes);
    *pbyImageId = static_cast<uchar>(id);
    KVLOG(2, "Out: Id=%d, Msg=%ld, Status=%ld, lBitsPerPixel=%ld, lWidth=%ld, lHeight=%ld\n", id, message, status, bits,
          width, height);
    KVSetStatus(pStatus, status);
    return message;
}
