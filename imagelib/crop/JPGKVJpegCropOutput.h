// The crop output's shared pieces: the request lines of continuous scans,
// the output layout chosen from the record, the facts of a whole image,
// pixel reordering and the caller-visible output buffers.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstring>

#include "imagelib/base/KVDebugLog.h"
#include "imagelib/base/KVMemory.h"
#include "imagelib/base/KVResult.h"
#include "imagelib/codec/JPGCommon.h"
#include "imagelib/crop/JPGKVJpegCrop.h"
#include "imagelib/crop/JPGKVJpegCropInput.h"
#include "imagelib/crop/KVDeskewCrop.h"
#include "imagelib/front/NIDATALayout.h"

namespace kvcrop {

// Lines a continuous scan carries to the next page, per crop id and side.
inline std::atomic<long long> plSrcRequestLinesF[JPGCropSlotCount];
inline std::atomic<long long> plSrcRequestLinesR[JPGCropSlotCount];

constexpr size_t kWholeImageSlack = 4194304;
constexpr size_t kChunkSlack = 4195328;
constexpr double kLongPageInches = 42.0;
constexpr int kInfoBlockSize = 260;

inline bool IsRearSide(const NIDATA *pNi)
{
    const int type = pNi->InImage.ScanType;
    return type == 3 || (type == 2 && pNi->InImage.CurPages % 2 == 0);
}

inline void ClearRequestLines(int id, const NIDATA *pNi, bool both)
{
    if (id < 0 || id >= JPGCropSlotCount) return;
    if (both || !IsRearSide(pNi)) plSrcRequestLinesF[id].store(0);
    if (both || IsRearSide(pNi)) plSrcRequestLinesR[id].store(0);
}

// The output layout: bits per pixel, channel sequence and the kind written.
struct OutputLayout {
    long bits = 0, seq = 0;
    int kind = KV_KIND_GRAY8;
    bool jpeg = false;
    long quality = 0;
};

inline OutputLayout ChooseLayout(NIDATA *pNi, long inBits, long inSeq, bool jfifIn)
{
    OutputLayout out;
    const int asked = pNi->OutImage.OutMode & KVKindMask;
    if (inBits <= 8) {
        out = {inBits, 0, KV_KIND_GRAY8};
    } else if (asked == KV_KIND_RGBX32) {
        out = {32, 2, KV_KIND_RGBX32};
    } else if (asked == KV_KIND_XRGB32) {
        out = {32, 5, KV_KIND_XRGB32};
    } else if (asked == KV_KIND_RGB24) {
        out = {24, 1, KV_KIND_RGB24};
    } else {
        out = {jfifIn ? 24 : inBits, jfifIn ? 1 : inSeq, KV_KIND_RGB24};
    }
    if (inBits <= 8 && pNi->OutImage.Gray.Compression == KV_COMPRESSION_JPEG) {
        out = {8, 0, KV_KIND_GRAY8, true, pNi->OutImage.Gray.JPEGQuality};
    } else if (inBits > 8 && pNi->OutImage.Color.Compression == KV_COMPRESSION_JPEG) {
        out = {24, 1, KV_KIND_RGB24, true, pNi->OutImage.Color.JPEGQuality};
    } else if ((pNi->OutImage.OutMode & JPEGACCESS) != 0) {
        KVLOG(1,
              "Warning!! nDoOutputJpeg=%d, but pNi->OutImage.OutMode=%d has set with JPEGACCESS. Remove JPEGACCESS "
              "setting.\n",
              0, pNi->OutImage.OutMode);
        pNi->OutImage.OutMode = static_cast<u16>(pNi->OutImage.OutMode & ~JPEGACCESS);
    }
    return out;
}

inline void WriteKind(NIDATA *pNi, const OutputLayout &out)
{
    pNi->OutImage.OutMode = static_cast<u16>((pNi->OutImage.OutMode & ~KVKindMask) | out.kind);
}

inline long InputSeqOfKind(int scanMode, long bits)
{
    if (bits <= 8) return 0;
    return KVEncoderChannelSeqOfKind(scanMode);
}

inline bool Cropping(const NIDATA *pNi)
{
    return (pNi->AutoCrop & (KV_AUTOCROP_CONTENT | FIXEDSIZECROP | KV_AUTOCROP_DESKEW)) != 0 || pNi->Rotate != 0;
}

// Moves each pixel's red, green and blue from one layout to another, from
// the last line and pixel backwards, so that the move also works in place.
inline KVPair Reorder(const uchar *src, long srcStride, long inBpp, long inSeq, uchar *dst, long dstStride, long outBpp,
                      long outSeq, long width, long height)
{
    int32_t ir = 0, ig = 0, ib = 0, ix = 0, orr = 0, og = 0, ob = 0, ox = 0;
    if (!JPGSucceeded(jpgGetRGBChannelSequence(static_cast<int>(inBpp), static_cast<int>(inSeq), &ir, &ig, &ib, &ix)) ||
        !JPGSucceeded(
            jpgGetRGBChannelSequence(static_cast<int>(outBpp), static_cast<int>(outSeq), &orr, &og, &ob, &ox))) {
        KVLOG(1, "Error!!Jpeg failed: Out=%ld, Status=%ld\n", KVMsg_Unsupported, KVStatus_UnsupportedImage);
        return KVFail(KVMsg_Unsupported, KVStatus_UnsupportedImage);
    }
    for (long y = height - 1; y >= 0; --y) {
        const uchar *s = src + static_cast<size_t>(y) * srcStride;
        uchar *d = dst + static_cast<size_t>(y) * dstStride;
        for (long x = width - 1; x >= 0; --x) {
            const uchar r = s[x * inBpp + ir], g = s[x * inBpp + ig], b = s[x * inBpp + ib];
            uchar *p = d + x * outBpp;
            if (outBpp == 4) p[ox] = 0;
            p[orr] = r;
            p[og] = g;
            p[ob] = b;
        }
    }
    return KVPair{};
}

// A caller-visible output buffer when the caller gives none; the texts of
// the whole-image and the strip-wise output differ.
inline KVPair AllocateOutput(uchar **pDes, size_t size, bool stripWise)
{
    if (*pDes != nullptr) return KVPair{};
    *pDes = AllocateMemory(nullptr, size, 0);
    if (*pDes != nullptr) return KVPair{};
    const unsigned shown = static_cast<unsigned>(std::min<size_t>(size, 0xFFFFFFFFu));
    if (stripWise)
        KVLOG(1, "Error!!Low memory!! Size=%u\n", shown);
    else
        KVLOG(1, "Error!!Low memory. Size=%u\n", shown);
    return KVFail(KVMsg_LowMemory, KVStatus_LowMemory);
}

// The facts of the whole image and its input layout.
struct WholeInput {
    bool jfif = false;
    long bits = 0, seq = 0, width = 0, height = 0, lineSize = 0, xres = 0, yres = 0;
};

// Edge clean-up over a raw output the record describes as its output size
// (OutImage.ImageWidth x OutImage.ImageHeight at bBits per pixel).
inline KVPair jpgKVCleanEdges(NIDATA *pNi, uchar **pDes, long lBits)
{
    KVLOG(1, "Call EdgeCleanup().\n");
    NIDATA edge = *pNi;
    edge.InImage.Pixel = static_cast<uint32_t>(pNi->OutImage.ImageWidth);
    edge.InImage.Line = static_cast<uint32_t>(pNi->OutImage.ImageHeight);
    edge.InImage.BitsPerPixel = static_cast<uint8_t>(lBits);
    edge.InImage.BytesPerLine = static_cast<uint32_t>((lBits * pNi->OutImage.ImageWidth + 7) / 8);
    edge.InImage.x = edge.InImage.y = 0;
    KVPair pair;
    pair.message = INT_EdgeCleanup(*pDes, pDes, &edge, nullptr, &pair.status);
    if (pair.Failed()) {
        KVLOG(1, "Error!! Out=%ld, Status=%ld\n", pair.message, pair.status);
        return pair;
    }
    if (edge.OutImage.ImageWidth > 0) pNi->OutImage.ImageWidth = edge.OutImage.ImageWidth;
    if (edge.OutImage.ImageHeight > 0) pNi->OutImage.ImageHeight = edge.OutImage.ImageHeight;
    return pair;
}

}  // namespace kvcrop
