#include "sim/sense_condition.h"

#include <cstring>

#include "driver/core/KQDrvByteOrder.h"
#include "sim/command_block.h"

namespace kqsim {

void BuildSenseRecord(const SenseCondition &c, uint16_t controlId, uint8_t *record)
{
    std::memset(record, 0, kSenseRecordSize);
    WriteBE16(record, controlId);
    record[4] = c.bResponseCode;
    record[5] = c.bSenseKey;
    record[7] = c.bAsc;
    record[8] = c.bAscq;
    WriteBE32(record + 9, c.dwInfo);
    WriteBE32(record + 19, c.dwImageWidth);
    WriteBE32(record + 23, c.dwImageHeight);
    WriteBE32(record + 27, c.dwImageSize);
    WriteBE16(record + 31, c.wJpegDri);
    WriteBE32(record + 33, c.dwExtra);
    WriteBE32(record + 37, c.dwScanMode);
}

}  // namespace kqsim
