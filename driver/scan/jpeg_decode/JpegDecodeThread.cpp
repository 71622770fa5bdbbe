/*
 * Runs one loop that pulls packets off the current input pipe and sorts them by type until the
 * finishing packet has gone on or a read fails. Image bytes gather in the shared state's JFIF
 * writer, while the image information and end packet are held back there; the release unit then
 * hands everything to EndDecodePage. Other packets pass straight through. Once an error is set,
 * strips are still read but no longer gathered. Each handler must consume its packet's whole
 * payload, because the next read expects a header.
 */
#include "driver/scan/jpeg_decode/JpegDecodeThread.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/private_files.h"
#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/core/KQDrvThreadType.h"
#include "driver/core/log/dbg.h"
#include "driver/models/CScanner.h"
#include "driver/scan/jpeg_decode/JpegDecodeState.h"
#include "driver/scan/pipe/CExtPipe.h"
#include "driver/scan/read/ScanParameterBits.h"

// Needs dev to be filled first, since the scan parameters give the provisional page size.
// TakeImageInfo replaces width and height when the device reports non-zero values.
void JpegDecodeState::StartPageWriter()
{
    // The writer's earlier content is released before the new page's fields are set.
    KQJFIFFree(&jfif);
    jfif.iWidth = static_cast<int32_t>(dev.PixelNum);
    jfif.iHeight = static_cast<int32_t>(dev.LineNum);
    blHeaderSet = false;
}

void SourceDumpName(const JpegDecodeState &s, char *name, size_t size)
{
    // The prefix has the serial number's own size, so the name part is bounded by that field and
    // the rest by the caller's size.
    char prefix[sizeof s.item->DeviceInfo.SerialNumber];
    kq::files::SafeNamePart(s.item->DeviceInfo.SerialNumber, prefix, sizeof prefix);
    std::snprintf(name, size, "%s-JpegDecodeSrc%03u.jpg", prefix, s.dwPage);
}

void WriteOn(JpegDecodeState &s, const PipePacketHeader &header, const uint8_t *payload)
{
    // The payload is tried only after the header went through, so a failed header write never
    // leaves loose payload bytes behind it.
    if (!s.out->Write(sizeof header, reinterpret_cast<const uint8_t *>(&header)) ||
        (header.dwSize != 0 && payload != nullptr && !s.out->Write(header.dwSize, payload)))
        DbgPrintf(1, "JpegDecodeThread: output pipe closed, packet type=%d dropped",
                  static_cast<int>(header.dwPacketType));
}

int32_t TakePageMessage(JpegDecodeState &s)
{
    const int32_t message = s.lPageMessage;
    s.lPageMessage = 0;
    return message;
}

void WriteStatusPacket(JpegDecodeState &s, const PipePacketHeader &like, int32_t status)
{
    // Starts from the given header so its remaining fields carry over; both sizes become 0 because
    // no payload follows.
    PipePacketHeader h = like;
    h.dwPacketType = PipePacket_Image;
    h.dwSize = h.dwEffectiveSize = 0;
    h.lStatusLong = status;
    h.lMessageStatusLong = TakePageMessage(s);
    WriteOn(s, h, nullptr);
}

namespace {

// Reads a payload in pieces of the work buffer; each piece goes to `take`
// (null: dropped). False when the input failed.
template <class Take>
bool ReadPayload(JpegDecodeState &s, uint32_t size, Take take)
{
    while (size != 0) {
        const uint32_t n = std::min(size, s.dwBufferSize);
        if (!s.in->Read(n, s.buffer)) return false;
        // A take that returns false would leave the rest of the payload in the pipe. Both callers
        // return true, so the pipe ends up at the next header.
        if (!take(s.buffer, n)) return true;
        size -= n;
    }
    return true;
}

bool SkipPayload(JpegDecodeState &s, uint32_t size) { return size == 0 || s.in->Read(size, nullptr); }

void DeleteSourceDump(JpegDecodeState &s)
{
    if (!DbgLevelOn(3)) return;
    char name[256];
    SourceDumpName(s, name, sizeof name);
    DeleteDebugRawFile(name);
}

// An image packet of the device's JPEG: its valid bytes go into the page's
// stream.
bool TakeStrip(JpegDecodeState &s, const PipePacketHeader &h)
{
    // A non-image packet before this one marks the first strip of a page. In duplex, odd pages get
    // ScanType 1 and even pages 3. A dump left under the same name is removed before this page's
    // data.
    if (s.dwPrevType != PipePacket_Image) {
        if (s.item->blDuplex) s.ni.InImage.ScanType = (s.dwPage & 1) != 0 ? 1 : 3;
        DeleteSourceDump(s);
    }
    DbgPrintf(1, "JpegDecodeThread: Get Image Packet size=%d", static_cast<int>(h.dwSize));
    DbgPrintf(1, "JpegDecodeThread: Effective size=%d", static_cast<int>(h.dwEffectiveSize));
    DbgPrintf(1, "JpegDecodeThread: Is Last Image Packet=%d", h.blLastImagePacket);
    // The strip's bytes become decoded lines under headers of this thread's
    // own: what the strip's header says of the page goes on with them.
    if (h.lMessageStatusLong != 0 && s.lPageMessage == 0) s.lPageMessage = h.lMessageStatusLong;
    if (h.lStatusLong != 0) {
        DbgPrintf(1, "JpegDecodeThread: lStatusLong=%d", h.lStatusLong);
        WriteStatusPacket(s, h, h.lStatusLong);
        s.blError = true;
        return SkipPayload(s, h.dwSize);
    }
    if (s.blError || s.blCancel) return SkipPayload(s, h.dwSize);
    // Only the effective bytes are written, though the full size is read. With size 1000,
    // effective 600 and a 400-byte buffer, the pieces are 400, 400 and 200, of which 400, 200 and
    // 0 bytes are used.
    uint32_t valid = std::min(h.dwEffectiveSize, h.dwSize);
    long result = 1;
    const bool read = ReadPayload(s, h.dwSize, [&](uint8_t *piece, uint32_t n) {
        const uint32_t use = std::min(n, valid);
        valid -= use;
        // After a writer error the remaining pieces are still read, just not written.
        if (use != 0 && result == 1) result = KQJFIFWrite(&s.jfif, piece, static_cast<int32_t>(use), 0);
        return true;
    });
    if (result != 1) {
        DbgPrintf(1, "JpegDecodeThread: KQJFIF error=%d", static_cast<int>(result));
        WriteStatusPacket(s, h, static_cast<int32_t>(AnalyzeKQJFIFWriterErr(result)));
        s.blError = true;
    }
    return read;
}

bool TakeImageInfo(JpegDecodeState &s, const PipePacketHeader &h)
{
    s.infoHeader = h;
    s.info = {};
    // A shorter record leaves the remaining fields zero and a longer one has its tail skipped. The
    // kept header's size is then set to the full structure to match.
    const uint32_t taken = std::min<uint32_t>(h.dwSize, sizeof s.info);
    if (!s.in->Read(taken, reinterpret_cast<uint8_t *>(&s.info)) || !SkipPayload(s, h.dwSize - taken)) return false;
    s.infoHeader.dwSize = sizeof s.info;
    s.blHaveInfo = true;
    const uint32_t bpl = s.info.dwImageBytesPerLine;
    // Whole lines that fit the buffer, rounded down to a multiple of 16: 1000000 bytes at 7650 per
    // line hold 130 lines, giving 128. Fewer than 16 lines, or a zero line length, gives 0.
    s.dwLinesPerCall = bpl != 0 ? (s.dwBufferSize / bpl) / 16 * 16 : 0;
    if (s.blError) return true;
    // The page's size as the device reports it, whatever the strips' own
    // headers say.
    if (s.info.dwImageWidth != 0) s.jfif.iWidth = static_cast<int32_t>(s.info.dwImageWidth);
    if (s.info.dwImageHeight != 0) s.jfif.iHeight = static_cast<int32_t>(s.info.dwImageHeight);
    if (s.blHeaderNeeded) {
        s.jfif.iBitsPerPixel = s.dev.BitsPerPixel;
        s.jfif.iXResolution = s.dev.XRes;
        s.jfif.iYResolution = s.dev.YRes;
        s.jfif.iSampling = JfifSamplingOf(s.dev.ScanMode);
        // These pointers refer into s.info itself, chroma starting 64 entries after luma, so the
        // record must stay in place while the writer uses them.
        s.jfif.pLumaQuant = s.info.bQuantTables;
        s.jfif.pChromaQuant = s.info.bQuantTables + 64;
        s.blHeaderSet = true;
    }
    return true;
}

// One packet of the input; false when the thread ends.
bool TakePacket(JpegDecodeState &s)
{
    PipePacketHeader h{};
    if (!s.in->Read(sizeof h, reinterpret_cast<uint8_t *>(&h))) {
        DbgPrintf(1, "JpegDecodeThread: input pipe failed");
        return false;
    }
    bool read = true;
    switch (h.dwPacketType) {
    case PipePacket_ImageInfo: read = TakeImageInfo(s, h); break;
    case PipePacket_EOF:
    case PipePacket_EOS:
    case PipePacket_EOP:
        s.endPacket = h;
        // The payload is skipped below, so the held packet must not announce one.
        s.endPacket.dwSize = 0;
        s.blHaveEnd = true;
        if (h.lStatusLong != 0) s.blError = true;
        read = SkipPayload(s, h.dwSize);
        break;
    case PipePacket_ReleaseUnit:
        read = SkipPayload(s, h.dwSize);
        // EndDecodePage receives a header without payload, as its bytes are already consumed.
        h.dwSize = 0;
        EndDecodePage(s, h);
        break;
    default:
        // Image packets without bytes take the pass-through path below, so their status and
        // message go on unchanged.
        if (h.dwPacketType == PipePacket_Image && h.dwSize > 0) {
            read = TakeStrip(s, h);
            break;
        }
        if (h.lStatusLong != 0) {
            DbgPrintf(1, "JpegDecodeThread: lStatusLong=%d", h.lStatusLong);
            s.blError = true;
        }
        // The header keeps its size and goes first; the null payload tells WriteOn that the bytes
        // follow separately.
        WriteOn(s, h, nullptr);
        read = ReadPayload(s, h.dwSize, [&](uint8_t *piece, uint32_t n) {
            if (!s.out->Write(n, piece)) DbgPrintf(1, "JpegDecodeThread: output pipe closed");
            return true;
        });
        break;
    }
    // Set only after handling, so TakeStrip still sees the type of the packet before its own.
    s.dwPrevType = h.dwPacketType;
    return read && !s.blFinished;
}

// The thread ends before the job's finishing packet (its input failed, or
// it has no pipes): both outputs still get a job-finished release unit, so
// the read side ends its page and the job drains and joins.
void ForwardJobEnd(const JpegDecodeState &s)
{
    PipePacketHeader h{};
    h.dwPacketType = PipePacket_ReleaseUnit;
    h.blJobFinished = 1;
    // The input's own failure code is preferred; without an input or a code, the general error
    // stands in.
    h.lStatusLong = s.in != nullptr && s.in->FailureCode() != 0 ? static_cast<int32_t>(s.in->FailureCode())
                                                                : KQ_ERR_UNKNOWN;
    for (CExtPipe *out : s.item->pJpegDecodeOutPipe)
        if (out != nullptr && !out->Write(sizeof h, reinterpret_cast<const uint8_t *>(&h)))
            DbgPrintf(1, "JpegDecodeThread: output pipe closed, job end dropped");
}

}  // namespace

void *JpegDecodeThread(void *record)
{
    auto *item = static_cast<CScannerManagerScannerItem *>(record);
    DbgNewThread(GetCurrentKqThreadId());
    DbgPrintf(1, "JpegDecodeThread: start");
    JpegDecodeState s;
    s.item = item;
    item->pScanner->GetNewScanParameter(&s.dev);
    // The writer gets header fields when the feature is set or the low two bits of the inquiry
    // byte are anything but 1.
    s.blHeaderNeeded = item->pScanner->GetFeature(kFeature67_IgnoreStripForm) ||
                       (item->pScanner->Inquiry().Byte(inquiry::kJpegStripForm) & 0x03) != 1;
    s.in = item->pJpegDecodeInPipe[JobSide_Front];
    s.out = item->pJpegDecodeOutPipe[JobSide_Front];
    s.buffer = item->pJpegDecodeBuffer;
    s.dwBufferSize = item->dwJpegDecodeBufferSize;
    s.StartPageWriter();
    if (s.in == nullptr || s.out == nullptr || s.buffer == nullptr || s.dwBufferSize == 0)
        DbgPrintf(1, "JpegDecodeThread: no pipes or buffer");
    else
        while (TakePacket(s)) {
        }
    // Covers both the missing-pipe case and a loop ended by a failed read.
    if (!s.blFinished) ForwardJobEnd(s);
    KQJFIFFree(&s.jfif);
    DbgPrintf(1, "JpegDecodeThread: end");
    DbgDelThread(GetCurrentKqThreadId());
    return nullptr;
}
