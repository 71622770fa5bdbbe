// Image-id operations of the own encoder: opening, strips, copy-out and the
// one-call form.
#include <algorithm>

#include "imagelib/base/KVDebugLog.h"
#include "imagelib/base/KVMemory.h"
#include "imagelib/base/KVResult.h"
#include "imagelib/codec/JPGCodec.h"
#include "imagelib/codec/JPGEncoder.h"

namespace {

constexpr size_t kFirstNodeCapacity = 2 << 20;
constexpr size_t kNodeGrowth = 1 << 20;
constexpr int kMaxIntervalLines = 512;
// JPEG stores the restart interval in 16 bits, and likewise the frame's width and height.
constexpr long kMaxMCUsPerInterval = 65535;
constexpr long kMaxSide = 65535;

JPGMsg Released(int *pnId, JPGMsg result)
{
    KVJPGResetJpeg(pnId);
    return result;
}

// Clears the size as well, so that after a failure the caller cannot take an old value for the
// size of a finished stream.
JPGMsg ReleasedNoSize(int *pnId, u64 *pulSize, JPGMsg result)
{
    if (pulSize != nullptr) *pulSize = 0;
    return Released(pnId, result);
}

template <typename T>
bool AllocateTable(T **slot, int imageId)
{
    *slot = KVNewZeroed<T>();
    if (*slot != nullptr) return true;
    KVLOG(1, "Error!!ID=%d, MSGOut: %d, Allocate size: %zu\n", imageId, JPGMsg_LowMemory, sizeof(T));
    return false;
}

// Each index gets a quantisation, a DC and an AC table. Tables made before a failure stay in the
// record's slots; the caller deals with them by resetting the id.
JPGMsg AllocateTables(JPGImageRecord *rec, int nTables, int imageId)
{
    for (int t = 0; t < nTables; ++t) {
        if (!AllocateTable(&rec->pQuant[t], imageId) || !AllocateTable(&rec->pDCHuff[t], imageId) ||
            !AllocateTable(&rec->pACHuff[t], imageId))
            return JPGMsg_LowMemory;
    }
    return JPGMsg_Ok;
}

void SetFormat(JPGImageRecord *rec, long lCompactMode, long lJpgSampling, long lBitsPerPixel, long lChannelSeq,
               long lWidth, long lHeight, long lXResolution, long lYResolution)
{
    const bool colour = lBitsPerPixel != 8;
    rec->nComponents = colour ? 3 : 1;
    rec->nPrecision = 8;
    rec->nSOFMarker = JPG_SOF0;
    rec->nBytesPerPixel = static_cast<int32_t>(lBitsPerPixel / 8);
    rec->nChannelSeq = static_cast<int32_t>(lChannelSeq);
    // 24 bits with sequence 0 means that the three bytes of a pixel are coded as they are, without
    // conversion to YCbCr.
    rec->nNoTransform = (rec->nBytesPerPixel == 3 && lChannelSeq == 0) ? 1 : 0;
    rec->nCompactMode = lCompactMode != 0 ? 1 : 0;
    rec->nWidth = static_cast<int32_t>(lWidth);
    // Height 0 is taken as the largest side, 65535 lines.
    rec->nHeight = static_cast<int32_t>(lHeight != 0 ? lHeight : kMaxSide);
    rec->nResolutionX = static_cast<int32_t>(lXResolution);
    rec->nResolutionY = static_cast<int32_t>(lYResolution);
    for (int c = 0; c < rec->nComponents; ++c) {
        // lJpgSampling holds two bits per component, the first component highest; the upper bit
        // doubles the horizontal factor and the lower one the vertical. 48 is binary 11 00 00, so
        // component 0 gets 2x2 and the others 1x1. Gray ignores the bits and uses 1x1.
        const long shift = c == 0 ? 4 : (c == 1 ? 2 : 0);
        const int bits = static_cast<int>((lJpgSampling >> shift) & 3);
        rec->byH[c] = (colour && (bits & 2)) ? 2 : 1;
        rec->byV[c] = (colour && (bits & 1)) ? 2 : 1;
        // The second and third components share table set 1, which is why colour needs only two
        // sets.
        const u8 table = c == 0 ? 0 : 1;
        rec->byQuantIdx[c] = rec->byDCIdx[c] = rec->byACIdx[c] = table;
    }
    // Comes last because the MCU size follows from the sampling factors set above.
    jpgSetMCUGeometry(rec);
}

// Restart intervals, settled by the first strip: one for the whole image in
// compact mode or up to 512 lines, else 512 lines halved while an interval
// would hold more MCUs than DRI can name. Chains one node per interval and
// indexes them.
JPGMsg SettleIntervals(JPGImageRecord *rec, int id)
{
    const long mcusPerRow = (rec->nWidth + rec->lMCUWidth - 1) / rec->lMCUWidth;
    long lines = rec->nHeight;
    if (!rec->nCompactMode && rec->nHeight > kMaxIntervalLines) {
        lines = kMaxIntervalLines;
        // With 8x8 MCUs and a width of 65535, a row has 8192 MCUs: 512 lines would hold 524288,
        // and 64 lines still 65536, one too many, so the loop stops at 32 lines with 32768. The
        // values from 512 down to 16 are multiples of both 8 and 16, so an interval ends on an MCU
        // row boundary.
        while (lines >= 16 && ((lines + rec->lMCUHeight - 1) / rec->lMCUHeight) * mcusPerRow > kMaxMCUsPerInterval)
            lines /= 2;
        if (lines < 16) {
            KVLOG(1, "Error!!ID=%d, MSGOut: %d. Too small buffer lines=%ld\n", id, JPGMsg_WrongParameters, lines);
            return JPGMsg_WrongParameters;
        }
        // Set only when the image is split; with a single interval it keeps the 0 from opening.
        rec->lStripMCUCount = static_cast<int32_t>((lines / rec->lMCUHeight) * mcusPerRow);
    }
    rec->nIntervalLines = static_cast<int32_t>(lines);
    // Rounded up, as the last interval may be shorter: 1200 lines at 512 give 3 intervals, the
    // last of 176 lines.
    const long intervals = (rec->nHeight + lines - 1) / lines;
    // NOLINTNEXTLINE(bugprone-sizeof-expression): an array of pointers
    const size_t indexBytes = static_cast<size_t>(intervals) * sizeof(JPGEcsNode *);
    rec->ppEcsIndex = reinterpret_cast<JPGEcsNode **>(AllocateMemoryInternal(nullptr, indexBytes, KVMemZeroFill));
    if (rec->ppEcsIndex == nullptr) return JPGMsg_LowMemory;
    // The node made at opening serves as interval 0, so the loop starts at 1.
    rec->ppEcsIndex[0] = rec->pEcsHead;
    JPGEcsNode *tail = rec->pEcsHead;
    for (long k = 1; k < intervals; ++k) {
        JPGEcsNode *node = jpgAllocateFirstECS(&rec->lStripCount, kFirstNodeCapacity, kNodeGrowth);
        if (node == nullptr) {
            KVLOG(1, "Error!!ID=%d, MSGOut: %d, Allocate ECS\n", id, JPGMsg_LowMemory);
            return JPGMsg_LowMemory;
        }
        // Linked before the next allocation, so that if a later one fails, the nodes made so far
        // can still be reached from pEcsHead.
        tail->pNext = node;
        tail = rec->ppEcsIndex[k] = node;
    }
    return JPGMsg_Ok;
}

}  // namespace

JPGMsg KVJPGJpegEncoder(int *pnJPGImageId, long lCompactMode, long lJpgSampling, long lQuality, long lBitsPerPixel,
                        long lChannelSeq, long lWidth, long lHeight, long lXResolution, long lYResolution)
{
    KVLOG(3, "In: lJpgSampling=%ld, lQuality=%ld, bitsPerPixel=%ld, channelSeq=%ld, width=%ld, height=%ld\n",
          lJpgSampling, lQuality, lBitsPerPixel, lChannelSeq, lWidth, lHeight);
    if (pnJPGImageId == nullptr) return JPGMsg_WrongParameters;
    if (!jpgIsValidSampling(lJpgSampling) || lQuality < 0 || lQuality > 100)
        return Released(pnJPGImageId, JPGMsg_WrongParameters);
    if ((lBitsPerPixel != 8 && lBitsPerPixel != 24 && lBitsPerPixel != 32) || lWidth > kMaxSide || lChannelSeq < 0 ||
        lChannelSeq > 5 || lHeight > kMaxSide)
        return Released(pnJPGImageId, JPGMsg_NotSupported);
    if (lHeight < 0 || lWidth < 1) return Released(pnJPGImageId, JPGMsg_WrongParameters);
    // Bits per pixel and sequence must describe one layout; any other pair
    // would read past the pixels of a line.
    if (!jpgBitsAgreeWithChannelSeq(lBitsPerPixel, lChannelSeq)) return Released(pnJPGImageId, JPGMsg_NotSupported);

    JPGMsg result = jpgAssignImageId(pnJPGImageId);
    if (!JPGSucceeded(result)) return result;
    const int id = *pnJPGImageId;
    JPGImageRecord *rec = jpgNewRecord();
    if (rec == nullptr) return Released(pnJPGImageId, JPGMsg_LowMemory);
    // From here on the id leads to the record, so failing paths only reset the id and do not free
    // the record themselves.
    jpgSetRecordOfId(id, rec);
    SetFormat(rec, lCompactMode, lJpgSampling, lBitsPerPixel, lChannelSeq, lWidth, lHeight, lXResolution, lYResolution);
    result = AllocateTables(rec, rec->nComponents == 1 ? 1 : 2, id);
    if (!JPGSucceeded(result)) return Released(pnJPGImageId, result);
    jpgInitBaselineDCTQuantTb(rec->pQuant, lQuality);
    jpgInitBaselineDCTHuffmanTb(rec->pDCHuff, rec->pACHuff);
    // Slots without a table are passed over; gray fills only the first and colour the first two.
    for (int t = 0; t < 4; ++t)
        if (rec->pQuant[t] != nullptr) jpgBuildQuantTb(1, rec->pQuant[t], 11);
    // Only one node is made now; SettleIntervals adds the others when the first strip arrives.
    rec->pEcsHead = rec->pEcsTail = jpgAllocateFirstECS(&rec->lStripCount, kFirstNodeCapacity, kNodeGrowth);
    if (rec->pEcsHead == nullptr) {
        KVLOG(1, "Error!!ID=%d, MSGOut: %d, Allocate ECS\n", id, JPGMsg_LowMemory);
        return Released(pnJPGImageId, JPGMsg_LowMemory);
    }
    rec->lStripMCUCount = 0;
    KVLOG(3, "Out: Id=%d\n", id);
    return JPGMsg_Ok;
}

JPGMsg KVJPGWriteStrip(int *pnJPGImageId, const uchar *pBuffer, long lPosY, long lLinesNum, long lBytesPerLine,
                       u64 *pulJFIFSize)
{
    // Done before any check, so even a refused first strip leaves a size of 0. Later strips do not
    // touch the size until the stream is finished or a call fails.
    if (pulJFIFSize != nullptr && lPosY == 0) *pulJFIFSize = 0;
    if (pnJPGImageId == nullptr) return JPGMsg_WrongParameters;
    const int id = *pnJPGImageId;
    KVLOG(3, "In: Id=%d, lPosY=%ld, lLinesNum=%ld, lBytesPerLine=%ld\n", id, lPosY, lLinesNum, lBytesPerLine);
    JPGImageRecord *rec = jpgRecordOfId(id);
    if (rec == nullptr) return ReleasedNoSize(pnJPGImageId, pulJFIFSize, JPGMsg_BadImageId);
    if (rec->nWidth < 1 || rec->nWidth > kMaxSide || rec->nHeight < 1 || rec->nHeight > kMaxSide)
        return ReleasedNoSize(pnJPGImageId, pulJFIFSize, JPGMsg_NotSupported);
    const long height = rec->nHeight;
    const long y1 = jpgStripEnd(height, lPosY, lLinesNum);
    // Strips come in order from line 0, each starting where the last ended.
    bool bad = pBuffer == nullptr || y1 < 0 || pulJFIFSize == nullptr || lPosY != rec->nNextLine;
    // The offsets are not used here; the call only tests whether the record's layout is accepted.
    int32_t r, g, b, x;
    if (bad || !JPGSucceeded(jpgGetRGBChannelSequence(rec->nBytesPerPixel, rec->nChannelSeq, &r, &g, &b, &x))) {
        KVLOG(1, "Error!!ID=%d, MSGOut: %d\n", id, JPGMsg_WrongParameters);
        return ReleasedNoSize(pnJPGImageId, pulJFIFSize, JPGMsg_WrongParameters);
    }
    // The nodes are freed once the stream is assembled, so a record without them cannot take more
    // lines.
    if (rec->pEcsHead == nullptr) return ReleasedNoSize(pnJPGImageId, pulJFIFSize, JPGMsg_BadImageId);
    if (lBytesPerLine < static_cast<long>(rec->nBytesPerPixel) * rec->nWidth)
        return ReleasedNoSize(pnJPGImageId, pulJFIFSize, JPGMsg_WrongParameters);
    // An empty strip that passes the checks succeeds and changes nothing; the next one must start
    // at the same line.
    if (lLinesNum == 0) return JPGMsg_Ok;

    JPGMsg result = JPGMsg_Ok;
    // The index is null only until the first strip with lines, so the intervals are settled once
    // per image.
    if (rec->ppEcsIndex == nullptr) result = SettleIntervals(rec, id);
    if (JPGSucceeded(result))
        result = jpgEncodeStripMCUs(rec, pBuffer, static_cast<int>(lPosY), static_cast<int>(y1),
                                    static_cast<size_t>(lBytesPerLine), id);
    if (!JPGSucceeded(result)) return ReleasedNoSize(pnJPGImageId, pulJFIFSize, result);
    // Advanced only after the lines are coded, since the order check compares the next lPosY with
    // it.
    rec->nNextLine = static_cast<int32_t>(y1);
    if (y1 < height) return JPGMsg_Ok;

    // By now the last line has been coded, so each interval's node is closed and its ulLength is
    // the bytes used.
    result = jpgWriteJFIFInfo(rec);
    if (!JPGSucceeded(result)) return ReleasedNoSize(pnJPGImageId, pulJFIFSize, result);
    *pulJFIFSize = rec->ulJFIFSize;
    // The assembled stream stays in the record, so the nodes can go. The index array only points
    // at nodes the chain owns and is freed by itself; the pointers are then cleared so that
    // nothing freed stays reachable from the record.
    jpgFreeECS(rec->pEcsHead);
    FreeMemoryInternal(rec->ppEcsIndex);
    rec->ppEcsIndex = nullptr;
    rec->pEcsHead = rec->pEcsTail = nullptr;
    rec->lStripCount = rec->nNextStrip = 0;
    KVLOG(3, "Out: Id=%d, ulJFIFSize=%zu\n", id, rec->ulJFIFSize);
    return JPGMsg_Ok;
}

JPGMsg KVJPGWriteImage(int *pnJPGImageId, const uchar *pBuffer, long lBytesPerLine, u64 *pulJFIFSize)
{
    if (pnJPGImageId == nullptr) return JPGMsg_WrongParameters;
    const JPGImageRecord *rec = jpgRecordOfId(*pnJPGImageId);
    if (rec == nullptr) return JPGMsg_BadImageId;
    // Passing the record's full height makes this one strip the last one too, so a success always
    // ends with an assembled stream.
    return KVJPGWriteStrip(pnJPGImageId, pBuffer, 0, rec->nHeight, lBytesPerLine, pulJFIFSize);
}

JPGMsg KVJPGReadJFIF(int *pnJPGImageId, uchar *pJFIF, u64 ulJFIFSize)
{
    if (pnJPGImageId == nullptr) return JPGMsg_WrongParameters;
    const JPGImageRecord *rec = jpgRecordOfId(*pnJPGImageId);
    JPGMsg result = JPGMsg_Ok;
    if (rec == nullptr || rec->pJFIF == nullptr || rec->ulJFIFSize == 0)
        result = JPGMsg_BadImageId;
    else if (pJFIF == nullptr || ulJFIFSize < rec->ulJFIFSize)
        result = JPGMsg_WrongParameters;
    else
        std::memcpy(pJFIF, rec->pJFIF, rec->ulJFIFSize);
    // Runs after a failure as well: a buffer that is too small also costs the caller the stream,
    // so the size reported by the last strip has to be used at the first attempt.
    KVJPGResetJpeg(pnJPGImageId);
    return result;
}

JPGMsg KVJPGJpegEncoderImage(int *pnJPGImageId, const uchar *pBuffer, long lCompactMode, long lJpgSampling,
                             long lQuality, long lBitsPerPixel, long lChannelSeq, long lWidth, long lHeight,
                             long lBytesPerLine, long lXResolution, long lYResolution, u64 *pulJFIFSize)
{
    if (pulJFIFSize != nullptr) *pulJFIFSize = 0;
    JPGMsg result = JPGMsg_Ok;
    // A negative quality or sequence is not tested here, because KVJPGJpegEncoder refuses both.
    // Height 0, which that call accepts, is refused below.
    if (pnJPGImageId == nullptr || pBuffer == nullptr || !jpgIsValidSampling(lJpgSampling) || lQuality > 100)
        result = JPGMsg_WrongParameters;
    else if ((lBitsPerPixel != 8 && lBitsPerPixel != 24 && lBitsPerPixel != 32) || lWidth > kMaxSide ||
             lChannelSeq > 5 || lHeight > kMaxSide)
        result = JPGMsg_NotSupported;
    else if (lHeight <= 0 || lWidth <= 0 || pulJFIFSize == nullptr)
        result = JPGMsg_WrongParameters;
    if (JPGSucceeded(result))
        result = KVJPGJpegEncoder(pnJPGImageId, lCompactMode, lJpgSampling, lQuality, lBitsPerPixel, lChannelSeq,
                                  lWidth, lHeight, lXResolution, lYResolution);
    // On success the id stays open, so that KVJPGReadJFIF can fetch the stream.
    if (JPGSucceeded(result)) result = KVJPGWriteImage(pnJPGImageId, pBuffer, lBytesPerLine, pulJFIFSize);
    if (!JPGSucceeded(result)) ReleasedNoSize(pnJPGImageId, pulJFIFSize, result);
    return result;
}
