/*
 * Sizes an output canvas and copies the input image onto it, or packs an image's lines without
 * gaps. The sizing step leaves the canvas size in OutImage of the caller's NIDATA, and the placing
 * step works it out again, so the two can be called one by one or through the combined entry. Both
 * first test the source over the extent the NIDATA claims. Helpers pass a message and status pair
 * upward, which the entry points split into return value and *pStatus.
 */
#include "imagelib/crop/KVDeskewCrop.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "imagelib/base/KVDebugLog.h"
#include "imagelib/base/KVMemory.h"
#include "imagelib/base/KVResult.h"
#include "imagelib/codec/JPGCommon.h"
#include "imagelib/crop/JPGCropPieces.h"
#include "imagelib/front/NIDATALayout.h"

namespace {

// A canvas is refused when its bytes do not fit in 32 bits.
constexpr unsigned long long kMaxCanvasBytes = 0xFFFFFFFFull;

KVPair WrongArguments(const NIDATA *pNi)
{
    if (pNi != nullptr) KVLOG(1, ": Error!!Wrong arugments. \n");
    return KVFail(KVMsg_BadValue, KVStatus_BadValue);
}

KVPair LowMemory()
{
    KVLOG(1, ": Error!!Low memory. \n");
    return KVFail(KVMsg_LowMemory, KVStatus_LowMemory);
}

// Bytes from the buffer's start to the last pixel used: full strides for the earlier lines, then
// only what the last line reaches. With x and y 0, 10 pixels of 1 bit, 3 lines and a stride of 4
// this is 2 + 2 * 4 = 10, not 12.
long long SourceExtent(const NIDATA *pNi)
{
    const long long bits = pNi->InImage.BitsPerPixel;
    return ((pNi->InImage.x + static_cast<long long>(pNi->InImage.Pixel)) * bits + 7) / 8 +
           (pNi->InImage.y + static_cast<long long>(pNi->InImage.Line) - 1) * pNi->InImage.BytesPerLine;
}

// The test takes an int, so a negative extent is passed as 0 and one above INT_MAX as INT_MAX.
KVPair SelfTest(uchar *pBuffer, long long extent)
{
    KVPair pair;
    pair.message = MemoryAllocationTest(pBuffer, 1, static_cast<int>(std::clamp<long long>(extent, 0, INT_MAX)),
                                        &pair.status);
    return pair;
}

// The canvas of the output: the input's size, or the fixed one.
KVPair CanvasSize(NIDATA *pNi, long *pWidth, long *pHeight)
{
    // The size goes back to the caller through OutImage. With FIXEDSIZECROP the caller's own
    // values stay, so they must be set beforehand.
    if ((pNi->AutoCrop & FIXEDSIZECROP) == 0) {
        pNi->OutImage.ImageWidth = static_cast<int32_t>(pNi->InImage.Pixel);
        pNi->OutImage.ImageHeight = static_cast<int32_t>(pNi->InImage.Line);
    } else if (pNi->OutImage.ImageWidth <= 0 || pNi->OutImage.ImageHeight <= 0) {
        return WrongArguments(pNi);
    }
    *pWidth = pNi->OutImage.ImageWidth;
    *pHeight = pNi->OutImage.ImageHeight;
    return KVPair{};
}

// The pixel layout of the input's depth and image kind.
bool InputPixels(const NIDATA *pNi, JPGCropPixels *pPixels)
{
    const int bits = pNi->InImage.BitsPerPixel;
    // The image kind counts only for depths other than 8. The layout is filled in only when depth
    // and sequence agree, so it must not be used after a false.
    long seq = 0;
    if (bits != 8) seq = KVEncoderChannelSeqOfKind(pNi->InImage.ScanMode & KVKindMask);
    return jpgBitsAgreeWithChannelSeq(bits, seq) && jpgCropPixels(bits / 8, seq, pPixels);
}

KVPair PlaceOnCanvas(uchar *pSrc, uchar **pDes, NIDATA *pNi, uchar *pBuffer, long lBufferLines, long canvasW,
                     long canvasH)
{
    JPGCropPixels px;
    if (!InputPixels(pNi, &px)) return KVFail(KVMsg_Unsupported, KVStatus_UnsupportedImage);
    const long width = pNi->InImage.Pixel, lines = pNi->InImage.Line;
    const size_t stride = pNi->InImage.BytesPerLine;
    // Worked out in 64 bits so that the limit test sees the true product: 40000 by 40000 pixels of
    // 3 bytes are 4800000000 bytes and are refused. A stride shorter than a line's pixels is
    // refused too, as the copy would run into the next line.
    const unsigned long long canvasLine = (static_cast<unsigned long long>(canvasW) * px.nBpp * 8 + 7) / 8;
    if (canvasLine * static_cast<unsigned long long>(canvasH) > kMaxCanvasBytes ||
        stride < static_cast<size_t>(width) * px.nBpp) {
        KVLOG(1, "Error!!Tessaro Jpeg unsupported: Out=%ld, Status=%ld\n", KVMsg_Unsupported,
              KVStatus_UnsupportedBitsPerPixel);
        return KVFail(KVMsg_Unsupported, KVStatus_UnsupportedBitsPerPixel);
    }
    const uchar *source = pSrc;
    uchar *copy = nullptr;
    // In place, the pad fill below would overwrite lines still to be read, so the input is copied
    // first.
    if (*pDes == pSrc) {
        const size_t size = static_cast<size_t>(lines) * stride;
        copy = AllocateMemoryInternal(nullptr, std::max<size_t>(size, 1), 0);
        if (copy == nullptr) return LowMemory();
        std::memcpy(copy, pSrc, size);
        source = copy;
    }
    const size_t total = static_cast<size_t>(canvasLine) * static_cast<size_t>(canvasH);
    // A buffer the caller passes must hold total bytes. *pDes changes only once an allocation has
    // succeeded.
    if (*pDes == nullptr || *pDes == pSrc) {
        uchar *out = *pDes == nullptr ? AllocateMemory(nullptr, total, 0) : *pDes;
        if (out == nullptr) {
            FreeMemoryInternal(copy);
            return LowMemory();
        }
        *pDes = out;
    }
    uchar *out = *pDes;
    long pad[3];
    if (px.nBpp == 1) {
        pad[0] = pad[1] = pad[2] = pNi->OutImage.Gray.PadValue;
        std::memset(out, pNi->OutImage.Gray.PadValue, static_cast<size_t>(canvasLine));
    } else {
        for (int i = 0; i < 3; ++i) pad[i] = pNi->OutImage.Color.PadValue[i];
        jpgCropPadLine(out, px, canvasW, pad);
    }
    // Row 0 is the pattern for all others, so it must be complete here. Filling the whole canvas
    // before the image is placed keeps the pad in the margins and in rows that get no line.
    for (long y = 1; y < canvasH; ++y)
        std::memcpy(out + static_cast<size_t>(y) * canvasLine, out, static_cast<size_t>(canvasLine));
    // Top-aligned, centred across: a wider input loses its sides equally.
    const long skip = width > canvasW ? (width - canvasW) / 2 : 0;
    // At most one of skip and indent is nonzero. A width of 1000 on a canvas of 1301 gets 301 / 2
    // = 150 pad pixels on the left and 151 on the right.
    const long indent = width < canvasW ? (canvasW - width) / 2 : 0;
    const size_t bytes = static_cast<size_t>(std::min(width, canvasW)) * px.nBpp;
    const long fromSource = std::min(lines, canvasH);
    // The buffer, which shares the source's stride, fills just the rows the source leaves open:
    // 100 source lines on a canvas of 120 take 20 of 50 buffer lines; with only 10 buffer lines,
    // the last 10 rows stay pad.
    const long fromBuffer = pBuffer != nullptr ? std::clamp(canvasH - fromSource, 0L, std::max(lBufferLines, 0L)) : 0;
    for (long y = 0; y < fromSource + fromBuffer; ++y) {
        const uchar *line = y < fromSource ? source + static_cast<size_t>(y) * stride
                                           : pBuffer + static_cast<size_t>(y - fromSource) * stride;
        std::memcpy(out + static_cast<size_t>(y) * canvasLine + static_cast<size_t>(indent) * px.nBpp,
                    line + static_cast<size_t>(skip) * px.nBpp, bytes);
    }
    FreeMemoryInternal(copy);
    return KVPair{};
}

// On success *pStatus is left as it was.
KVMsg Out(const KVPair &pair, long *pStatus)
{
    if (pair.Failed()) KVSetStatus(pStatus, pair.status);
    return pair.message;
}

}  // namespace

KVMsg INT_DeskewCropCont(uchar *pSrc, uchar ** /*pDes*/, NIDATA *pNi, char *pInfo, long *pStatus)
{
    if (pNi != nullptr) {
        KVPair pair = SelfTest(pSrc, SourceExtent(pNi));
        if (pair.Failed()) return Out(pair, pStatus);
    }
    // Cleared even when pNi is null, but not after a failed source test.
    if (pInfo != nullptr) std::memset(pInfo, 0, KVCropInfoSize);
    if (pNi == nullptr) return Out(WrongArguments(pNi), pStatus);
    long w = 0, h = 0;
    return Out(CanvasSize(pNi, &w, &h), pStatus);
}

KVMsg INT_GetDeskewCropContImage(uchar *pSrc, uchar **pDes, NIDATA *pNi, uchar *pBuffer, long *pStatus,
                                 long lBufferLines)
{
    if (pNi == nullptr) {
        KVSetStatus(pStatus, KVStatus_BadValue);
        return KVMsg_BadValue;
    }
    KVPair pair = SelfTest(pSrc, SourceExtent(pNi));
    // Same reckoning as SourceExtent without y: full strides for all buffer lines but the last,
    // then the bytes that one reaches.
    if (!pair.Failed() && lBufferLines > 0)
        pair = SelfTest(
            pBuffer,
            (lBufferLines - 1) * static_cast<long long>(pNi->InImage.BytesPerLine) +
                ((pNi->InImage.x + static_cast<long long>(pNi->InImage.Pixel)) * pNi->InImage.BitsPerPixel + 7) / 8);
    long canvasW = 0, canvasH = 0;
    if (!pair.Failed()) pair = CanvasSize(pNi, &canvasW, &canvasH);
    // Without a destination pointer, a source or a pixel to copy, the call ends after the sizing.
    if (!pair.Failed() && pDes != nullptr && pSrc != nullptr && pNi->InImage.Pixel != 0 && pNi->InImage.Line != 0 &&
        pNi->InImage.BitsPerPixel != 0)
        pair = PlaceOnCanvas(pSrc, pDes, pNi, pBuffer, lBufferLines, canvasW, canvasH);
    // Written on success too, unlike in INT_DeskewCropCont; INT_DeskewCrop relies on this for its
    // final status.
    KVSetStatus(pStatus, pair.status);
    return pair.message;
}

KVMsg INT_DeskewCrop(uchar *pSrc, uchar **pDes, NIDATA *pNi, char *pInfo, long *pStatus)
{
    const KVMsg message = INT_DeskewCropCont(pSrc, pDes, pNi, pInfo, pStatus);
    if (message != KVMsg_Ok) return message;
    return INT_GetDeskewCropContImage(pSrc, pDes, pNi, nullptr, pStatus, 0);
}

KVMsg INT_EdgeCleanup(uchar *pSrc, uchar **pDes, NIDATA *pNi, void * /*pReserved*/, long *pStatus)
{
    if (pNi == nullptr) {
        KVSetStatus(pStatus, KVStatus_BadValue);
        return KVMsg_BadValue;
    }
    pNi->OutImage.ImageWidth = static_cast<int32_t>(pNi->InImage.Pixel);
    pNi->OutImage.ImageHeight = static_cast<int32_t>(pNi->InImage.Line);
    const size_t width = pNi->InImage.Pixel, lines = pNi->InImage.Line, bits = pNi->InImage.BitsPerPixel;
    if (pDes != nullptr && pSrc != nullptr && width != 0 && lines != 0 && bits != 0) {
        const size_t line = (width * bits + 7) / 8;
        // A BytesPerLine below the packed length, 0 included, counts as packed: 10 pixels of 1 bit
        // need (10 + 7) / 8 = 2 bytes, so 0 gives a stride of 2, while 4 stays 4.
        const size_t stride = std::max<size_t>(pNi->InImage.BytesPerLine, line);
        size_t total = 0;
        // An overflowing product is reported as low memory before anything is allocated or copied.
        if (!KVMulSize(line, lines, &total)) return Out(LowMemory(), pStatus);
        if (*pDes == nullptr) {
            *pDes = AllocateMemory(nullptr, total, 0);
            if (*pDes == nullptr) return Out(LowMemory(), pStatus);
        }
        // In place the lines move forward only, so memmove packs them.
        if (*pDes != pSrc || stride != line)
            for (size_t y = 0; y < lines; ++y) std::memmove(*pDes + y * line, pSrc + y * stride, line);
    }
    KVSetStatus(pStatus, KVStatus_Ok);
    return KVMsg_Ok;
}
