/*
 * Runs the image-process stage of a scan job: it reads packets from the input pipes, sends image
 * data through a side's CImageProcess chain and writes results and control packets to the output
 * pipes. ImageProcesingThread picks a variant from the record's flags; each keeps an
 * ImageProcessState on its stack, which StartState has to fill before the other helpers use it. A
 * chain failure or a cancel stops the image data but not the control packets. The loops end on a
 * job-finished release unit, or on a failed read, after which ForwardJobEnd writes one.
 */
#include "driver/scan/image_process/ImageProcessThread.h"

#include <algorithm>
#include <cstdio>

#include "common/private_files.h"
#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/core/KQDrvThreadType.h"
#include "driver/core/log/dbg.h"
#include "driver/image/CImageProcess.h"
#include "driver/models/CScanner.h"
#include "driver/models/ScanMethod.h"
#include "driver/models/ScanMode.h"
#include "driver/models/WindowDescriptor.h"
#include "driver/scan/image_process/ImageProcessState.h"
#include "driver/scan/pipe/CExtPipe.h"

namespace {

constexpr uint32_t kDumpLevel = 3;

// StartPage deletes and DumpStages appends under this name, so both have to build it here. Stage 2
// of page 5 gives the prefix followed by -IPRaw02-005.raw.
void StageDumpName(const ImageProcessState &s, uint32_t stage, char *name, size_t size)
{
    char prefix[sizeof s.item->DeviceInfo.SerialNumber];
    kq::files::SafeNamePart(s.item->DeviceInfo.SerialNumber, prefix, sizeof prefix);
    std::snprintf(name, size, "%s-IPRaw%02u-%03u.raw", prefix, stage, s.dwPage);
}

// The chain must not be null; RunChain calls this only after a successful run. Output is appended
// packet by packet, which is why StartPage first removes a file of the same name.
void DumpStages(const ImageProcessState &s, const CImageProcess *chain)
{
    if (!DbgLevelOn(kDumpLevel)) return;
    for (uint32_t i = 0; i < chain->StageCount(); ++i) {
        uint32_t size = 0;
        const uint8_t *data = nullptr;
        if (!chain->GetStageResult(i, &size, &data) || size == 0) continue;
        char name[256];
        StageDumpName(s, i, name, sizeof name);
        AppendDebugRawFile(name, data, size);
    }
}

}  // namespace

// The pointer is the work buffer or, for a larger packet, the memory of grown, which may move on a
// later call, so its bytes have to be used up before the next one. A failed allocation comes back
// as null, not as an exception.
uint8_t *ImageProcessState::Room(uint32_t size)
{
    if (size <= dwBufferSize) return buffer;
    try {
        grown.resize(size);
    } catch (...) {
        return nullptr;
    }
    return grown.data();
}

// With a null payload and a nonzero dwSize only the header is written, and the caller has to write
// that many bytes next. Callers learn nothing of a failed write, so they go on reading and the
// input keeps draining.
void WriteOn(CExtPipe *out, const PipePacketHeader &header, const uint8_t *payload)
{
    if (!out->Write(sizeof header, reinterpret_cast<const uint8_t *>(&header)) ||
        (header.dwSize != 0 && payload != nullptr && !out->Write(header.dwSize, payload)))
        DbgPrintf(1, "ImageProcessThread: output pipe closed, packet type=%d dropped",
                  static_cast<int>(header.dwPacketType));
}

// The copy keeps the packet's type and other fields; both sizes become 0 because no payload
// follows.
void WriteFailure(CExtPipe *out, const PipePacketHeader &like, long code)
{
    PipePacketHeader h = like;
    h.dwSize = h.dwEffectiveSize = 0;
    h.lStatusLong = static_cast<int32_t>(code);
    WriteOn(out, h, nullptr);
}

// Bytes a header announced have to leave the pipe before the next header is read, even when they
// are dropped. Size 0 succeeds without touching the pipe.
bool SkipPayload(CExtPipe *in, uint32_t size) { return size == 0 || in->Read(size, nullptr); }

bool ForwardPayload(ImageProcessState &s, CExtPipe *in, CExtPipe *out, uint32_t size)
{
    while (size != 0) {
        // With a buffer of 65536, 100000 bytes go as 65536 and then 34464. The size must not be 0,
        // which StartState ensures, or the loop would not end.
        const uint32_t n = std::min(size, s.dwBufferSize);
        if (!in->Read(n, s.buffer)) return false;
        if (!out->Write(n, s.buffer)) DbgPrintf(1, "ImageProcessThread: output pipe closed");
        size -= n;
    }
    return true;
}

void StartPage(ImageProcessState &s, CImageProcess *chain)
{
    if (chain != nullptr) chain->Reset();
    if (!DbgLevelOn(kDumpLevel) || chain == nullptr) return;
    for (uint32_t i = 0; i < chain->StageCount(); ++i) {
        char name[256];
        StageDumpName(s, i, name, sizeof name);
        DeleteDebugRawFile(name);
    }
}

// Without a chain the output is the input pointer itself, so it holds only until the caller reuses
// data. A null chain cannot fail here, so after false the caller may ask the chain for its
// ErrorCode.
bool RunChain(ImageProcessState &s, CImageProcess *chain, const uint8_t *data, uint32_t size, const uint8_t **out,
              uint32_t *outSize)
{
    if (chain == nullptr) {
        *out = data;
        *outSize = size;
        return true;
    }
    DbgPrintf(1, "ImageProcessThread : Process start");
    const bool ok = chain->Process(data, size, out, outSize);
    DbgPrintf(1, "ImageProcessThread : Process end");
    if (!ok) {
        DbgPrintf(1, "ImageProcessThread : image process failed, error=%ld", chain->ErrorCode());
        return false;
    }
    DumpStages(s, chain);
    return true;
}

void RewriteImageInfo(const ImageProcessState &s, PipeImageInfo &info, uint64_t total, bool sized)
{
    const SCANPARAMETER_UNION &a = s.ap;
    info.dwImageWidth = a.PixelNum;
    info.dwImageBytesPerLine = a.BytesPerLine;
    // The base mode is tested before the flag: a mode past the last one gives 0 even if the depth
    // has a flag.
    const uint32_t base = scanmode::BaseMode(a.ScanMode);
    const uint32_t flag = WindowModeFlag(a);
    // A depth the flags do not name leaves the field as it was.
    if (base > scanmode::kLastBaseMode)
        info.dwImageScanMode = 0;
    else if (flag != 0)
        info.dwImageScanMode = flag;
    if (sized) {
        // The record's fields are 32 bits: a larger page reports the largest.
        info.dwImageSize = static_cast<uint32_t>(std::min<uint64_t>(total, UINT32_MAX));
        // The division drops an incomplete last line: 26043000 bytes at 7440 per line give 3500. A
        // zero line length gives 0 instead of a division by zero.
        info.dwImageHeight = a.BytesPerLine != 0 ? static_cast<uint32_t>(total / a.BytesPerLine) : 0;
    } else {
        info.dwImageSize = info.dwImageHeight = 0;
    }
}

bool ForwardImageInfo(ImageProcessState &s, CExtPipe *in, CExtPipe *out, const PipePacketHeader &h, uint64_t total,
                      bool sized)
{
    PipeImageInfo info{};
    // The incoming record may differ in size from the structure: missing fields stay 0, extra
    // bytes are skipped, and the header sent on gets the structure's size. Fields that
    // RewriteImageInfo does not set pass through.
    const uint32_t taken = std::min<uint32_t>(h.dwSize, sizeof info);
    if (!in->Read(taken, reinterpret_cast<uint8_t *>(&info)) || !SkipPayload(in, h.dwSize - taken)) return false;
    RewriteImageInfo(s, info, total, sized);
    PipePacketHeader header = h;
    header.dwSize = sizeof info;
    WriteOn(out, header, reinterpret_cast<const uint8_t *>(&info));
    return true;
}

// An image packet without data (an end mark of the sheet before, or a
// status alone) begins no page: the next page's first data still restart
// the chain.
void NotePacketType(ImageProcessState &s, const PipePacketHeader &h)
{
    // After a release unit, an empty image packet leaves dwPrevType at the release unit, so the
    // data packet behind it still makes TakeImage call StartPage.
    if (h.dwPacketType != PipePacket_Image || h.dwSize != 0) s.dwPrevType = h.dwPacketType;
}

void RefreshCancel(ImageProcessState &s)
{
    // The variants come here only at release units, so a cancel takes effect from the next packet
    // on and not in the middle of a page's data.
    KqCriticalSectionLock lock(&s.item->csJob);
    s.blCancel = s.item->blCancel.load() != 0;
}

// A null failedInput means that no pipe read failed; the status is then KQ_ERR_UNKNOWN, as it is
// when the pipe reports code 0.
void ForwardJobEnd(const ImageProcessState &s, CExtPipe *failedInput)
{
    PipePacketHeader h{};
    h.dwPacketType = PipePacket_ReleaseUnit;
    h.blJobFinished = 1;
    h.lStatusLong = failedInput != nullptr && failedInput->FailureCode() != 0
                        ? static_cast<int32_t>(failedInput->FailureCode())
                        : KQ_ERR_UNKNOWN;
    for (CExtPipe *out : s.item->pImageProcessOutPipe)
        if (out != nullptr && !out->Write(sizeof h, reinterpret_cast<const uint8_t *>(&h)))
            DbgPrintf(1, "ImageProcessThread: output pipe closed, job end dropped");
}

// One image packet of a side: through its chain and on, or dropped.
bool TakeImage(ImageProcessState &s, CExtPipe *in, CExtPipe *out, CImageProcess *chain, uint32_t side,
               PipePacketHeader h)
{
    // This comes before the drop test, so a new page resets the chain even when its data are
    // dropped.
    if (s.dwPrevType != PipePacket_Image) StartPage(s, chain);
    DbgPrintf(1, "ImageProcessThread : Get Image Packet size=%d", static_cast<int>(h.dwSize));
    if (s.blError || s.blCancel) {
        if (!SkipPayload(in, h.dwSize)) return false;
        // The data go, what the header says of the page goes on.
        if (h.lStatusLong != 0 || h.lMessageStatusLong != 0) WriteFailure(out, h, h.lStatusLong);
        return true;
    }
    uint8_t *data = s.Room(h.dwSize);
    if (data == nullptr) {
        if (!SkipPayload(in, h.dwSize)) return false;
        WriteFailure(out, h, KQ_ERR_NO_MEMORY);
        s.blError = true;
        return true;
    }
    if (!in->Read(h.dwSize, data)) return false;
    const uint8_t *result = nullptr;
    uint32_t size = 0;
    if (!RunChain(s, chain, data, h.dwSize, &result, &size)) {
        WriteFailure(out, h, chain->ErrorCode());
        s.blError = true;
        return true;
    }
    // Output bytes are counted, not input bytes, because the image information takes the page's
    // size and height from this total.
    s.qwPageTotal[side] += size;
    // A chain may give another size than it took, and the header has to match what follows. With
    // size 0 WriteOn sends the header alone.
    h.dwSize = h.dwEffectiveSize = size;
    WriteOn(out, h, result);
    return true;
}

// Pages taken one side at a time, each with its own packets, switching
// sides at each release unit of a two-sided job.
void RunSideBySide(ImageProcessState &s)
{
    CScannerManagerScannerItem *item = s.item;
    const bool duplex = s.dev.ScanMethod == scanmethod::kFeederDuplex;
    uint32_t side = JobSide_Front;
    while (!s.blFinished) {
        CExtPipe *in = item->pImageProcessInPipe[side], *out = item->pImageProcessOutPipe[side];
        CImageProcess *chain = item->pImageProcess[side];
        if (in == nullptr || out == nullptr) {
            DbgPrintf(1, "ImageProcessThread: no pipes for side %d", static_cast<int>(side));
            ForwardJobEnd(s, nullptr);
            return;
        }
        PipePacketHeader h{};
        if (!in->Read(sizeof h, reinterpret_cast<uint8_t *>(&h))) {
            DbgPrintf(1, "ImageProcessThread: input pipe failed");
            ForwardJobEnd(s, in);
            return;
        }
        bool read = true;
        if (h.dwPacketType == PipePacket_Image && h.dwSize > 0) {
            read = TakeImage(s, in, out, chain, side, h);
        } else {
            DbgPrintf(1, "ImageProcessThread: Forward Packet (Type=%d)", static_cast<int>(h.dwPacketType));
            if (h.dwPacketType == PipePacket_ImageInfo) {
                read = ForwardImageInfo(s, in, out, h, s.qwPageTotal[side], true);
                s.qwPageTotal[side] = 0;
            } else {
                WriteOn(out, h, nullptr);
                read = ForwardPayload(s, in, out, h.dwSize);
            }
            if (h.dwPacketType == PipePacket_ReleaseUnit) {
                RefreshCancel(s);
                in->DecreasePageCount();
                out->IncreasePageCount();
                // In a two-sided job a finished mark on the front does not end the loop: the side
                // switches, and the rear's own finishing unit is still read and forwarded.
                // Stopping earlier would leave the rear output without its job end.
                if (h.blJobFinished && (!duplex || side == JobSide_Rear))
                    s.blFinished = true;
                else if (duplex)
                    side ^= 1;
                // Each side's page takes its own number: front 1, rear 2, front 3.
                ++s.dwPage;
            }
        }
        NotePacketType(s, h);
        if (!read) {
            ForwardJobEnd(s, in);
            return;
        }
    }
}

bool StartState(ImageProcessState &s, CScannerManagerScannerItem *item)
{
    s.item = item;
    item->pScanner->GetAPScanParameter(&s.ap);
    item->pScanner->GetNewScanParameter(&s.dev);
    s.buffer = item->pImageBuffer;
    // pImageBuffer has to hold eight transfer units, since reads fill it up to this size. Larger
    // packets get their memory from Room.
    s.dwBufferSize = 8 * item->dwTransferSize;
    if (s.buffer != nullptr && s.dwBufferSize != 0) return true;
    DbgPrintf(1, "ImageProcessThread: no work buffer");
    // The job's end goes out here, so a caller that gets false only has to return.
    ForwardJobEnd(s, nullptr);
    return false;
}

void ImageProcessingThread_Simplex(CScannerManagerScannerItem *item)
{
    ImageProcessState s;
    if (!StartState(s, item)) return;
    CExtPipe *in = item->pImageProcessInPipe[JobSide_Front], *out = item->pImageProcessOutPipe[JobSide_Front];
    CImageProcess *chain = item->pImageProcess[JobSide_Front];
    if (in == nullptr || out == nullptr) {
        DbgPrintf(1, "ImageProcessThread: no pipes");
        ForwardJobEnd(s, nullptr);
        return;
    }
    while (!s.blFinished) {
        PipePacketHeader h{};
        if (!in->Read(sizeof h, reinterpret_cast<uint8_t *>(&h))) {
            DbgPrintf(1, "ImageProcessThread: input pipe failed");
            ForwardJobEnd(s, in);
            return;
        }
        bool read = true;
        if (h.dwPacketType == PipePacket_Image && h.dwSize > 0) {
            read = TakeImage(s, in, out, chain, JobSide_Front, h);
        } else {
            DbgPrintf(1, "ImageProcessThread: Forward Packet (Type=%d)", static_cast<int>(h.dwPacketType));
            if (h.dwPacketType == PipePacket_ImageInfo) {
                read = ForwardImageInfo(s, in, out, h, s.qwPageTotal[0], true);
                s.qwPageTotal[0] = 0;
            } else {
                WriteOn(out, h, nullptr);
                read = ForwardPayload(s, in, out, h.dwSize);
            }
            // The page moves from the input's count to the output's only if image information came
            // before; NotePacketType lets an empty image packet stand in between.
            if (h.dwPacketType == PipePacket_EOP && s.dwPrevType == PipePacket_ImageInfo) {
                in->DecreasePageCount();
                out->IncreasePageCount();
                ++s.dwPage;
            }
            if (h.dwPacketType == PipePacket_ReleaseUnit) {
                RefreshCancel(s);
                if (h.blJobFinished) s.blFinished = true;
            }
        }
        NotePacketType(s, h);
        if (!read) {
            ForwardJobEnd(s, in);
            return;
        }
    }
}

void ImageProcessingThread_Duplex_JpegDecode(CScannerManagerScannerItem *item)
{
    ImageProcessState s;
    if (StartState(s, item)) RunSideBySide(s);
}

// The order of the tests matters: blIRUV wins over blDuplex, and blJpegDecodeForProcess counts
// only for a two-sided job. The variants return on failure too, so DbgDelThread is reached after
// them. The result is null because failures travel in the packets.
void *ImageProcesingThread(void *record)
{
    auto *item = static_cast<CScannerManagerScannerItem *>(record);
    DbgNewThread(GetCurrentKqThreadId());
    DbgPrintf(1, "ImageProcessThread: start");
    if (item->blIRUV)
        ImageProcessingThread_SimplexWithIRUV(item);
    else if (!item->blDuplex)
        ImageProcessingThread_Simplex(item);
    else if (item->blJpegDecodeForProcess)
        ImageProcessingThread_Duplex_JpegDecode(item);
    else
        ImageProcessingThread_Duplex(item);
    DbgPrintf(1, "ImageProcessThread: end");
    DbgDelThread(GetCurrentKqThreadId());
    return nullptr;
}
