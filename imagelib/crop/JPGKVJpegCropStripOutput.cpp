// The crop engine's output of a page accumulated in a crop slot: the page
// in one call when it is short enough (or re-fed as raw lines for a long
// canvas), chunk by chunk as it is stored, or through the strip-wise worker,
// one strip per call with the more-strips status until it is complete.
#include <algorithm>
#include <cstring>

#include "imagelib/crop/JPGCropWorkers.h"
#include "imagelib/crop/JPGKVJpegCropOutput.h"
#include "imagelib/front/JPGJpeg.h"

using namespace kvcrop;

namespace {

// One stored chunk as it is: a joined JFIF stream, or raw lines in the
// output layout.
KVPair PassChunk(JPGCropSlot &slot, const OutputLayout &out, uchar **pDes, u64 *pulDesJFIFSize, long *pLines)
{
    long first = 0;
    JPGImageChunk *chunk = jpgKVChunkAt(slot, slot.nNowPosOfImage, &first);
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
bool OutputSingleChunk(JPGCropSlot &slot, long lIsContScan, uchar **pDes, u64 *pulDesJFIFSize,
                       long *plDesStripHeight, NIDATA *pNi, char *pInfo, KVPair *pResult)
{
    const JPGImageChunk *chunk = slot.pFirst;
    NIDATA copy = *pNi;
    copy.InImage.ScanMode = static_cast<uint8_t>(
        (slot.nChannels == 1 ? KV_KIND_GRAY8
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
    if (slot.pFirst != nullptr && slot.pFirst->pNext == nullptr && slot.nNowPosOfImage == 0 &&
        slot.nResolutionY > 0 &&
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
