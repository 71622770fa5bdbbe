#include "driver/scan/jpeg_encode/JpegEncodeThread.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "common/private_files.h"
#include "driver/core/CKelvane.h"
#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/core/KQDrvThreadType.h"
#include "driver/core/driver_state.h"
#include "driver/core/log/dbg.h"
#include "driver/models/CScanner.h"
#include "driver/models/ScanMode.h"
#include "driver/scan/jpeg_encode/JpegEncodeState.h"
#include "driver/scan/pipe/CExtPipe.h"

void WriteOn(JpegEncodeState &s, const PipePacketHeader &header, const uint8_t *payload)
{
    if (!s.out->Write(sizeof header, reinterpret_cast<const uint8_t *>(&header)) ||
        (header.dwSize != 0 && payload != nullptr && !s.out->Write(header.dwSize, payload)))
        DbgPrintf(1, "JpegEncodeThread: output pipe closed, packet type=%d dropped",
                  static_cast<int>(header.dwPacketType));
}

int32_t TakePageMessage(JpegEncodeState &s)
{
    const int32_t message = s.lPageMessage;
    s.lPageMessage = 0;
    return message;
}

void ResetEncoder(JpegEncodeState &s)
{
    uint64_t size = 0;
    long status = 0, height = 0;
    pKelvane->Kelvane_JpegCrop(nullptr, nullptr, &s.ni, &size, &status, 0, &height);
    s.qwFedLines = 0;
    s.dwPending = 0;
}

namespace {

// The encoder's quality level: bits 0-3 of the quality byte, the sampling
// index above them.
constexpr uint8_t kQualityLevel = 10;
// The lines a work buffer holds at least when the job's is shorter than
// one line of the page.
constexpr uint32_t kGrownLines = 16;

struct ModeOfRecord {
    uint8_t kind;      // image kind of InImage.ScanMode and OutImage.OutMode
    uint8_t sampling;  // index of the quality byte's sampling code
};

ModeOfRecord RecordModeOf(uint32_t scanMode)
{
    switch (scanMode) {
    case scanmode::kColorJpeg1: return {KV_KIND_RGB24, 3};
    case scanmode::kColorJpeg2: return {KV_KIND_RGB24, 1};
    case scanmode::kColorJpeg3: return {KV_KIND_RGB24, 0};
    case scanmode::kGrayJpeg: return {KV_KIND_GRAY8, 0};
    default: return {0, 0};
    }
}

void SetUpRecord(JpegEncodeState &s)
{
    const SCANPARAMETER_UNION &a = s.ap;
    NIDATA &ni = s.ni;
    ni = {};
    const ModeOfRecord mode = RecordModeOf(a.ScanMode);
    const auto quality = static_cast<uint8_t>(mode.sampling * 16 + kQualityLevel);
    ni.InImage.ScanType = 1;
    ni.InImage.ScanMode = mode.kind;
    ni.OutImage.OutMode = static_cast<uint16_t>(mode.kind + KV_OUTMODE_COMPACT);
    ni.InImage.BitsPerPixel = a.BitsPerPixel;
    ni.InImage.SamplePerPixel = a.BitsPerPixel >= 8 && a.BitsPerPixel <= 15 ? 1 : 3;
    ni.InImage.Pixel = a.PixelNum;
    ni.InImage.XRes = a.XRes;
    ni.InImage.YRes = a.YRes;
    ni.InImage.BytesPerLine = a.BytesPerLine;
    ni.OutImage.Gray.Compression = ni.OutImage.Color.Compression = KV_COMPRESSION_JPEG;
    ni.OutImage.Gray.JPEGQuality = ni.OutImage.Color.JPEGQuality = quality;
    DbgPrintf(1, "JpegEncodeThread: Ni.InImage.ScanType = %d", ni.InImage.ScanType);
    DbgPrintf(1, "JpegEncodeThread: Ni.InImage.ScanMode = %d", ni.InImage.ScanMode);
    DbgPrintf(1, "JpegEncodeThread: Ni.OutImage.OutMode = %d", ni.OutImage.OutMode);
    DbgPrintf(1, "JpegEncodeThread: Ni.InImage.BitsPerPixel = %d", ni.InImage.BitsPerPixel);
    DbgPrintf(1, "JpegEncodeThread: Ni.InImage.SamplePerPixel = %d", ni.InImage.SamplePerPixel);
    DbgPrintf(1, "JpegEncodeThread: Ni.InImage.Pixel = %d", static_cast<int>(ni.InImage.Pixel));
    DbgPrintf(1, "JpegEncodeThread: Ni.InImage.XRes = %d", ni.InImage.XRes);
    DbgPrintf(1, "JpegEncodeThread: Ni.InImage.YRes = %d", ni.InImage.YRes);
    DbgPrintf(1, "JpegEncodeThread: Ni.InImage.BytesPerLine = %d", static_cast<int>(ni.InImage.BytesPerLine));
    DbgPrintf(1, "JpegEncodeThread: Ni.OutImage.Gray.Compression = %d", ni.OutImage.Gray.Compression);
    DbgPrintf(1, "JpegEncodeThread: Ni.OutImage.Color.Compression = %d", ni.OutImage.Color.Compression);
    DbgPrintf(1, "JpegEncodeThread: Ni.OutImage.Gray.JPEGQuality = %d", ni.OutImage.Gray.JPEGQuality);
    DbgPrintf(1, "JpegEncodeThread: Ni.OutImage.Color.JPEGQuality = %d", ni.OutImage.Color.JPEGQuality);
}

// The job's buffer is twice the decode buffer (its size kept to 32 bits).
uint32_t JobBufferSize(const CScannerManagerScannerItem &item)
{
    if (item.pJpegEncodeBuffer == nullptr) return 0;
    return static_cast<uint32_t>(std::min<uint64_t>(2 * uint64_t{item.dwJpegDecodeBufferSize}, UINT32_MAX));
}

// A work buffer that holds at least one line of the page; false when none
// can be had.
bool TakeWorkBuffer(JpegEncodeState &s)
{
    const uint32_t bpl = s.ap.BytesPerLine;
    if (bpl == 0) return false;
    if (s.buffer != nullptr && s.dwBufferSize >= bpl) return true;
    const uint64_t size = uint64_t{bpl} * kGrownLines;
    if (size > UINT32_MAX) return false;
    try {
        s.grown.resize(size);
    } catch (const std::bad_alloc &) {
        return false;
    }
    s.buffer = s.grown.data();
    s.dwBufferSize = static_cast<uint32_t>(size);
    return true;
}

void SourceDumpName(const JpegEncodeState &s, char *name, size_t size)
{
    char prefix[sizeof s.item->DeviceInfo.SerialNumber];
    kq::files::SafeNamePart(s.item->DeviceInfo.SerialNumber, prefix, sizeof prefix);
    std::snprintf(name, size, "%s-JpegEncodeSrc%03u.raw", prefix, s.dwPage);
}

void DeleteSourceDump(const JpegEncodeState &s)
{
    if (!DbgLevelOn(3)) return;
    char name[256];
    SourceDumpName(s, name, sizeof name);
    DeleteDebugRawFile(name);
}

void AppendSourceDump(const JpegEncodeState &s, const uint8_t *data, uint32_t size)
{
    if (!DbgLevelOn(3)) return;
    char name[256];
    SourceDumpName(s, name, sizeof name);
    AppendDebugRawFile(name, data, size);
}

bool SkipPayload(JpegEncodeState &s, uint32_t size) { return size == 0 || s.in->Read(size, nullptr); }

// One image packet with a failure; the rest of the job's image data is
// dropped, its control packets still flow.
void WriteFailure(JpegEncodeState &s, int32_t code)
{
    PipePacketHeader h{};
    h.dwPacketType = PipePacket_Image;
    h.bADFStatus = 1;
    h.lStatusLong = code;
    h.lMessageStatusLong = TakePageMessage(s);
    WriteOn(s, h, nullptr);
    s.blError = true;
}

void Feed(JpegEncodeState &s, const uint8_t *lines, uint32_t count)
{
    s.ni.InImage.Line = count;
    DbgPrintf(1, "JpegEncodeThread: encode lines = %d", static_cast<int>(count));
    uint64_t size = 0;
    long status = 0, height = 0;
    const long result = pKelvane->Kelvane_JpegCrop(const_cast<uint8_t *>(lines), nullptr, &s.ni, &size, &status, 0,
                                                   &height);
    if (result == 0) {
        s.qwFedLines += count;
        return;
    }
    DbgPrintf(1, "JpegEncodeThread: feed failed, result=%ld, status=%ld", result, status);
    WriteFailure(s, KQ_ERR_UNKNOWN);
}

// The payload in pieces of the work buffer; every whole line goes to the
// encoder as it arrives, a line begun at the end of a packet waits for
// the rest of it.
bool FeedPayload(JpegEncodeState &s, uint32_t size)
{
    const uint32_t bpl = s.ap.BytesPerLine;
    while (size != 0) {
        const uint32_t n = std::min(size, s.dwBufferSize - s.dwPending);
        if (!s.in->Read(n, s.buffer + s.dwPending)) return false;
        AppendSourceDump(s, s.buffer + s.dwPending, n);
        size -= n;
        if (s.blError) continue;
        s.dwPending += n;
        const uint32_t lines = s.dwPending / bpl;
        if (lines == 0) continue;
        Feed(s, s.buffer, lines);
        const uint32_t used = lines * bpl;
        std::memmove(s.buffer, s.buffer + used, s.dwPending - used);
        s.dwPending -= used;
    }
    return true;
}

bool TakeImage(JpegEncodeState &s, const PipePacketHeader &h)
{
    if (!s.blPageBegun) {
        s.blPageBegun = true;
        if (s.item->blDuplex) s.ni.InImage.ScanType = (s.dwPage & 1) != 0 ? 1 : 3;
        DeleteSourceDump(s);
    }
    DbgPrintf(1, "JpegEncodeThread: Get Image Packet size=%d", static_cast<int>(h.dwSize));
    DbgPrintf(1, "JpegEncodeThread: Effective size=%d", static_cast<int>(h.dwEffectiveSize));
    DbgPrintf(1, "JpegEncodeThread: Is Last Image Packet=%d", h.blLastImagePacket);
    // The lines become JPEG under headers of this thread's own: what their
    // header says of the page goes on with the page's JPEG.
    if (h.lMessageStatusLong != 0 && s.lPageMessage == 0) s.lPageMessage = h.lMessageStatusLong;
    if (h.lStatusLong != 0) {
        DbgPrintf(1, "JpegEncodeThread: lStatusLong=%d", h.lStatusLong);
        PipePacketHeader failed = h;
        failed.dwSize = failed.dwEffectiveSize = 0;
        failed.lMessageStatusLong = TakePageMessage(s);
        WriteOn(s, failed, nullptr);
        s.blError = true;
        return SkipPayload(s, h.dwSize);
    }
    if (s.blError || s.blCancel) return SkipPayload(s, h.dwSize);
    return FeedPayload(s, h.dwSize);
}

bool Forward(JpegEncodeState &s, const PipePacketHeader &h)
{
    DbgPrintf(1, "JpegEncodeThread: Forward Packet (Type=%d)", static_cast<int>(h.dwPacketType));
    if (h.lStatusLong != 0) s.blError = true;
    WriteOn(s, h, nullptr);
    // Control payloads are small; without a work buffer they go through
    // a piece of the stack.
    uint8_t piece[4096];
    uint8_t *through = s.buffer != nullptr ? s.buffer : piece;
    const uint32_t room = s.buffer != nullptr ? s.dwBufferSize : static_cast<uint32_t>(sizeof piece);
    uint32_t size = h.dwSize;
    while (size != 0) {
        const uint32_t n = std::min(size, room);
        if (!s.in->Read(n, through)) return false;
        if (!s.out->Write(n, through)) DbgPrintf(1, "JpegEncodeThread: output pipe closed");
        size -= n;
    }
    return true;
}

void EndPage(JpegEncodeState &s, const PipePacketHeader &release)
{
    CScannerManagerScannerItem *item = s.item;
    PipePacketHeader closing = release;
    closing.dwSize = 0;
    if (s.lPageMessage != 0 && closing.lMessageStatusLong == 0) closing.lMessageStatusLong = s.lPageMessage;
    s.lPageMessage = 0;
    WriteOn(s, closing, nullptr);
    {
        KqCriticalSectionLock lock(&item->csJob);
        s.blCancel = item->blCancel.load() != 0;
    }
    // The crop id never outlives its page, also when the page failed.
    ResetEncoder(s);
    s.blPageBegun = false;
    const bool front = (s.dwPage & 1) != 0;
    if (item->blDuplex && front) {
        s.dwSide = JobSide_Rear;
    } else {
        if (release.blJobFinished) {
            s.blFinished = true;
            return;
        }
        s.dwSide = JobSide_Front;
    }
    s.in->DecreasePageCount();
    s.out->IncreasePageCount();
    if (item->blDuplex) {
        s.in = item->pJpegEncodeInPipe[s.dwSide];
        s.out = item->pJpegEncodeOutPipe[s.dwSide];
    }
    ++s.dwPage;
}

// One packet of the input; false when the thread ends.
bool TakePacket(JpegEncodeState &s)
{
    PipePacketHeader h{};
    if (!s.in->Read(sizeof h, reinterpret_cast<uint8_t *>(&h))) {
        DbgPrintf(1, "JpegEncodeThread: input pipe failed");
        return false;
    }
    bool read = true;
    if (h.dwPacketType == PipePacket_Image && h.dwSize > 0) {
        read = TakeImage(s, h);
    } else if (h.dwPacketType == PipePacket_ImageInfo) {
        read = EncodePage(s, h);
    } else if (h.dwPacketType == PipePacket_ReleaseUnit) {
        read = SkipPayload(s, h.dwSize);
        EndPage(s, h);
    } else {
        read = Forward(s, h);
    }
    return read && !s.blFinished;
}

// The thread ends before the job's finishing packet (its input failed, or
// it has no pipes): both outputs still get a job-finished release unit, so
// the read side ends its page and the job drains and joins.
void ForwardJobEnd(const JpegEncodeState &s)
{
    PipePacketHeader h{};
    h.dwPacketType = PipePacket_ReleaseUnit;
    h.blJobFinished = 1;
    h.lStatusLong = s.in != nullptr && s.in->FailureCode() != 0 ? static_cast<int32_t>(s.in->FailureCode())
                                                                : KQ_ERR_UNKNOWN;
    for (CExtPipe *out : s.item->pJpegEncodeOutPipe)
        if (out != nullptr && !out->Write(sizeof h, reinterpret_cast<const uint8_t *>(&h)))
            DbgPrintf(1, "JpegEncodeThread: output pipe closed, job end dropped");
}

}  // namespace

void *JpegEncodeThread(void *record)
{
    auto *item = static_cast<CScannerManagerScannerItem *>(record);
    DbgNewThread(GetCurrentKqThreadId());
    DbgPrintf(1, "JpegEncodeThread: start");
    JpegEncodeState s;
    s.item = item;
    item->pScanner->GetAPScanParameter(&s.ap);
    SetUpRecord(s);
    s.in = item->pJpegEncodeInPipe[JobSide_Front];
    s.out = item->pJpegEncodeOutPipe[JobSide_Front];
    s.buffer = item->pJpegEncodeBuffer;
    s.dwBufferSize = JobBufferSize(*item);
    s.dwChunk = item->dwTransferSize;
    if (s.in == nullptr || s.out == nullptr || s.dwChunk == 0) {
        DbgPrintf(1, "JpegEncodeThread: no pipes");
    } else {
        // Without room for a line the job's image data cannot be encoded;
        // its packets still flow, so the job drains.
        if (!TakeWorkBuffer(s)) {
            DbgPrintf(1, "JpegEncodeThread: no work buffer");
            s.buffer = nullptr;
            s.dwBufferSize = 0;
            WriteFailure(s, KQ_ERR_NO_MEMORY);
        }
        while (TakePacket(s)) {
        }
    }
    if (!s.blFinished) ForwardJobEnd(s);
    ResetEncoder(s);
    DbgPrintf(1, "JpegEncodeThread: end");
    DbgDelThread(GetCurrentKqThreadId());
    return nullptr;
}
