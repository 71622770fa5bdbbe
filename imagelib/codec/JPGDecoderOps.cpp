// Image-id operations of the own decoder: opening a stream, its facts and
// strip decoding.
#include <algorithm>

#include "imagelib/base/JPGEngineSwitch.h"
#include "imagelib/base/KVDebugLog.h"
#include "imagelib/base/KVResult.h"
#include "imagelib/codec/JPGCodec.h"
#include "imagelib/codec/JPGDecoder.h"

namespace {

void Put(long *p, long value)
{
    if (p != nullptr) *p = value;
}

void ReportFacts(const JPGImageRecord *r, long *plBitsPerPixel, long *plWidth, long *plHeight, long *plXResolution,
                 long *plYResolution, long *plMCUCount, long *plStripCount, long *plStripMCUCount, long *plMCUWidth,
                 long *plMCUHeight)
{
    // Both sides round up, so partial MCUs at the right and bottom edges count: 100x50 pixels with
    // 16x16 MCUs give 4 * 7 = 28. The count stays 0 while the MCU size is not positive, which also
    // keeps the divisions from dividing by zero.
    long mcus = 0;
    if (r->lMCUWidth > 0 && r->lMCUHeight > 0)
        mcus = static_cast<long>((r->nHeight + r->lMCUHeight - 1) / r->lMCUHeight) *
               ((r->nWidth + r->lMCUWidth - 1) / r->lMCUWidth);
    // The precision is per component: 8 bits with 3 components report 24.
    Put(plBitsPerPixel, static_cast<long>(r->nPrecision) * r->nComponents);
    Put(plWidth, r->nWidth);
    Put(plHeight, r->nHeight);
    Put(plXResolution, r->nResolutionX);
    Put(plYResolution, r->nResolutionY);
    Put(plMCUCount, mcus);
    Put(plStripCount, std::max<long>(r->lStripCount, 0));
    Put(plStripMCUCount, std::max<long>(r->lStripMCUCount, 0));
    Put(plMCUWidth, std::max<long>(r->lMCUWidth, 0));
    Put(plMCUHeight, std::max<long>(r->lMCUHeight, 0));
}

// Bytes of entropy-coded data the parse copied into the nodes.
u64 EntropyBytes(const JPGImageRecord *r)
{
    u64 bytes = 0;
    for (const JPGEcsNode *n = r->pEcsHead; n != nullptr; n = n->pNext) bytes += n->ulLength;
    return bytes;
}

// Lets a failing path reset the id and return its code in one statement.
JPGMsg Released(int *pnId, JPGMsg result)
{
    KVJPGResetJpeg(pnId);
    return result;
}

}  // namespace

JPGMsg KVJPGWriteJFIF(int *pnJPGImageId, const uchar *pJFIF, size_t ulJFIFSize, int nDoReadInfoOnly,
                      long *plBitsPerPixel, long *plWidth, long *plHeight, long *plXResolution, long *plYResolution,
                      long *plMCUCount, long *plStripCount, long *plStripMCUCount, long *plMCUWidth, long *plMCUHeight)
{
    KVLOG(3, "In: pJFIF=%p, ulJFIFSize=%zu, nDoReadInfoOnly=%d\n", static_cast<const void *>(pJFIF), ulJFIFSize,
          nDoReadInfoOnly);
    // An info-only call may pass a null id pointer, since it binds no record to an id.
    if (!nDoReadInfoOnly && pnJPGImageId == nullptr) return JPGMsg_WrongParameters;
    // A failed info-only call leaves the caller's id alone; a failed open resets it.
    auto fail = [&](JPGMsg code) { return nDoReadInfoOnly ? code : Released(pnJPGImageId, code); };
    if (pJFIF == nullptr || ulJFIFSize == 0) return fail(JPGMsg_WrongParameters);
    // This function owns the record until jpgSetRecordOfId takes it, so each earlier exit has to
    // free it.
    JPGImageRecord *record = jpgNewRecord();
    if (record == nullptr) {
        KVLOG(1, "Error!!ID=%d, MSGOut: %d, Allocate size: %zu\n", pnJPGImageId ? *pnJPGImageId : 0, JPGMsg_LowMemory,
              sizeof(JPGImageRecord));
        return fail(JPGMsg_LowMemory);
    }
    JPGMsg result = jpgReadJFIFInfo(record, pJFIF, ulJFIFSize, nDoReadInfoOnly, jpgLibJPEGInUse());
    if (!JPGSucceeded(result)) {
        KVLOG(1, "Error!!Parse failed. MSGOut: %d\n", result);
        jpgFreeRecord(record);
        return fail(result);
    }
    // The facts go out before the entropy check, so a frame refused below has already filled the
    // caller's outputs.
    ReportFacts(record, plBitsPerPixel, plWidth, plHeight, plXResolution, plYResolution, plMCUCount, plStripCount,
                plStripMCUCount, plMCUWidth, plMCUHeight);
    if (nDoReadInfoOnly) {
        jpgFreeRecord(record);
        return result;
    }
    // Decoding makes lines of the frame's size: a frame that its data
    // cannot fill is a damaged header, refused before any line is made.
    const u64 entropy = EntropyBytes(record);
    if (!jpgFrameFitsEntropyData(record->nWidth, record->nHeight, record->nComponents, record->byH, record->byV,
                                 entropy)) {
        KVLOG(1, "Error!!Damaged Jpeg header data: %dx%d pixels in %llu bytes. MSGOut: %d\n", record->nWidth,
              record->nHeight, static_cast<unsigned long long>(entropy), JPGMsg_DamagedHeader);
        jpgFreeRecord(record);
        return fail(JPGMsg_DamagedHeader);
    }
    // The id is assigned only once the record has passed the checks, so an id never leads to a
    // half-parsed record.
    result = jpgAssignImageId(pnJPGImageId);
    if (!JPGSucceeded(result)) {
        jpgFreeRecord(record);
        return fail(result);
    }
    jpgSetRecordOfId(*pnJPGImageId, record);
    KVLOG(3, "Out: Id=%d\n", *pnJPGImageId);
    return JPGMsg_Ok;
}

JPGMsg KVJPGGetJFIFInfo(int *pnJPGImageId, long *plBitsPerPixel, long *plWidth, long *plHeight, long *plXResolution,
                        long *plYResolution, long *plMCUCount, long *plStripCount, long *plStripMCUCount,
                        long *plMCUWidth, long *plMCUHeight)
{
    // Only these three outputs are required; the others may be null because Put skips them.
    if (pnJPGImageId == nullptr || plBitsPerPixel == nullptr || plWidth == nullptr || plHeight == nullptr)
        return JPGMsg_WrongParameters;
    // An id below 1 is a bad id, while a positive id without a record counts as a wrong parameter.
    // Neither case resets the id.
    if (*pnJPGImageId < 1) return JPGMsg_BadImageId;
    const JPGImageRecord *record = jpgRecordOfId(*pnJPGImageId);
    if (record == nullptr) return JPGMsg_WrongParameters;
    ReportFacts(record, plBitsPerPixel, plWidth, plHeight, plXResolution, plYResolution, plMCUCount, plStripCount,
                plStripMCUCount, plMCUWidth, plMCUHeight);
    return JPGMsg_Ok;
}

JPGMsg KVJPGJpegDecoderStrip(int *pnJPGImageId, uchar *pBuffer, long lImgBitsPerPixel, long lImgChannelSeq, long lPosY,
                             long lLinesNum, long lBytesPerLine)
{
    if (pnJPGImageId == nullptr) return JPGMsg_WrongParameters;
    // Copied because the resets below work through the pointer, while the closing log line still
    // needs the number.
    int id = *pnJPGImageId;
    KVLOG(3, "In: Id=%d, lPosY=%ld, lLinesNum=%ld, lBytesPerLine=%ld\n", id, lPosY, lLinesNum, lBytesPerLine);
    if ((lImgBitsPerPixel != 8 && lImgBitsPerPixel != 24 && lImgBitsPerPixel != 32) || lImgChannelSeq < 0 ||
        lImgChannelSeq > 5)
        return Released(pnJPGImageId, JPGMsg_WrongParameters);
    JPGImageRecord *rec = jpgRecordOfId(id);
    if (rec == nullptr || rec->pEcsHead == nullptr) return Released(pnJPGImageId, JPGMsg_BadImageId);
    // Bits per pixel and sequence must describe one layout; any other pair
    // would write past the pixels of a line.
    if (!jpgBitsAgreeWithChannelSeq(lImgBitsPerPixel, lImgChannelSeq)) {
        KVLOG(1, "Error!!ID=%d, Unsupported: lImgBitsPerPixel=%ld, lImgChannelSeq=%ld\n", id, lImgBitsPerPixel,
              lImgChannelSeq);
        return Released(pnJPGImageId, JPGMsg_NotSupported);
    }
    rec->nBytesPerPixel = static_cast<int32_t>(lImgBitsPerPixel / 8);
    rec->nChannelSeq = static_cast<int32_t>(lImgChannelSeq);
    // The range 0..5 was checked above, so only sequence 0 changes here: a colour request with 0
    // is decoded as 1.
    if (rec->nBytesPerPixel > 1 && (rec->nChannelSeq < 1 || rec->nChannelSeq > 5)) rec->nChannelSeq = 1;
    const long height = rec->nHeight;
    // y1 is the line after the strip's last one; a negative value marks a refused range.
    const long y1 = jpgStripEnd(height, lPosY, lLinesNum);
    // The stride must hold a full line of output: 1000 pixels at 24 bits need at least 3000 bytes.
    // A longer stride is accepted.
    bool bad = pBuffer == nullptr || lBytesPerLine < static_cast<long>(rec->nBytesPerPixel) * rec->nWidth || y1 < 0;
    if (bad) {
        KVLOG(1, "Error!!ID=%d, MSGOut: %d\n", id, JPGMsg_WrongParameters);
        return Released(pnJPGImageId, JPGMsg_WrongParameters);
    }
    // One-component streams go only to 8-bit output and the others only to 24 or 32 bits; there is
    // no conversion between gray and colour.
    bool fits = rec->nComponents == 1 ? rec->nBytesPerPixel == 1 : rec->nBytesPerPixel >= 3;
    if (!fits) return Released(pnJPGImageId, JPGMsg_NotSupported);

    JPGPixelLayout layout{rec->nBytesPerPixel, 0, 0, 0, 0, rec->nNoTransform};
    if (!JPGSucceeded(jpgGetRGBChannelSequence(rec->nBytesPerPixel, rec->nChannelSeq, &layout.r, &layout.g, &layout.b,
                                               &layout.x)))
        return Released(pnJPGImageId, JPGMsg_WrongParameters);
    JPGMsg result = jpgDecodeStripMCUs(rec, layout, pBuffer, static_cast<int>(lPosY), static_cast<int>(y1),
                                       static_cast<size_t>(lBytesPerLine), id);
    if (!JPGSucceeded(result) || y1 >= height) KVJPGResetJpeg(pnJPGImageId);
    KVLOG(3, "Out: Id=%d, MSGOut: %d\n", id, result);
    return result;
}

JPGMsg KVJPGJpegDecoder(int *pnJPGImageId, uchar *pBuffer, long lImgBitsPerPixel, long lImgChannelSeq,
                        long lBytesPerLine)
{
    if (pnJPGImageId == nullptr) return JPGMsg_WrongParameters;
    const JPGImageRecord *rec = jpgRecordOfId(*pnJPGImageId);
    // An unknown id returns here without a reset, unlike in the strip call.
    if (rec == nullptr) return JPGMsg_BadImageId;
    // The strip call may reset the id, so rec must not be used after it.
    return KVJPGJpegDecoderStrip(pnJPGImageId, pBuffer, lImgBitsPerPixel, lImgChannelSeq, 0, rec->nHeight,
                                 lBytesPerLine);
}
