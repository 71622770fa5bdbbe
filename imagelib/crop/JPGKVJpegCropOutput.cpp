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

#include "imagelib/crop/JPGKVJpegCropOutput.h"
#include "imagelib/crop/KVDeskewCrop.h"

using namespace kvcrop;

namespace {

// Turns one whole image in memory, JPEG or raw, into the output image that the record asks for.
// The entry point checks its arguments and hands over to CropWhole, which first settles the
// input's facts and the output layout, because every later choice depends on them. It then takes
// one of three routes: a plain copy, the pixel path that works on decoded pixels, or the crop
// stage that gives the source to the worker. The crop stage serves long pages and also takes over
// when the pixel path runs short of memory. All steps share the record, which carries the wishes
// in and the resulting size and mode out.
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
        // A JPEG's extent is known only from the caller's size, so zero is refused before the
        // header is read.
        if (size == 0) {
            KVLOG(1, "Error!!Bad value: ulSrcJFIFSize=%llu\n", static_cast<unsigned long long>(size));
            return KVFail(KVMsg_BadValue, KVStatus_BadValue);
        }
        KVPair pair;
        long xres = 0, yres = 0;
        // The header's depth, width and height replace what the record claimed. The resolution
        // goes into separate variables because it is taken over only when it is positive.
        pair.message = jpgGetJFIFImageInfo(pSrc, size, &in->bits, &in->width, &in->height, &xres, &yres, nullptr,
                                           nullptr, nullptr, nullptr, nullptr, &pair.status);
        if (pair.Failed()) {
            KVLOG(1, "Error!! Out=%ld, Status=%ld\n", pair.message, pair.status);
            return pair;
        }
        // The record is brought into line with the header, since later steps copy it and read the
        // image's size and depth from there.
        pNi->InImage.BitsPerPixel = static_cast<uint8_t>(in->bits);
        // Only the JPEG flag survives from the old mode. The kind is rebuilt from the decoded
        // depth: 8 bits give gray, any other depth gives RGB24.
        pNi->InImage.ScanMode = static_cast<uint8_t>((pNi->InImage.ScanMode & JPEGACCESS) |
                                                     (in->bits == 8 ? KV_KIND_GRAY8 : KV_KIND_RGB24));
        pNi->InImage.x = pNi->InImage.y = 0;
        pNi->InImage.Pixel = static_cast<uint32_t>(in->width);
        pNi->InImage.Line = static_cast<uint32_t>(in->height);
        // The inner assignment updates the facts and the record together. A stream that states no
        // resolution leaves the record's value in force, which matters for the long-page test in
        // CropWhole.
        if (xres > 0) pNi->InImage.XRes = static_cast<uint16_t>(in->xres = xres);
        if (yres > 0) pNi->InImage.YRes = static_cast<uint16_t>(in->yres = yres);
        pNi->InImage.SamplePerPixel = static_cast<uint8_t>(in->bits / 8);
        // Bits are rounded up to whole bytes with no further padding: 101 pixels at 24 bits are
        // 2424 bits, so 303 bytes.
        in->lineSize = (in->bits * in->width + 7) / 8;
        in->seq = in->bits == 8 ? 0 : 1;
        return KVPair{};
    }
    // Raw input is limited to 8, 24 or 32 bits per pixel, so the later divisions of the depth by 8
    // give exact pixel sizes.
    if ((pNi->InImage.ScanMode & 0x07) == 1 || (in->bits != 8 && in->bits != 24 && in->bits != 32)) {
        KVLOG(1, "Error!!Unsupport: ScanMode=%d\n", pNi->InImage.ScanMode);
        return KVFail(KVMsg_Unsupported, KVStatus_UnsupportedMode);
    }
    // Raw pixels keep the channel order that the record's kind names, and at 8 bits the sequence
    // is 0.
    in->seq = InputSeqOfKind(pNi->InImage.ScanMode, in->bits);
    // The kind's pixels must be the depth's, or a line would be read past.
    if (!jpgBitsAgreeWithChannelSeq(in->bits, in->seq) || in->lineSize < (in->bits * in->width + 7) / 8) {
        KVLOG(1, "Error!!Unsupport: ScanMode=%d\n", pNi->InImage.ScanMode);
        return KVFail(KVMsg_Unsupported, KVStatus_UnsupportedMode);
    }
    return KVPair{};
}

// Copies the image without cropping, changing only the line step and, for raw pixels, the layout.
// The JPEG size pointer is touched only for JPEG input, so PixelPath can pass null with its raw
// pixels.
KVPair PassThroughWhole(uchar *pSrc, u64 size, uchar **pDes, u64 *pulDesJFIFSize, NIDATA *pNi, const WholeInput &in,
                        const OutputLayout &out)
{
    pNi->InImage.BytesPerLine = static_cast<uint32_t>(in.lineSize);
    if (in.jfif) {
        // A buffer is allocated only when the caller gave none. A buffer that the caller supplies
        // must already be large enough, as its size is not known here.
        KVPair pair = AllocateOutput(pDes, static_cast<size_t>(size) + kWholeImageSlack, false);
        if (pair.Failed()) return pair;
        // The caller may name the source itself as the destination, and then the stream is already
        // in place.
        if (*pDes != pSrc) std::memcpy(*pDes, pSrc, static_cast<size_t>(size));
        pNi->OutImage.OutMode = static_cast<u16>(pNi->OutImage.OutMode | JPEGACCESS);
        *pulDesJFIFSize = size;
    } else {
        // Output lines are packed even when the input's are padded: with 101 pixels at 24 bits, an
        // input step of 304 becomes an output step of 303.
        const long outLine = (out.bits * in.width + 7) / 8;
        size_t total = 0;
        // A product too large for size_t is reported as low memory, so that a wrapped, far too
        // small size is not allocated.
        if (!KVMulSize(static_cast<size_t>(outLine), static_cast<size_t>(in.height), &total))
            return KVFail(KVMsg_LowMemory, KVStatus_LowMemory);
        KVPair pair = AllocateOutput(pDes, total, false);
        if (pair.Failed()) return pair;
        // Gray pixels and pixels already in the wanted layout need no channel work, so whole lines
        // are copied.
        if (in.bits == 8 || (in.seq == out.seq && in.bits == out.bits)) {
            // The shorter of the two steps bounds the copy, which leaves the input's line padding
            // behind.
            const size_t bytes = static_cast<size_t>(std::min(in.lineSize, outLine));
            if (*pDes != pSrc)
                for (long y = 0; y < in.height; ++y)
                    std::memmove(*pDes + static_cast<size_t>(y) * outLine, pSrc + static_cast<size_t>(y) * in.lineSize,
                                 bytes);
        } else {
            // Here the depth or the channel order differs, so each pixel is rebuilt in the new
            // layout.
            pair = Reorder(pSrc, in.lineSize, in.bits / 8, in.seq, *pDes, outLine, out.bits / 8, out.seq, in.width,
                           in.height);
            if (pair.Failed()) return pair;
        }
    }
    pNi->OutImage.ImageWidth = static_cast<int32_t>(in.width);
    pNi->OutImage.ImageHeight = static_cast<int32_t>(in.height);
    return KVPair{};
}

// Gives the source as it stands, JPEG or raw, to the whole-page worker, which also delivers the
// output form. The caller must have checked the JPEG size pointer, because it is written here
// without a test.
KVPair CropStage(uchar *pSrc, u64 size, uchar **pDes, u64 *pulDesJFIFSize, NIDATA *pNi, char *pInfo,
                 const WholeInput &in, const OutputLayout &out)
{
    long pad[3];
    if (in.bits == 8) {
        // The worker takes three pad values, so gray repeats its single one.
        pad[0] = pad[1] = pad[2] = pNi->OutImage.Gray.PadValue;
    } else {
        for (int i = 0; i < 3; ++i) pad[i] = pNi->OutImage.Color.PadValue[i];
    }
    const bool fixed = (pNi->AutoCrop & FIXEDSIZECROP) != 0;
    // With a fixed canvas the record's size goes in as the request. Otherwise the sizes start at
    // zero, and what the worker leaves in them becomes the output size.
    long outWidth = fixed ? pNi->OutImage.ImageWidth : 0, outHeight = fixed ? pNi->OutImage.ImageHeight : 0;
    // A fixed canvas has packed lines as well: 100 pixels at 24 bits take 300 bytes.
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
    // The size is handed back for JPEG only, so callers who want raw pixels may leave the size
    // pointer null.
    if (out.jpeg) {
        pNi->OutImage.OutMode = static_cast<u16>(pNi->OutImage.OutMode | JPEGACCESS);
        *pulDesJFIFSize = outSize;
    }
    pNi->OutImage.ImageWidth = static_cast<int32_t>(outWidth);
    pNi->OutImage.ImageHeight = static_cast<int32_t>(outHeight);
    if (pInfo != nullptr) std::memset(pInfo, 0, 4);
    return pair;
}

// The request data a continuous scan gives with the output: the next
// page's first lines.
struct Request {
    uchar *pSrc = nullptr;
    u64 ulSize = 0;
    long lLines = 0;
};

// The pixel path: the image decoded whole when it is JPEG, cropped onto its
// canvas by the pixel helpers (or copied when nothing is to be cropped), then
// encoded whole when JPEG is asked for. *pFallBack is set when memory ran
// short, so that the caller gives the image to the crop stage instead;
// *pShortSize then holds the size of the buffer that could not be had (0
// when memory ran short inside a step).
KVPair PixelPath(long lIsContScan, uchar *pSrc, u64 size, uchar **pDes, u64 *pulDesJFIFSize, NIDATA *pNi, char *pInfo,
                 const WholeInput &in, const OutputLayout &out, bool *pFallBack, u64 *pShortSize)
{
    // The steps below work on a copy of the record, so that their changes reach the caller only
    // through the fields written back on purpose.
    NIDATA px = *pNi;
    uchar *decoded = nullptr;
    uchar *raw = pSrc;
    WholeInput rin = in;
    // From here on, the second set of facts describes raw pixels, while the caller's facts go on
    // describing the source for a possible fallback.
    rin.jfif = false;
    KVPair pair;
    if (in.jfif) {
        NIDATA dn = *pNi;
        dn.OutImage.OutMode = static_cast<u16>(in.bits == 8 ? KV_KIND_GRAY8 : KV_KIND_RGB24);
        dn.Jpeg.JPEGDecodeStartLine = dn.Jpeg.JPEGDecodeLines = 0;
        dn.KVJPGImageId = 0;
        // The decoder receives the address of the length, so it gets a copy and the caller's size
        // stays as it was.
        u64 length = size;
        pair.message = JpegDecoder(pSrc, &decoded, &dn, &length, &pair.status);
        // Whatever the decoder left behind is released before leaving. Only a memory shortage asks
        // for the crop stage; other decoding errors go back to the caller.
        if (pair.Failed()) {
            FreeMemory(decoded);
            *pFallBack = pair.message == KVMsg_LowMemory;
            return pair;
        }
        raw = decoded;
        // The decoder's own record now counts, including its line step, which may differ from the
        // packed one computed from the header.
        rin.bits = dn.InImage.BitsPerPixel;
        rin.seq = rin.bits == 8 ? 0 : 1;
        rin.width = dn.InImage.Pixel;
        rin.height = dn.InImage.Line;
        rin.lineSize = dn.InImage.BytesPerLine;
        // Both records take the decoded facts. A fixed canvas keeps the requested output size;
        // otherwise the output size starts as the image's size.
        for (NIDATA *r : {&px, pNi}) {
            r->InImage.BytesPerLine = dn.InImage.BytesPerLine;
            r->InImage.BitsPerPixel = dn.InImage.BitsPerPixel;
            r->InImage.Line = dn.InImage.Line;
            r->InImage.XRes = dn.InImage.XRes;
            r->InImage.YRes = dn.InImage.YRes;
            r->InImage.SamplePerPixel = dn.InImage.SamplePerPixel;
            r->InImage.Pixel = dn.InImage.Pixel;
            if ((r->AutoCrop & FIXEDSIZECROP) == 0) {
                r->OutImage.ImageWidth = static_cast<int32_t>(dn.InImage.Pixel);
                r->OutImage.ImageHeight = static_cast<int32_t>(dn.InImage.Line);
            }
        }
        // Only the working copy loses the JPEG flag, because only its pixels are decoded. The
        // caller's record still describes a JPEG source.
        px.InImage.ScanMode = static_cast<uint8_t>(rin.bits == 8 ? KV_KIND_GRAY8 : KV_KIND_RGB24);
    }
    uchar *held = nullptr;  // the pixel result of a JPEG output, encoded at the end
    // Pixels meant for encoding go into a private buffer, so the caller's buffer receives nothing
    // but the finished stream.
    uchar **target = out.jpeg ? &held : pDes;
    OutputLayout pixels = out;
    pixels.jpeg = false;
    // Without cropping or rotation this path merely converts between JPEG and raw, or decodes and
    // encodes again. The zero size and null pointer are unused because the pixels are marked as
    // raw.
    if (!Cropping(&px)) {
        pair = PassThroughWhole(raw, 0, target, nullptr, &px, rin, pixels);
        if (pair.message == KVMsg_LowMemory) {
            *pFallBack = true;
            *pShortSize = static_cast<u64>((pixels.bits * rin.width + 7) / 8) * static_cast<u64>(rin.height);
        }
    } else {
        const uchar id = px.KVJPGImageId;
        const bool flatbed = px.InImage.ScanType == 0;
        // The helpers place the image in its own layout.
        if (lIsContScan == 0 || flatbed) {
            pair.message = INT_DeskewCrop(raw, target, &px, pInfo, &pair.status);
        } else {
            // In this build the crop needs no lines of the next page: the
            // count carried to it stays 0.
            pair.message = INT_DeskewCropCont(raw, target, &px, pInfo, &pair.status);
            if (!pair.Failed()) pair.message = INT_GetDeskewCropContImage(raw, target, &px, nullptr, &pair.status, 0);
        }
        // Only the side just scanned is cleared; the other side's count stays for its own page.
        ClearRequestLines(id, pNi, false);
        px.KVJPGImageId = id;
        // A flatbed image does not fall back when the helpers run short of memory; its error goes
        // to the caller.
        if (pair.Failed() && pair.message == KVMsg_LowMemory && !flatbed) *pFallBack = true;
        const long inBpp = rin.bits / 8, outBpp = out.bits / 8;
        // A JPEG output skips this conversion, as the encoder accepts the input's own layout.
        // One-byte pixels have no channel order to compare.
        if (!pair.Failed() && !out.jpeg && (inBpp != outBpp || (inBpp > 1 && rin.seq != out.seq))) {
            // Into the layout asked for, in place when it is no larger.
            const long w = px.OutImage.ImageWidth, h = px.OutImage.ImageHeight;
            // Going from 3 to 4 bytes per pixel needs room first: 100 by 10 pixels grow from 3000
            // to 4000 bytes.
            if (outBpp > inBpp) {
                // The result is held in a separate pointer, so a failed allocation does not
                // overwrite the address of the existing pixels.
                uchar *grown = AllocateMemory(*target, static_cast<size_t>(w) * h * outBpp, 0);
                if (grown == nullptr) {
                    *pFallBack = true;
                    *pShortSize = static_cast<u64>(w) * static_cast<u64>(h) * static_cast<u64>(outBpp);
                    pair = KVFail(KVMsg_LowMemory, KVStatus_LowMemory);
                } else {
                    *target = grown;
                }
            }
            if (!pair.Failed())
                pair = Reorder(*target, w * inBpp, inBpp, rin.seq, *target, w * outBpp, outBpp, out.seq, w, h);
        }
    }
    if (!pair.Failed() && out.jpeg) {
        NIDATA en{};
        // Uncropped pixels were already brought into the output layout, while cropped ones are
        // still in the input's. A 32-bit source is thus encoded from 24-bit pixels when uncropped
        // and from 32-bit pixels when cropped.
        const long pixelsSeq = Cropping(&px) ? rin.seq : out.seq;
        const long bits = Cropping(&px) ? rin.bits : out.bits;
        en.InImage.ScanMode = static_cast<uint8_t>(bits == 8        ? KV_KIND_GRAY8
                                                   : pixelsSeq == 2 ? KV_KIND_RGBX32
                                                   : pixelsSeq == 5 ? KV_KIND_XRGB32
                                                                    : KV_KIND_RGB24);
        en.InImage.BitsPerPixel = static_cast<uint8_t>(bits);
        en.InImage.SamplePerPixel = static_cast<uint8_t>(bits / 8);
        en.InImage.Pixel = static_cast<uint32_t>(px.OutImage.ImageWidth);
        en.InImage.Line = static_cast<uint32_t>(px.OutImage.ImageHeight);
        en.InImage.BytesPerLine = static_cast<uint32_t>(px.OutImage.ImageWidth * (bits / 8));
        en.InImage.XRes = px.InImage.XRes;
        en.InImage.YRes = px.InImage.YRes;
        en.InImage.CurPages = px.InImage.CurPages;
        // Of the output mode, only the compact setting is passed on; the mode that the encoder
        // leaves is then taken over into the caller's record.
        en.OutImage.OutMode = static_cast<u16>(pNi->OutImage.OutMode & KV_OUTMODE_COMPACT);
        en.OutImage.Gray.Compression = en.OutImage.Color.Compression = KV_COMPRESSION_JPEG;
        en.OutImage.Gray.JPEGQuality = en.OutImage.Color.JPEGQuality = static_cast<uchar>(out.quality);
        pair.message = JpegEncoder(held, pDes, &en, pulDesJFIFSize, &pair.status);
        pNi->OutImage.OutMode = en.OutImage.OutMode;
    }
    // The caller's output size changes only on success. The information block is cleared here only
    // if nothing was cropped, since otherwise the helpers were given it.
    if (!pair.Failed()) {
        pNi->OutImage.ImageWidth = px.OutImage.ImageWidth;
        pNi->OutImage.ImageHeight = px.OutImage.ImageHeight;
        if (pInfo != nullptr && !Cropping(&px)) std::memset(pInfo, 0, 4);
    }
    // Both work buffers end here on success and failure alike; the caller keeps only what was put
    // into its own output pointer.
    FreeMemory(held);
    FreeMemory(decoded);
    return pair;
}

// Decides the route for one image. The tests run from cheapest to most general: copy, pixel path,
// crop stage.
KVPair CropWhole(long lDoSetLongPage, long lIsContScan, long lDoDirectJpegOutput, uchar *pSrc, u64 size,
                 const Request &request, uchar **pDes, u64 *pulDesJFIFSize, NIDATA *pNi, char *pInfo)
{
    if ((pNi->AutoCrop & FIXEDSIZECROP) != 0)
        KVLOG(3, "In: FixedSizeCrop mode: ImageWidth=%d, ImageHeight=%d\n", pNi->OutImage.ImageWidth,
              pNi->OutImage.ImageHeight);
    // The first page of a scan starts with no lines carried over, on either side.
    if (pNi->InImage.CurPages < 2) ClearRequestLines(pNi->KVJPGImageId, pNi, true);
    // Request data is optional, but once a pointer is given for a continuous JPEG scan, it must
    // come with a size.
    if (lIsContScan != 0 && (pNi->InImage.ScanMode & JPEGACCESS) != 0 && request.pSrc != nullptr &&
        request.ulSize == 0) {
        KVLOG(1, "Error!!Bad value: ulSrcJFIFSize=%llu\n", 0ULL);
        return KVFail(KVMsg_BadValue, KVStatus_BadValue);
    }
    WholeInput in;
    KVPair pair = ReadWholeInput(pSrc, size, pNi, &in);
    if (pair.Failed()) return pair;
    // This needs the depth from the header, not the record's first claim. It also removes a JPEG
    // flag from the mode when the output is to be raw.
    OutputLayout out = ChooseLayout(pNi, in.bits, in.seq, in.jfif);
    WriteKind(pNi, out);
    // Later steps write the JPEG size without testing the pointer, so it is checked once here. Raw
    // output may go without it.
    if (out.jpeg && pulDesJFIFSize == nullptr) {
        KVLOG(1, "Error!!Bad pointer: pulDesJFIFSize=%p\n", static_cast<void *>(pulDesJFIFSize));
        return KVFail(KVMsg_BadValue, KVStatus_BadPointer);
    }
    // Copying is enough only if input and output have the same form. A JPEG also needs direct
    // output to be allowed; otherwise it is decoded and encoded again.
    if (!Cropping(pNi) && in.jfif == out.jpeg && (!in.jfif || lDoDirectJpegOutput != 0)) {
        pair = PassThroughWhole(pSrc, size, pDes, pulDesJFIFSize, pNi, in, out);
        // Edge cleaning works on pixels, so it follows a raw copy and not a JPEG one.
        if (!pair.Failed() && !in.jfif && pNi->EdgeCleanup != 0) {
            // The comparison covers the whole mask, so a setting that holds only some of its bits
            // does not count as the border mode.
            if ((pNi->EdgeCleanup & EDGE_TAIWANIDCARDBORDER) == EDGE_TAIWANIDCARDBORDER) {
                KVLOG(1, "Warning!! When JpegCrop works with fixed size scanning, don't support "
                         "EDGE_TAIWANIDCARDBORDER mode. Change to EDGE_TAIWANIDCARD.\n");
                pNi->EdgeCleanup = static_cast<uchar>((pNi->EdgeCleanup & ~EDGE_TAIWANIDCARDBORDER) |
                                                      EDGE_TAIWANIDCARD);
            }
            pair = jpgKVCleanEdges(pNi, pDes, out.bits);
        }
        return pair;
    }
    // The length in inches is lines divided by lines per inch: 12600 lines at 300 make exactly 42
    // and count as long. An unknown resolution counts as not long, which also avoids dividing by
    // zero.
    const bool tall = in.yres > 0 && static_cast<double>(in.height) / static_cast<double>(in.yres) >= kLongPageInches;
    // A flatbed image takes the pixel path whatever its length, unless the caller demands
    // long-page treatment.
    if (lDoSetLongPage == 0 && (!tall || pNi->InImage.ScanType == 0)) {
        bool fallBack = false;
        u64 shortSize = 0;
        pair = PixelPath(lIsContScan, pSrc, size, pDes, pulDesJFIFSize, pNi, pInfo, in, out, &fallBack, &shortSize);
        // Only a memory shortage goes on to the crop stage; success and other errors end here.
        if (!pair.Failed() || !fallBack) {
            if (pair.Failed()) KVLOG(1, "Error!! Out=%ld, Status=%ld\n", pair.message, pair.status);
            return pair;
        }
        if (shortSize != 0)
            KVLOG(1, "Warning!!Low memory. Goto JpegCrop stage. Size=%llu\n",
                  static_cast<unsigned long long>(shortSize));
        else
            KVLOG(1, "Warning!!Low memory before. Goto JpegCrop stage.\n");
    }
    // The worker starts again from the untouched source facts, not from the pixels of a failed
    // attempt.
    pair = CropStage(pSrc, size, pDes, pulDesJFIFSize, pNi, pInfo, in, out);
    if (pair.Failed() || out.jpeg || pNi->EdgeCleanup == 0) return pair;
    if ((pNi->AutoCrop & FIXEDSIZECROP) != 0) {
        KVLOG(1, "Warning!!Disable EdgeCleanup. EdgeCleanup doesn't work with FIXEDSIZECROP mode.\n");
        return pair;
    }
    // This route does not offer the card modes, so their bits are removed. If no other bit was
    // set, the next test ends the call without cleaning.
    if ((pNi->EdgeCleanup & EDGE_TAIWANIDCARD) != 0) {
        KVLOG(1,
              "Warning!! When JpegCrop works on long page: nDoLongPage=%ld, don't support EDGE_TAIWANIDCARD and "
              "EDGE_TAIWANIDCARDBORDER mode.\n",
              lDoSetLongPage);
        pNi->EdgeCleanup = static_cast<uchar>(pNi->EdgeCleanup & ~EDGE_TAIWANIDCARDBORDER);
    }
    if (pNi->EdgeCleanup == 0) return pair;
    return jpgKVCleanEdges(pNi, pDes, out.bits);
}

}  // namespace

// The outcome has two parts: the message is returned and the finer status goes through the
// pointer. Bad arguments end up in the same pair as processing errors, so the status is reported
// on every path.
KVMsg jpgKVJpegCrop(long lDoSetLongPage, long lIsContScan, long lDoDirectJpegOutput, uchar *pSrc, u64 ulSrcJFIFSize,
                    uchar *pSrcRequest, u64 ulSrcRequestJFIFSize, long lSrcRequestLines, uchar **pDes,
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
        // The id is kept and put back after processing, so the caller's record names the same crop
        // slot whatever the steps did to the field.
        const uchar id = pNi->KVJPGImageId;
        if (pDes == nullptr || pSrc == nullptr) {
            KVLOG(1, "Error!!Illegal input buffer: pSrc=%p, pDes=%p\n", static_cast<void *>(pSrc),
                  static_cast<void *>(pDes));
            pair = KVFail(KVMsg_IllegalBuffer, KVStatus_IllegalBuffer);
        } else {
            // A size without a pointer counts as zero, so the later tests see a consistent pair.
            const Request request{pSrcRequest, pSrcRequest != nullptr ? ulSrcRequestJFIFSize : 0, lSrcRequestLines};
            pair = CropWhole(lDoSetLongPage, lIsContScan, lDoDirectJpegOutput, pSrc, ulSrcJFIFSize, request, pDes,
                             pulDesJFIFSize, pNi, pInfo);
        }
        pNi->KVJPGImageId = id;
    }
    KVSetStatus(pStatus, pair.status);
    return pair.message;
}
