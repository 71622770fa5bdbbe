/*
 * Creates, empties and frees image records, and works out strip ends and MCU geometry. New and
 * dying records both pass through jpgResetJpeg, so a newly owned buffer or default has to be added
 * there.
 */
#include "imagelib/codec/JPGImageRecord.h"

#include <algorithm>

#include "imagelib/base/KVMemory.h"

void jpgResetJpeg(JPGImageRecord *pRecord)
{
    if (pRecord == nullptr) return;
    FreeMemoryInternal(pRecord->pJFIF);
    jpgFreeECS(pRecord->pEcsHead);
    for (int i = 0; i < 4; ++i) {
        FreeMemoryInternal(pRecord->pQuant[i]);
        FreeMemoryInternal(pRecord->pDCHuff[i]);
        FreeMemoryInternal(pRecord->pACHuff[i]);
    }
    FreeMemoryInternal(pRecord->pLeadingOnes);
    FreeMemoryInternal(pRecord->ppEcsIndex);
    *pRecord = JPGImageRecord{};
    pRecord->lMCUWidth = pRecord->lMCUHeight = 8;
    // 255 marks a component with no table chosen yet, as 0 is a valid index.
    for (int i = 0; i < 4; ++i) pRecord->byQuantIdx[i] = pRecord->byDCIdx[i] = pRecord->byACIdx[i] = 255;
}

JPGImageRecord *jpgNewRecord()
{
    JPGImageRecord *record = KVNewZeroed<JPGImageRecord>();
    // The zeroed record has no buffers to free; the reset is run for its non-zero defaults.
    if (record != nullptr) jpgResetJpeg(record);
    return record;
}

void jpgFreeRecord(JPGImageRecord *pRecord)
{
    jpgResetJpeg(pRecord);
    FreeMemoryInternal(pRecord);
}

long jpgStripEnd(long lHeight, long lPosY, long lLinesNum)
{
    if (lPosY < 0 || lPosY >= lHeight || lLinesNum < 0 || lLinesNum > lHeight) return -1;
    const long end = std::min(lHeight, lPosY + lLinesNum);
    // Only a strip reaching the bottom may have a line count that is no multiple of 16. At height
    // 100, 32 lines from 80 end at 100, while 20 lines from 16 give -1.
    return (end < lHeight && lLinesNum % 16 != 0) ? -1 : end;
}

void jpgSetMCUGeometry(JPGImageRecord *pRecord)
{
    int maxH = 1, maxV = 1;
    for (int c = 0; c < pRecord->nComponents; ++c) {
        maxH = std::max<int>(maxH, pRecord->byH[c]);
        maxV = std::max<int>(maxV, pRecord->byV[c]);
    }
    pRecord->lMCUWidth = 8 * maxH;
    pRecord->lMCUHeight = 8 * maxV;
    for (int c = 0; c < pRecord->nComponents; ++c) {
        // Sampling factors must be non-zero here. Horizontal factors 2, 1, 1 give an MCU width of
        // 16 and repeats 1, 2, 2.
        pRecord->byRepH[c] = static_cast<u8>(maxH / pRecord->byH[c]);
        pRecord->byRepV[c] = static_cast<u8>(maxV / pRecord->byV[c]);
    }
}
