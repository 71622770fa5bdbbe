// Reading the sense record after a check condition and turning it into one
// driver code, with the image facts it carries at an end condition.
#include "driver/io/IoObject.h"

#include "driver/core/log/dbg.h"

// The record lands in bSenseData, where ProcessSense decodes it. A transfer that fails returns
// early, so the image facts of the previous sense stay in place.
bool IoObject::RequestSense(uint8_t flag)
{
    // Byte 10 carries the same 44 bytes that DoIo is told to read.
    bRequestSenseCommand[10] = kSenseRecordSize;
    bRequestSenseCommand[11] = flag;
    if (!DoIo(bRequestSenseCommand, bSenseData, kSenseRecordSize, 0)) return false;
    return ProcessSense();
}

bool IoObject::ProcessSense()
{
    DbgPrintf(1, "=>IoObject::ProcessSense() ");
    uint16_t ascAscq = 0;
    if (SenseRecordIsValid(bSenseData)) {
        ascAscq = SenseAscAscqOf(bSenseData);
        lErrorCode = SenseCode(SenseKeyOf(bSenseData), ascAscq);
    }
    // An invalid record leaves the code as it was.
    bool noCondition = lErrorCode == 0;
    // Zeroing keeps the sizes of an earlier image from being taken for the current one.
    if (noCondition) {
        dwSenseInfo = dwImageSize = dwImageWidth = dwImageHeight = 0;
        wImageJPEGDRI = 0;
        dwSenseExtra = dwImageScanMode = 0;
    } else {
        // Filled for every nonzero code, not just the end conditions. ReadImageSide takes
        // dwSenseInfo as the valid bytes of the last block and cuts it to the block's length.
        dwSenseInfo = ReadBE32(bSenseData + kSenseInfo);
        dwImageSize = ReadBE32(bSenseData + kSenseImageSize);
        dwImageWidth = ReadBE32(bSenseData + kSenseImageWidth);
        dwImageHeight = ReadBE32(bSenseData + kSenseImageHeight);
        wImageJPEGDRI = ReadBE16(bSenseData + kSenseJpegDri);
        dwSenseExtra = ReadBE32(bSenseData + kSenseExtra);
        dwImageScanMode = ReadBE32(bSenseData + kSenseScanMode);
    }
    DbgPrintf(1, "FW Sense data -- ASC & ASCQ=%x sense errorcode=%d, LLD long-error=%i", ascAscq,
              bSenseData[kSenseResponseCode], static_cast<int>(lErrorCode));
    if (lErrorCode == KQ_ERR_EOS_MARK || lErrorCode == KQ_ERR_END_OF_FILE || lErrorCode == KQ_ERR_END_OF_PAGE) {
        DbgPrintf(1, "FW -- dwSenseInfo = %d", static_cast<int>(dwSenseInfo));
        DbgPrintf(1, "FW -- dwImageSize = %d", static_cast<int>(dwImageSize));
        DbgPrintf(1, "FW -- dwImageWidth = %d", static_cast<int>(dwImageWidth));
        DbgPrintf(1, "FW -- dwImageHeight = %d", static_cast<int>(dwImageHeight));
        DbgPrintf(1, "FW -- wImageJPEGDRI = %d", wImageJPEGDRI);
        DbgPrintf(1, "FW -- dwImageScanMode = 0x%04x", dwImageScanMode);
    }
    DbgPrintf(1, "<=IoObject::ProcessSense() Ret=%d", noCondition);
    // An end of page also returns false, so callers tell a normal end from a real failure by
    // lErrorCode.
    return noCondition;
}
