// The crop engine's output: a whole image in memory passed through or given
// to the whole-page worker, and the page of a crop slot handed out chunk by
// chunk or through the strip-wise worker.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "imagelib/base/KVDebugLog.h"
#include "imagelib/base/KVMemory.h"
#include "imagelib/base/KVResult.h"
#include "imagelib/codec/JPGCommon.h"
#include "imagelib/crop/JPGCropWorkers.h"
#include "imagelib/crop/JPGKVJpegCrop.h"
#include "imagelib/crop/JPGKVJpegCropInput.h"
#include "imagelib/front/JPGJpeg.h"
#include "imagelib/front/NIDATALayout.h"

namespace {

// Lines a continuous scan carries to the next page, per crop id and side.
std::atomic<long long> plSrcRequestLinesF[JPGCropSlotCount];
std::atomic<long long> plSrcRequestLinesR[JPGCropSlotCount];

constexpr size_t kWholeImageSlack = 4194304;
constexpr size_t kChunkSlack = 4195328;
constexpr double kLongPageInches = 42.0;
constexpr int kInfoBlockSize = 260;

bool IsRearSide(const NIDATA *pNi)
{
    const int type = pNi->InImage.ScanType;
    return type == 3 || (type == 2 && pNi->InImage.CurPages % 2 == 0);
}

void ClearRequestLines(int id, const NIDATA *pNi, bool both)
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

OutputLayout ChooseLayout(NIDATA *pNi, long inBits, long inSeq, bool jfifIn)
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

void WriteKind(NIDATA *pNi, const OutputLayout &out)
{
    pNi->OutImage.OutMode = static_cast<u16>((pNi->OutImage.OutMode & ~KVKindMask) | out.kind);
}

long InputSeqOfKind(int scanMode, long bits)
{
    if (bits <= 8) return 0;
    return KVEncoderChannelSeqOfKind(scanMode);
}

bool Cropping(const NIDATA *pNi)
{
    return (pNi->AutoCrop & (KV_AUTOCROP_CONTENT | FIXEDSIZECROP | KV_AUTOCROP_DESKEW)) != 0 || pNi->Rotate != 0;
}

// Moves each pixel's red, green and blue from one layout to another, from
// the last line and pixel backwards, so that the move also works in place.
KVPair Reorder(const uchar *src, long srcStride, long inBpp, long inSeq, uchar *dst, long dstStride, long outBpp,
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
KVPair AllocateOutput(uchar **pDes, size_t size, bool stripWise)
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

KVPair ReadWholeInput(const uchar *pSrc, u64 size, NIDATA *pNi, WholeInput *in)
{
    in->jfif = (pNi->InImage.ScanMode & JPEGACCESS) != 0;
    in->width = pNi->InImage.Pixel;
    in->height = pNi->InImage.Line;
    in->lineSize = pNi->InImage.BytesPerLine;
    in->xres = pNi->InImage.XRes;
    in->yres = pNi->InImage.YRes;
    in->bits = pNi->InImage.BitsPerPixel;
    if (in->jfif) {
        if (size == 0) {
            KVLOG(1, "Error!!Bad value: ulSrcJFIFSize=%llu\n", static_cast<unsigned long long>(size));
            return KVFail(KVMsg_BadValue, KVStatus_BadValue);
        }
        KVPair pair;
        long xres = 0, yres = 0;
        pair.message = jpgGetJFIFImageInfo(pSrc, size, &in->bits, &in->width, &in->height, &xres, &yres, nullptr,
                                           nullptr, nullptr, nullptr, nullptr, &pair.status);
        if (pair.Failed()) {
            KVLOG(1, "Error!! Out=%ld, Status=%ld\n", pair.message, pair.status);
            return pair;
        }
        pNi->InImage.BitsPerPixel = static_cast<uint8_t>(in->bits);
        pNi->InImage.ScanMode = static_cast<uint8_t>((pNi->InImage.ScanMode & JPEGACCESS) |
                                                     (in->bits == 8 ? KV_KIND_GRAY8 : KV_KIND_RGB24));
        pNi->InImage.x = pNi->InImage.y = 0;
        pNi->InImage.Pixel = static_cast<uint32_t>(in->width);
        pNi->InImage.Line = static_cast<uint32_t>(in->height);
        if (xres > 0) pNi->InImage.XRes = static_cast<uint16_t>(in->xres = xres);
        if (yres > 0) pNi->InImage.YRes = static_cast<uint16_t>(in->yres = yres);
        pNi->InImage.SamplePerPixel = static_cast<uint8_t>(in->bits / 8);
        in->lineSize = (in->bits * in->width + 7) / 8;
        in->seq = in->bits == 8 ? 0 : 1;
        return KVPair{};
    }
    if ((pNi->InImage.ScanMode & 0x07) == 1 || (in->bits != 8 && in->bits != 24 && in->bits != 32)) {
        KVLOG(1, "Error!!Unsupport: ScanMode=%d\n", pNi->InImage.ScanMode);
        return KVFail(KVMsg_Unsupported, KVStatus_UnsupportedMode);
    }
    in->seq = InputSeqOfKind(pNi->InImage.ScanMode, in->bits);
    // The kind's pixels must be the depth's, or a line would be read past.
    if (!jpgBitsAgreeWithChannelSeq(in->bits, in->seq) || in->lineSize < (in->bits * in->width + 7) / 8) {
        KVLOG(1, "Error!!Unsupport: ScanMode=%d\n", pNi->InImage.ScanMode);
        return KVFail(KVMsg_Unsupported, KVStatus_UnsupportedMode);
    }
    return KVPair{};
}

KVPair PassThroughWhole(uchar *pSrc, u64 size, uchar **pDes, u64 *pulDesJFIFSize, NIDATA *pNi, const WholeInput &in,
                        const OutputLayout &out)
{
    pNi->InImage.BytesPerLine = static_cast<uint32_t>(in.lineSize);
    if (in.jfif) {
        KVPair pair = AllocateOutput(pDes, static_cast<size_t>(size) + kWholeImageSlack, false);
        if (pair.Failed()) return pair;
        if (*pDes != pSrc) std::memcpy(*pDes, pSrc, static_cast<size_t>(size));
        pNi->OutImage.OutMode = static_cast<u16>(pNi->OutImage.OutMode | JPEGACCESS);
        *pulDesJFIFSize = size;
    } else {
        const long outLine = (out.bits * in.width + 7) / 8;
        size_t total = 0;
        if (!KVMulSize(static_cast<size_t>(outLine), static_cast<size_t>(in.height), &total))
            return KVFail(KVMsg_LowMemory, KVStatus_LowMemory);
        KVPair pair = AllocateOutput(pDes, total, false);
        if (pair.Failed()) return pair;
        if (in.bits == 8 || (in.seq == out.seq && in.bits == out.bits)) {
            const size_t bytes = static_cast<size_t>(std::min(in.lineSize, outLine));
            if (*pDes != pSrc)
                for (long y = 0; y < in.height; ++y)
                    std::memmove(*pDes + static_cast<size_t>(y) * outLine, pSrc + static_cast<size_t>(y) * in.lineSize,
                                 bytes);
        } else {
            pair = Reorder(pSrc, in.lineSize, in.bits / 8, in.seq, *pDes, outLine, out.bits / 8, out.seq, in.width,
                           in.height);
            if (pair.Failed()) return pair;
        }
    }
    pNi->OutImage.ImageWidth = static_cast<int32_t>(in.width);
    pNi->OutImage.ImageHeight = static_cast<int32_t>(in.height);
    return KVPair{};
}

KVPair CropStage(uchar *pSrc, u64 size, uchar **pDes, u64 *pulDesJFIFSize, NIDATA *pNi, char *pInfo,
                 const WholeInput &in, const OutputLayout &out)
{
    long pad[3];
    if (in.bits == 8) {
        pad[0] = pad[1] = pad[2] = pNi->OutImage.Gray.PadValue;
    } else {
        for (int i = 0; i < 3; ++i) pad[i] = pNi->OutImage.Color.PadValue[i];
    }
    const bool fixed = (pNi->AutoCrop & FIXEDSIZECROP) != 0;
    long outWidth = fixed ? pNi->OutImage.ImageWidth : 0, outHeight = fixed ? pNi->OutImage.ImageHeight : 0;
    long outLine = fixed ? (out.bits * outWidth + 7) / 8 : 0;
    u64 outSize = 0;
    KVPair pair;
    pair.message = JPGKQJpegCrop(1, pNi->AutoCrop & KV_AUTOCROP_CONTENT, fixed ? 1 : 0, in.jfif ? 1 : 0, pSrc, size,
                                 in.bits, in.seq, in.width, in.height, in.lineSize, in.xres, in.yres, out.jpeg ? 1 : 0,
                                 out.quality, pDes, &outSize, out.seq, pad, &outWidth, &outHeight, &outLine,
                                 &pair.status);
    if (pair.Failed()) {
        KVLOG(1, "Error!! Out=%ld, Status=%ld\n", pair.message, pair.status);
        return pair;
    }
    if (out.jpeg) {
        pNi->OutImage.OutMode = static_cast<u16>(pNi->OutImage.OutMode | JPEGACCESS);
        *pulDesJFIFSize = outSize;
    }
    pNi->OutImage.ImageWidth = static_cast<int32_t>(outWidth);
    pNi->OutImage.ImageHeight = static_cast<int32_t>(outHeight);
    if (pInfo != nullptr) std::memset(pInfo, 0, 4);
    return pair;
}

KVPair CropWhole(long lDoDirectJpegOutput, uchar *pSrc, u64 size, uchar **pDes, u64 *pulDesJFIFSize, NIDATA *pNi,
                 char *pInfo)
{
    if ((pNi->AutoCrop & FIXEDSIZECROP) != 0)
        KVLOG(3, "In: FixedSizeCrop mode: ImageWidth=%d, ImageHeight=%d\n", pNi->OutImage.ImageWidth,
              pNi->OutImage.ImageHeight);
    if (pNi->InImage.CurPages < 2) ClearRequestLines(pNi->KVJPGImageId, pNi, true);
    WholeInput in;
    KVPair pair = ReadWholeInput(pSrc, size, pNi, &in);
    if (pair.Failed()) return pair;
    OutputLayout out = ChooseLayout(pNi, in.bits, in.seq, in.jfif);
    WriteKind(pNi, out);
    if (out.jpeg && pulDesJFIFSize == nullptr) {
        KVLOG(1, "Error!!Bad pointer: pulDesJFIFSize=%p\n", static_cast<void *>(pulDesJFIFSize));
        return KVFail(KVMsg_BadValue, KVStatus_BadPointer);
    }
    if (!Cropping(pNi) && in.jfif == out.jpeg && (!in.jfif || lDoDirectJpegOutput != 0))
        return PassThroughWhole(pSrc, size, pDes, pulDesJFIFSize, pNi, in, out);
    // Every caller asks for the long-page road: the image goes to the crop
    // stage whatever its length.
    return CropStage(pSrc, size, pDes, pulDesJFIFSize, pNi, pInfo, in, out);
}

}  // namespace

KVMsg jpgKVJpegCrop(long lDoSetLongPage, long lIsContScan, long lDoDirectJpegOutput, uchar *pSrc, u64 ulSrcJFIFSize,
                    uchar * /*pSrcRequest*/, u64 /*ulSrcRequestJFIFSize*/, long /*lSrcRequestLines*/, uchar **pDes,
                    u64 *pulDesJFIFSize, NIDATA *pNi, char *pInfo, long *pStatus)
{
    KVLOG(3, "In: lDoSetLongPage=%ld, lIsContScan=%ld, lDoDirectJpegOutput=%ld\n", lDoSetLongPage, lIsContScan,
          lDoDirectJpegOutput);
    KVPair pair;
    if (pNi == nullptr) {
        KVLOG(1, "Error!!Bad value: pNi=%p\n", static_cast<void *>(pNi));
        pair = KVFail(KVMsg_BadValue, KVStatus_BadPointer);
    } else if (pNi->KVJPGImageId > JPGMaxCropId) {
        KVLOG(1, "Error!!Illegal image Id: byId=%d\n", pNi->KVJPGImageId);
        pair = KVFail(KVMsg_Failed, KVStatus_IllegalId);
    } else {
        const uchar id = pNi->KVJPGImageId;
        if (pDes == nullptr || pSrc == nullptr) {
            KVLOG(1, "Error!!Illegal input buffer: pSrc=%p, pDes=%p\n", static_cast<void *>(pSrc),
                  static_cast<void *>(pDes));
            pair = KVFail(KVMsg_IllegalBuffer, KVStatus_IllegalBuffer);
        } else {
            pair = CropWhole(lDoDirectJpegOutput, pSrc, ulSrcJFIFSize, pDes, pulDesJFIFSize, pNi, pInfo);
        }
        pNi->KVJPGImageId = id;
    }
    KVSetStatus(pStatus, pair.status);
    return pair.message;
}

namespace {

// The chunk that holds stored line `line`, and the first line of it.
JPGImageChunk *ChunkAt(const JPGCropSlot &slot, long line, long *pFirstLine)
{
    long first = 0;
    for (JPGImageChunk *c = slot.pFirst; c != nullptr; c = c->pNext) {
        if (line < first + c->nHeight) {
            *pFirstLine = first;
            return c;
        }
        first += c->nHeight;
    }
    return nullptr;
}

// One stored chunk as it is: a joined JFIF stream, or raw lines in the
// output layout.
KVPair PassChunk(JPGCropSlot &slot, const OutputLayout &out, uchar **pDes, u64 *pulDesJFIFSize, long *pLines)
{
    long first = 0;
    JPGImageChunk *chunk = ChunkAt(slot, slot.nNowPosOfImage, &first);
    if (chunk == nullptr || chunk->pMemory == nullptr) {
        KVLOG(1, "Error!! Out=%ld, Status=%ld\n", KVMsg_BadValue, KVStatus_BadValue);
        return KVFail(KVMsg_BadValue, KVStatus_BadValue);
    }
    if (slot.nNowPosOfImage == 0) {
        slot.nSrcTop = slot.nSrcLeft = 0;
        slot.nSrcRight = slot.nDesWidth = slot.nImageWidth;
        slot.nSrcBottom = slot.nDesHeight = slot.nImageHeight;
        slot.nDesWidthStep = slot.nImageWidthStep;
    }
    if (slot.nIsJpeg == 1) {
        KVPair pair = AllocateOutput(pDes, static_cast<size_t>(chunk->nImageSize) + kChunkSlack, true);
        if (pair.Failed()) return pair;
        std::memcpy(*pDes, chunk->pMemory, static_cast<size_t>(chunk->nImageSize));
        *pulDesJFIFSize = static_cast<u64>(chunk->nImageSize);
    } else {
        const long outLine = (out.bits * slot.nDesWidth + 7) / 8;
        size_t total = 0;
        if (!KVMulSize(static_cast<size_t>(outLine), static_cast<size_t>(chunk->nHeight) + 1, &total))
            return KVFail(KVMsg_LowMemory, KVStatus_LowMemory);
        KVPair pair = AllocateOutput(pDes, total, true);
        if (pair.Failed()) return pair;
        const long inBpp = slot.nChannels;
        if (out.bits / 8 == inBpp && (inBpp == 1 || out.seq == slot.nChannelSeq)) {
            const size_t bytes = static_cast<size_t>(std::min<long>(outLine, slot.nDesWidthStep));
            for (long y = 0; y < chunk->nHeight; ++y)
                std::memcpy(*pDes + static_cast<size_t>(y) * outLine,
                            chunk->pMemory + static_cast<size_t>(y) * slot.nImageWidthStep, bytes);
        } else {
            pair = Reorder(chunk->pMemory, slot.nImageWidthStep, inBpp, slot.nChannelSeq, *pDes, outLine, out.bits / 8,
                           out.seq, slot.nImageWidth, chunk->nHeight);
            if (pair.Failed()) return pair;
        }
    }
    *pLines = chunk->nHeight;
    slot.nNowPosOfImage += chunk->nHeight;
    if (slot.nNowPosOfImage < slot.nDesHeight) return KVFail(KVMsg_Ok, KVStatus_MoreStrips);
    slot.nNowPosOfImage = slot.nDesHeight;
    return KVPair{};
}

// A page of one chunk in one call, through the whole-image output.
bool OutputSingleChunk(JPGCropSlot &slot, long lIsContScan, uchar **pDes, u64 *pulDesJFIFSize, long *plDesStripHeight,
                       NIDATA *pNi, char *pInfo, KVPair *pResult)
{
    const JPGImageChunk *chunk = slot.pFirst;
    NIDATA copy = *pNi;
    copy.InImage.ScanMode = static_cast<uint8_t>(
        (slot.nChannels == 1
             ? KV_KIND_GRAY8
             : (slot.nChannelSeq == 2 ? KV_KIND_RGBX32 : (slot.nChannelSeq == 5 ? KV_KIND_XRGB32 : KV_KIND_RGB24))) |
        (slot.nIsJpeg == 1 ? JPEGACCESS : 0));
    copy.InImage.SamplePerPixel = static_cast<uint8_t>(slot.nChannels);
    copy.InImage.BitsPerPixel = static_cast<uint8_t>(slot.nDepth * slot.nChannels);
    copy.InImage.Pixel = static_cast<uint32_t>(slot.nImageWidth);
    copy.InImage.Line = static_cast<uint32_t>(slot.nImageHeight);
    copy.InImage.BytesPerLine = static_cast<uint32_t>(slot.nImageWidthStep);
    copy.InImage.x = copy.InImage.y = 0;
    char info[kInfoBlockSize] = {};
    KVPair pair;
    pair.message = jpgKVJpegCrop(1, lIsContScan, slot.nDoDirectJpegOut, chunk->pMemory,
                                 static_cast<u64>(chunk->nImageSize), nullptr, 0, 0, pDes, pulDesJFIFSize, &copy, info,
                                 &pair.status);
    if (pair.Failed()) {
        KVLOG(1, "Don't support long page cropping on single strip.\n");
        *pResult = pair;
        return false;
    }
    pNi->InImage.BitsPerPixel = copy.InImage.BitsPerPixel;
    pNi->InImage.SamplePerPixel = copy.InImage.SamplePerPixel;
    pNi->OutImage.OutMode = copy.OutImage.OutMode;
    pNi->OutImage.ImageWidth = copy.OutImage.ImageWidth;
    pNi->OutImage.ImageHeight = copy.OutImage.ImageHeight;
    pNi->InImage.x = pNi->InImage.y = 0;
    pNi->InImage.Pixel = static_cast<uint32_t>(slot.nImageWidth);
    pNi->InImage.Line = static_cast<uint32_t>(slot.nImageHeight);
    pNi->InImage.BytesPerLine = static_cast<uint32_t>(slot.nImageWidthStep);
    pNi->InImage.XRes = static_cast<uint16_t>(slot.nResolutionX);
    pNi->InImage.YRes = static_cast<uint16_t>(slot.nResolutionY);
    pNi->InImage.ScanMode = static_cast<uint8_t>(pNi->InImage.ScanMode | (copy.InImage.ScanMode & KVKindMask));
    *plDesStripHeight = pNi->OutImage.ImageHeight;
    if (pInfo != nullptr) std::memcpy(pInfo, info, 4);
    *pResult = KVFail(KVMsg_Ok, pair.status);
    return true;
}

KVPair OutputStrip(long lIsContScan, uchar **pDes, u64 *pulDesJFIFSize, long *plDesStripHeight, NIDATA *pNi,
                   char *pInfo)
{
    JPGCropSlot &slot = *jpgKVCropSlot(pNi->KVJPGImageId);
    const bool fixed = (pNi->AutoCrop & FIXEDSIZECROP) != 0;
    if (slot.pFirst != nullptr && slot.pFirst->pNext == nullptr && slot.nNowPosOfImage == 0 && slot.nResolutionY > 0 &&
        (static_cast<double>(slot.nImageHeight) / slot.nResolutionY < kLongPageInches || pNi->InImage.ScanType == 0)) {
        KVPair result;
        if (OutputSingleChunk(slot, lIsContScan, pDes, pulDesJFIFSize, plDesStripHeight, pNi, pInfo, &result))
            return result;
        if (pNi->InImage.ScanType == 0) {
            KVLOG(1, "Flatbed mode. Don't support multi-strip cropping. Return errors!\n");
            return result;
        }
    }
    pNi->InImage.x = pNi->InImage.y = 0;
    pNi->InImage.BitsPerPixel = static_cast<uint8_t>(slot.nDepth * slot.nChannels);
    pNi->InImage.SamplePerPixel = static_cast<uint8_t>(slot.nChannels);
    pNi->InImage.Pixel = static_cast<uint32_t>(slot.nImageWidth);
    pNi->InImage.Line = static_cast<uint32_t>(slot.nImageHeight);
    pNi->InImage.BytesPerLine = static_cast<uint32_t>(slot.nImageWidthStep);
    pNi->InImage.XRes = static_cast<uint16_t>(slot.nResolutionX);
    pNi->InImage.YRes = static_cast<uint16_t>(slot.nResolutionY);
    ClearRequestLines(pNi->KVJPGImageId, pNi, false);
    const long inBits = static_cast<long>(slot.nChannels) * 8;
    OutputLayout out = ChooseLayout(pNi, inBits == 8 ? 8 : inBits, slot.nChannelSeq, false);
    if (out.jpeg && pulDesJFIFSize == nullptr) {
        KVLOG(1, "Error!!Bad value: pulDesJFIFSize=%p\n", static_cast<void *>(pulDesJFIFSize));
        return KVFail(KVMsg_BadValue, KVStatus_BadPointer);
    }
    WriteKind(pNi, out);
    long lines = 0;
    KVPair pair;
    if (!fixed && (pNi->AutoCrop & KV_AUTOCROP_CONTENT) == 0 && (slot.nIsJpeg == 1) == out.jpeg &&
        (slot.nIsJpeg == 0 || slot.nDoDirectJpegOut == 1)) {
        pair = PassChunk(slot, out, pDes, pulDesJFIFSize, &lines);
    } else {
        long pad[3];
        if (slot.nChannels == 1) {
            pad[0] = pad[1] = pad[2] = pNi->OutImage.Gray.PadValue;
        } else {
            for (int i = 0; i < 3; ++i) pad[i] = pNi->OutImage.Color.PadValue[i];
        }
        long outWidth = fixed ? pNi->OutImage.ImageWidth : 0, outHeight = fixed ? pNi->OutImage.ImageHeight : 0;
        long outLine = fixed ? (out.bits * outWidth + 7) / 8 : 0;
        u64 outSize = 0;
        pair.message = JPGKQJpegCropStrip(1, pNi->AutoCrop & KV_AUTOCROP_CONTENT, fixed ? 1 : 0, slot.nIsJpeg, &slot,
                                          out.jpeg ? 1 : 0, out.jpeg ? JPGChunkMaxLines : 0, out.quality, pDes,
                                          &outSize, out.seq, pad, &lines, &outWidth, &outHeight, &outLine,
                                          &pair.status);
        if (pair.Failed()) {
            KVLOG(1, "Error!! Out=%ld, Status=%ld\n", pair.message, pair.status);
            return pair;
        }
        if (out.jpeg) *pulDesJFIFSize = outSize;
    }
    if (pair.Failed()) return pair;
    if (out.jpeg) pNi->OutImage.OutMode = static_cast<u16>(pNi->OutImage.OutMode | JPEGACCESS);
    *plDesStripHeight = lines;
    pNi->OutImage.ImageWidth = slot.nDesWidth;
    pNi->OutImage.ImageHeight = slot.nDesHeight;
    if (pInfo != nullptr) std::memset(pInfo, 0, 4);
    return pair;
}

}  // namespace

KVMsg jpgKVJpegCropStrip(long lDoSetLongPage, long lIsContScan, uchar * /*pSrcRequest*/, u64 /*ulSrcRequestJFIFSize*/,
                         long /*lSrcRequestLines*/, uchar **pDes, u64 *pulDesJFIFSize, long *plDesStripHeight,
                         NIDATA *pNi, char *pInfo, long *pStatus)
{
    KVLOG(3, "In: lDoSetLongPage=%ld, lIsContScan=%ld\n", lDoSetLongPage, lIsContScan);
    KVPair pair;
    if (pNi == nullptr) {
        KVLOG(1, "Error!!Bad value: pNi=%p\n", static_cast<void *>(pNi));
        pair = KVFail(KVMsg_BadValue, KVStatus_BadPointer);
    } else if (!jpgKVCropIdHeld(pNi->KVJPGImageId)) {
        // Only the holder of an id reads its slot.
        KVLOG(1, "Error!!Illegal image Id: byId=%d\n", pNi->KVJPGImageId);
        pair = KVFail(KVMsg_Failed, KVStatus_IllegalId);
    } else {
        const uchar id = pNi->KVJPGImageId;
        if (plDesStripHeight == nullptr || pDes == nullptr) {
            KVLOG(1, "Error!!Illegal input buffer: nImageStripNum=%d, pDes=%p\n", jpgKVCropSlot(id)->nImageStripNum,
                  static_cast<void *>(pDes));
            pair = KVFail(KVMsg_IllegalBuffer, KVStatus_IllegalBuffer);
        } else {
            pair = OutputStrip(lIsContScan, pDes, pulDesJFIFSize, plDesStripHeight, pNi, pInfo);
            KVLOG(3, "Out: *pDes=%p\n", static_cast<void *>(*pDes));
            if (pulDesJFIFSize != nullptr)
                KVLOG(3, "Out: *pulDesJFIFSize=%llu\n", static_cast<unsigned long long>(*pulDesJFIFSize));
            KVLOG(3, "Out: *plDesStripHeight=%ld\n", *plDesStripHeight);
        }
        pNi->KVJPGImageId = id;
    }
    KVSetStatus(pStatus, pair.status);
    return pair.message;
}
