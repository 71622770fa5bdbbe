/*
 * Fills a cleared 68-byte buffer from front to back: a head, then the record's fields, with single
 * bytes copied in runs by their offset in the record and wider numbers written one at a time for
 * their byte order.
 */
#include "driver/scan/setup/DeviceImageProcessBlock.h"

#include <cstring>

#include "driver/core/KQDrvByteOrder.h"

void BuildDeviceImageProcessBlock(const HWIMAGEPROCPARAMETER_UNION *record, uint16_t side,
                                  uint8_t (&block)[kDeviceImageProcessBlockSize])
{
    std::memset(block, 0, sizeof block);
    block[2] = 100;
    block[3] = kDeviceImageProcessBlockSize;
    // The side is not written yet, so the null block is the same for front and rear.
    if (record == nullptr) return;
    const HWIMAGEPROCPARAMETER_UNION r = *record;
    // The side goes in host order; every other number is big-endian.
    std::memcpy(block + 4, &side, sizeof side);
    // Record bytes 4 to 14 land on block bytes 6 to 16; a change to the record's layout breaks
    // this copy.
    std::memcpy(block + 6, reinterpret_cast<const uint8_t *>(&r) + 4, 11);  // AutoColor ... CropDeskew
    WriteBE16(block + 17, r.CropDeskewMarginBottom);
    WriteBE16(block + 19, r.CropDeskewMarginRight);
    WriteBE16(block + 21, r.CropDeskewMarginTop);
    WriteBE16(block + 23, r.CropDeskewMarginLeft);
    block[25] = r.Rotate;
    WriteBE32(block + 26, r.ImageWidthResize);
    WriteBE32(block + 30, r.ImageHeightResize);
    std::memcpy(block + 34, reinterpret_cast<const uint8_t *>(&r) + 32, 6);  // padding R, G, B ... colour matrix
}
