// An image read of the front and the rear side folded into one result: the
// device ends a page, a file or a scan through the sense record, and the
// valid size of the last block comes with it.
#include <cstdint>

#include "driver/core/log/dbg.h"
#include "driver/io/IoObject.h"

struct IoObject::ImageSide {
    int32_t code = 0;   // the read's own code; 0 when it succeeded
    uint32_t size = 0;  // valid bytes of the block
    bool eop = false;
    bool eof = false;
    bool eos = false;
    bool multifeed = false;
};

// True when the read counts as done: it succeeded or met an end condition.
bool IoObject::ReadImageSide(uint8_t *buffer, uint32_t length, uint16_t dataType, bool front, ImageSide *side)
{
    side->size = length;
    if (Read(buffer, length, dataType)) return true;
    side->code = lErrorCode;
    const char *mark = nullptr;
    switch (lErrorCode) {
    case KQ_ERR_END_OF_PAGE:
        side->eop = true;
        mark = "EOP";
        break;
    case KQ_ERR_END_OF_FILE:
        side->eof = true;
        mark = "EOF";
        break;
    case KQ_ERR_EOS_MARK:
        // Only the front carries an end-of-scan mark.
        if (!front) return false;
        side->eos = true;
        mark = "S_EOS";
        break;
    case KQ_ERR_EOP_MULTIFEED:
        if (!bDeferMultifeed) return false;
        side->eop = side->multifeed = true;
        mark = "EOP";
        break;
    case KQ_ERR_MULTIFEED:
        if (!bDeferMultifeed) return false;
        side->multifeed = true;
        return true;
    default: return false;
    }
    // The device's size never exceeds the block it sent.
    side->size = dwSenseInfo;
    if (dwSenseInfo > length) {
        DbgPrintf(1, "IoObject::ReadImage() detect error : %s %s size=%d exceed transfer size, change to %d",
                  front ? "Front" : "Rear", mark, static_cast<int>(dwSenseInfo), static_cast<int>(length));
        side->size = length;
    }
    return true;
}

bool IoObject::ReadImage(void * /*record: not used*/, uint8_t *front, uint8_t *rear, uint32_t length, uint16_t dataType,
                         uint32_t *got)
{
    DbgPrintf(2, "=>IoObject::ReadImage()");
    DbgPrintf(2, "Front=%x Rear=%x type=%d Read size=%d", static_cast<unsigned>(reinterpret_cast<uintptr_t>(front)),
              static_cast<unsigned>(reinterpret_cast<uintptr_t>(rear)), dataType, static_cast<int>(length));
    *got = length;
    ImageSide f, r;
    bool done = true;
    if (front != nullptr) done = ReadImageSide(front, length, dataType, true, &f);
    if (done && rear != nullptr) done = ReadImageSide(rear, length, dataType, false, &r);
    if (!done) {
        // lErrorCode holds the failed read's code.
        *got = 0;
        DbgPrintf(1, "IoObject::ReadImage() Error Code Front=%d, Rear=%d", static_cast<int>(f.code),
                  static_cast<int>(r.code));
        DbgPrintf(2, "<=IoObject::ReadImage() ret=%d", 0);
        return false;
    }
    *got = front != nullptr ? f.size : r.size;
    dwLastFrontSize = f.size;
    dwLastRearSize = r.size;
    blLastFrontEnd = f.eop;
    blLastRearEnd = r.eop;

    bool eop = f.eop || r.eop;
    bool multifeed = f.multifeed || r.multifeed;
    int32_t code = 0;
    if (f.eof || r.eof) {
        code = KQ_ERR_END_OF_FILE;
    } else if (f.eos) {
        code = KQ_ERR_EOS_MARK;
    } else if (eop && multifeed) {
        code = KQ_ERR_EOP_MULTIFEED;
    } else if (eop) {
        code = KQ_ERR_END_OF_PAGE;
        if (front != nullptr && rear != nullptr) {
            if (f.eop != r.eop)
                DbgPrintf(1, "IoObject::ReadImage() detect error : Front EOP=%d RearEOP=%d, not both page have EOP",
                          f.eop, r.eop);
            else if (f.size != r.size)
                DbgPrintf(1,
                          "IoObject::ReadImage() detect error : Front EOP size=%d RearEOP size=%d, both page does "
                          "different EOP size",
                          static_cast<int>(f.size), static_cast<int>(r.size));
        }
    } else if (multifeed) {
        code = KQ_ERR_MULTIFEED;
    }
    if (code != 0) lErrorCode = code;
    DbgPrintf(2, "<=IoObject::ReadImage() ret=%d", code == 0);
    return code == 0;
}
