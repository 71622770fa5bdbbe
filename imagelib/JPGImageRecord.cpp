/*
 * Creates, resets and frees the image record, which owns its stream, tables and entropy nodes.
 * Creation and freeing both go through the reset, which accepts null.
 */
#include "imagelib/JPGImageRecord.h"

#include "imagelib/KVMemory.h"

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
    // 255 lies outside the four slots, so an unset index cannot pass for table 0.
    for (int i = 0; i < 4; ++i) pRecord->byQuantIdx[i] = pRecord->byDCIdx[i] = pRecord->byACIdx[i] = 255;
}

JPGImageRecord *jpgNewRecord()
{
    // Must be zeroed, as the reset frees the pointers it finds.
    JPGImageRecord *record = KVNewZeroed<JPGImageRecord>();
    if (record != nullptr) jpgResetJpeg(record);
    return record;
}

void jpgFreeRecord(JPGImageRecord *pRecord)
{
    jpgResetJpeg(pRecord);
    FreeMemoryInternal(pRecord);
}
