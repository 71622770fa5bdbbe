// Channel offsets, marker scanning and allocation wrappers of the codec.
#include "imagelib/base/KVDebugLog.h"
#include "imagelib/base/KVMemory.h"
#include "imagelib/codec/JPGCommon.h"

// The table depends on the sequence alone: sequence 2 yields a fourth offset of 3 even for 3-byte
// pixels, so callers may use pX only with 4 bytes. On refusal the outputs are left unwritten.
JPGMsg jpgGetRGBChannelSequence(int nBytesPerPixel, int nChannelSeq, int32_t *pR, int32_t *pG, int32_t *pB, int32_t *pX)
{
    // R, G, B and fourth-byte offsets of the codes 0..5.
    static constexpr int32_t kOffsets[6][4] = {
        {0, 1, 2, 0}, {0, 1, 2, 0}, {0, 1, 2, 3}, {2, 1, 0, 0}, {2, 1, 0, 3}, {1, 2, 3, 0},
    };
    bool sizeOk = nBytesPerPixel == 1 || nBytesPerPixel == 3 || nBytesPerPixel == 4;
    if (!sizeOk || nChannelSeq < 0 || nChannelSeq > 5 || pR == nullptr || pG == nullptr || pB == nullptr ||
        pX == nullptr) {
        KVLOG(1, "Error!!Wrong parameters.\n");
        return JPGMsg_WrongParameters;
    }
    // With a single byte per pixel all channels share offset 0, but the sequence must still be 0
    // to 5.
    if (nBytesPerPixel == 1) {
        *pR = *pG = *pB = *pX = 0;
        return JPGMsg_Ok;
    }
    *pR = kOffsets[nChannelSeq][0];
    *pG = kOffsets[nChannelSeq][1];
    *pB = kOffsets[nChannelSeq][2];
    *pX = kOffsets[nChannelSeq][3];
    return JPGMsg_Ok;
}

// Returns the byte after the next 0xFF and moves *pPos past it; on -1 the position is unchanged.
// From position 0, the bytes 12 FF FF D8 return 0xD8 and set *pPos to 4. FF 00 is not skipped and
// returns 0.
int jpgReadJpegTag(const uchar *pData, size_t *pPos, size_t ulSize)
{
    if (pData == nullptr || pPos == nullptr || *pPos >= ulSize) return -1;
    size_t i = *pPos;
    while (i + 1 < ulSize) {
        // The last byte is left out of the search because a marker needs one more byte after its
        // 0xFF.
        const void *hit = std::memchr(pData + i, 0xFF, ulSize - 1 - i);
        if (hit == nullptr) break;
        i = static_cast<size_t>(static_cast<const uchar *>(hit) - pData);
        if (pData[i + 1] != 0xFF) {
            *pPos = i + 2;
            return pData[i + 1];
        }
        ++i;  // a run of 0xFF bytes is fill
    }
    return -1;
}

int jpgReadJpegTagSize(const uchar *pData, size_t *pPos, u32 *pLength, size_t ulSize)
{
    if (pLength != nullptr) *pLength = 0;
    if (pData == nullptr || pPos == nullptr || pLength == nullptr || ulSize == 0) return -1;
    int code = jpgReadJpegTag(pData, pPos, ulSize);
    // These two markers carry no length field, so *pLength stays 0.
    if (code == -1 || code == JPG_SOI || code == JPG_EOI) return code;
    // The marker has already been consumed here, so this -1 leaves *pPos moved.
    if (*pPos + 2 > ulSize) return -1;
    *pLength = static_cast<u32>((pData[*pPos] << 8) | pData[*pPos + 1]);
    return code;
}

int jpgIsBigEndian() { return 0; }

uchar *jpgAllocateRetry(uchar *pBuffer, size_t ulSize) { return AllocateMemoryInternal(pBuffer, ulSize, 0); }

uchar *jpgAllocateRetryExt(uchar *pBuffer, size_t ulSize) { return AllocateMemory(pBuffer, ulSize, 0); }
