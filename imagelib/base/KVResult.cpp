/*
 * Maps codec and libjpeg result codes to message and status values, and decodes the quality byte
 * and the pixel layout codes. The functions keep no state, so their results depend on their
 * arguments alone. Those that take pStatus write it through KVSetStatus on success and failure
 * alike, and accept null. Codes outside the tables get a defined default.
 */
#include "imagelib/base/KVResult.h"

KVMsg jpgGetKVMessage(JPGMsg code, long *pStatus)
{
    KVMsg message;
    KVStatus status;
    switch (code) {
    case -2:
        message = KVMsg_BadValue;
        status = KVStatus_BadValue;
        break;
    case -3:
        message = KVMsg_Exception;
        status = KVStatus_IllegalId;
        break;
    case -4:
        message = KVMsg_Unsupported;
        status = KVStatus_BadValue;
        break;
    case -6:
        message = KVMsg_WrongSequence;
        status = KVStatus_IllegalId;
        break;
    case -9:
        message = KVMsg_LowMemory;
        status = KVStatus_LowMemory;
        break;
    case -10:
        message = KVMsg_BadValue;
        status = KVStatus_BadPointer;
        break;
    // Damaged entropy data is a warning: the output is still delivered.
    case -301:
        message = KVMsg_Ok;
        status = KVStatus_BadValue;
        break;
    case -302:
        message = KVMsg_WrongSequence;
        status = KVStatus_BadValue;
        break;
    default:
        // Unlisted codes split by sign: 5 gives KVMsg_Ok with KVStatus_Ok, -5 gives KVMsg_Failed
        // with KVStatus_BadValue.
        if (code >= 0) {
            message = KVMsg_Ok;
            status = KVStatus_Ok;
        } else {
            message = KVMsg_Failed;
            status = KVStatus_BadValue;
        }
        break;
    }
    KVSetStatus(pStatus, status);
    return message;
}

KVPendingPair jpgLibJPEGErrorToKV(int libjpegCode)
{
    // Fills a row that replaces both message and status; the remaining rows spell out their flags.
    auto both = [](KVMsg m, KVStatus s) { return KVPendingPair{true, true, m, s}; };
    switch (libjpegCode) {
    case 1:
    case 12:
    case 15:
    case 25:
    case 27: return both(KVMsg_Unsupported, KVStatus_UnsupportedMode);
    case 2:
    case 3:
    case 20:
    case 22:
    case 54: return both(KVMsg_WrongSequence, KVStatus_IllegalId);
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 13:
    case 14:
    case 16:
    case 17:
    case 18:
    case 19:
    case 23:
    case 26:
    case 124:
    case 125: return both(KVMsg_BadValue, KVStatus_IllegalId);
    case 21: return both(KVMsg_Exception, KVStatus_IllegalId);
    case 67:
    case 116:
    case 118:
    case 123:
    case 126:
    // With setsMessage false the 0 is a filler, not a message to store.
    case 127: return KVPendingPair{false, true, 0, KVStatus_BadValue};
    default: return KVPendingPair{false, false, 0, 0};
    }
}

int jpgQualityLevel(long lQuality) { return static_cast<int>(lQuality & 0x0F); }

long jpgQualitySampling(long lQuality)
{
    // The order follows bits 4-5, not size: 0x25 has index 2 and gives 16, while 0x05 has index 0
    // and gives 32.
    static constexpr long kSamplingByIndex[4] = {32, 0, 16, 48};
    // Tested first, so 0x45 gives 255 whatever its index bits hold.
    if ((lQuality & 0x40) != 0) return KVSamplingInvalid;
    return kSamplingByIndex[(lQuality >> 4) & 0x03];
}

// The multiplication must come before the integer division: level 15 gives 1170 / 15 + 20 = 98,
// whereas dividing 78 by 15 first would give 15 * 5 + 20 = 95.
long jpgQualityForEncoder(long lQuality) { return jpgQualityLevel(lQuality) * 78 / 15 + 20; }

// Level 7 gives 35 + 25 = 60 here but 56 from jpgQualityForEncoder, so the two scales cannot be
// swapped.
long jpgQualityForCrop(long lQuality) { return jpgQualityLevel(lQuality) * 5 + 25; }

bool jpgIsValidSampling(long lJpgSampling)
{
    return lJpgSampling == 0 || lJpgSampling == 16 || lJpgSampling == 32 || lJpgSampling == 48;
}

int jpgChannelSeqBytesPerPixel(long lChannelSeq)
{
    switch (lChannelSeq) {
    case 0: return 1;
    case 1:
    case 3: return 3;
    case 2:
    case 4:
    case 5: return 4;
    // Callers must rule out 0 before they size a line or divide by the result.
    default: return 0;
    }
}

bool jpgBitsAgreeWithChannelSeq(long lBitsPerPixel, long lChannelSeq)
{
    // Apart from 24 bits with code 0, accepted pairs match jpgChannelSeqBytesPerPixel, as 32 bits
    // with code 4 is 4 bytes. For that exception it returns 1, so such a line must be sized from
    // the bits.
    switch (lBitsPerPixel) {
    case 8: return lChannelSeq == 0;
    // 24 bits with code 0 is a colour image written in the plain R, G, B order.
    case 24: return lChannelSeq == 0 || lChannelSeq == 1 || lChannelSeq == 3;
    case 32: return lChannelSeq == 2 || lChannelSeq == 4 || lChannelSeq == 5;
    default: return false;
    }
}

KVMsg jpgCheckBitsAndChannelSeq(long lBitsPerPixel, long lChannelSeq, long *pStatus)
{
    if (jpgBitsAgreeWithChannelSeq(lBitsPerPixel, lChannelSeq)) {
        KVSetStatus(pStatus, KVStatus_Ok);
        return KVMsg_Ok;
    }
    KVSetStatus(pStatus, KVStatus_UnsupportedImage);
    return KVMsg_Unsupported;
}
