// The front's one-call encoder over the own codec.
#include "imagelib/base/KVDebugLog.h"
#include "imagelib/base/KVMemory.h"
#include "imagelib/base/KVResult.h"
#include "imagelib/codec/JPGCodec.h"
#include "imagelib/front/JPGJpeg.h"
#include "imagelib/front/KVArgCheck.h"

namespace {

// Encodes one raw image into one JFIF stream in a single call. The arguments are gathered into one
// struct so that the check tables can test them: first the channel sequence, then the size
// pointer, then the rest, and the first refusal ends the call before the codec is touched. After
// that the codec opens an image id, encodes the pixels under it, reports the stream's size, copies
// the stream out and is reset. The output goes to the caller's buffer, or to one allocated here
// when the caller's pointer is null.
struct EncoderArgs {
    const uchar *pImage;
    uchar **pJFIF;
    long lQuality, lBitsPerPixel, lChannelSeq, lWidth, lHeight, lBytesPerLine;
    const u64 *pulJFIFSize;
    // Sampling and quality both come out of the one lQuality argument, so a change to that value
    // can alter both.
    long Sampling() const { return jpgQualitySampling(lQuality); }
    long Quality() const { return jpgQualityForEncoder(lQuality); }
};

// A variadic log call converts nothing by itself, so pointers are turned into the void pointer
// that %p expects.
const void *P(const void *p) { return p; }

// The channel sequence is looked at before anything else.
constexpr KVArgCheck<EncoderArgs> kEncoderSequenceCheck[] = {
    {[](const EncoderArgs &a) { return a.lChannelSeq < 0 || a.lChannelSeq > 5; }, KVMsg_Unsupported,
     KVStatus_UnsupportedImage, nullptr},
};

// Refusals that write no status: the size pointer is where the result goes.
constexpr KVArgCheck<EncoderArgs> kEncoderSizeCheck[] = {
    {[](const EncoderArgs &a) { return a.pulJFIFSize == nullptr; }, KVMsg_BadValue, KVStatus_Ok,
     [](const EncoderArgs &) { KVLOG(1, "Error!!Bad value\n"); }},
};

// Rows run from top to bottom and the first refusal wins, so a null pointer is reported ahead of a
// bad size, and a bad depth ahead of a depth that disagrees with the sequence.
constexpr KVArgCheck<EncoderArgs> kEncoderChecks[] = {
    {[](const EncoderArgs &a) { return a.pJFIF == nullptr || a.pImage == nullptr; }, KVMsg_BadValue,
     KVStatus_BadPointer,
     [](const EncoderArgs &a) { KVLOG(1, "Error!!Bad value: pImage=%p, pJFIF=%p\n", P(a.pImage), P(a.pJFIF)); }},
    {[](const EncoderArgs &a) {
         // A line must hold its pixels: 100 pixels at 24 bits need 24 * 100 / 8 = 300 bytes, so
         // 299 is refused and 300 or more passes. The depth itself is not judged until a later
         // row.
         return a.lHeight <= 0 || a.lWidth <= 0 || a.lBytesPerLine < a.lBitsPerPixel * a.lWidth / 8;
     },
     KVMsg_BadValue, KVStatus_BadValue,
     [](const EncoderArgs &a) {
         KVLOG(1, "Error!!Bad value: lWidth=%ld, lHeight=%ld, lBytesPerLine=%ld\n", a.lWidth, a.lHeight,
               a.lBytesPerLine);
     }},
    {[](const EncoderArgs &a) { return !jpgIsValidSampling(a.Sampling()); }, KVMsg_BadValue, KVStatus_BadValue,
     [](const EncoderArgs &a) {
         KVLOG(1, "Error!!Bad value: lKVJpgSampling=%ld, lKVQuality=%ld\n", a.Sampling(), a.Quality());
     }},
    {[](const EncoderArgs &a) { return a.lBitsPerPixel != 8 && a.lBitsPerPixel != 24 && a.lBitsPerPixel != 32; },
     KVMsg_Unsupported, KVStatus_UnsupportedImage,
     [](const EncoderArgs &a) { KVLOG(1, "Error!!Bad value: lBitsPerPixel=%ld\n", a.lBitsPerPixel); }},
    // Bits per pixel and sequence must describe one layout, or the encoder
    // would read past the pixels of a line.
    {[](const EncoderArgs &a) { return !jpgBitsAgreeWithChannelSeq(a.lBitsPerPixel, a.lChannelSeq); },
     KVMsg_Unsupported, KVStatus_UnsupportedImage,
     [](const EncoderArgs &a) {
         KVLOG(1, "Error!!Bad value: lBitsPerPixel=%ld, lChannelSeq=%ld\n", a.lBitsPerPixel, a.lChannelSeq);
     }},
};

}  // namespace

KVMsg jpgEncoder(const uchar *pImage, uchar **pJFIF, long lCompactMode, long lQuality, long lBitsPerPixel,
                 long lChannelSeq, long lWidth, long lHeight, long lBytesPerLine, long lXResolution, long lYResolution,
                 u64 *pulJFIFSize, long *pStatus)
{
    const EncoderArgs args{pImage, pJFIF,   lQuality,      lBitsPerPixel, lChannelSeq,
                           lWidth, lHeight, lBytesPerLine, pulJFIFSize};
    KVLOG(2, "In: pImage=%p, pJFIF=%p, lQuality=%ld, lBitsPerPixel=%ld, lChannelSeq=%ld, lWidth=%ld, lHeight=%ld\n",
          P(pImage), P(pJFIF), lQuality, lBitsPerPixel, lChannelSeq, lWidth, lHeight);
    // This test comes before the size pointer's, so a bad sequence sets the status even when
    // pulJFIFSize is null.
    if (const auto *refusal = KVFirstRefusal(kEncoderSequenceCheck, args)) {
        KVSetStatus(pStatus, refusal->status);
        return refusal->message;
    }
    if (const auto *refusal = KVFirstRefusal(kEncoderSizeCheck, args)) return refusal->message;
    if (const auto *refusal = KVFirstRefusal(kEncoderChecks, args)) {
        KVSetStatus(pStatus, refusal->status);
        return refusal->message;
    }

    int id = 0;
    u64 size = 0;
    long status = KVStatus_Ok;
    JPGMsg result = KVJPGJpegEncoder(&id, lCompactMode != 0 ? 1 : 0, args.Sampling(), args.Quality(), lBitsPerPixel,
                                     lChannelSeq, lWidth, lHeight, lXResolution, lYResolution);
    // Pixels are written only under an id that opened; otherwise the opening's own result is the
    // one translated below.
    if (JPGSucceeded(result)) result = KVJPGWriteImage(&id, pImage, lBytesPerLine, &size);
    KVMsg message = jpgGetKVMessage(result, &status);
    // A codec success with an empty stream counts as a failure, so nothing of zero length is
    // handed out.
    if (message == KVMsg_Ok && size == 0) {
        message = KVMsg_Failed;
        status = KVStatus_BadValue;
    }
    uchar *allocated = nullptr;
    u64 capacity = size;
    if (message == KVMsg_Ok && *pJFIF == nullptr) {
        // The size is known by now, so the buffer can be allocated to fit, plus slack. A caller's
        // own buffer must hold the whole stream, because capacity is then just the stream's size.
        capacity = size + JPGStreamSlack;
        if ((allocated = AllocateMemory(nullptr, capacity, 0)) == nullptr) {
            KVLOG(1, "Error!!MSGOut: %ld, Allocate size: %llu\n", KVMsg_LowMemory,
                  static_cast<unsigned long long>(capacity));
            message = KVMsg_LowMemory;
            status = KVStatus_LowMemory;
        }
        *pJFIF = allocated;
    }
    // Skipped after an earlier failure, so that its message and status are kept.
    if (message == KVMsg_Ok) message = jpgGetKVMessage(KVJPGReadJFIF(&id, *pJFIF, capacity), &status);
    // Runs on success and failure alike, and only after the stream has been copied out, since the
    // id is needed until then.
    KVJPGResetJpeg(&id);
    // Frees only what this call allocated; a caller's buffer is left alone.
    if (message != KVMsg_Ok && allocated != nullptr) {
        FreeMemory(allocated);
        *pJFIF = nullptr;
    }
    *pulJFIFSize = size;
    KVLOG(2, "Out: Msg=%ld, Status=%ld, ulJFIFSize=%llu\n", message, status, static_cast<unsigned long long>(size));
    KVSetStatus(pStatus, status);
    return message;
}
