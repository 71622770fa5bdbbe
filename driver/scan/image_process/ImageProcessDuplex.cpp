// The two-sided variant whose rear pipe carries bare bytes beside the front
// packets, and the variant for colour, infrared and ultraviolet pages.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/private_files.h"
#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/core/log/dbg.h"
#include "driver/image/CImageProcess.h"
#include "driver/models/CScanner.h"
#include "driver/scan/image_process/ImageProcessState.h"
#include "driver/scan/image_process/ImageProcessThread.h"
#include "driver/scan/pipe/CExtPipe.h"

namespace {

// The code of a failed chain run. RunChain fails only with a chain (without
// one it passes the bytes on), so the system error stands for what cannot
// happen.
long ChainFailure(const CImageProcess *chain)
{
    return chain != nullptr ? chain->ErrorCode() : static_cast<long>(KQ_ERR_SYSTEM);
}

// A packet's two sides: the rear bytes, then the front bytes, each through
// its side's chain. The front header carries the larger of the two
// outputs, the shorter side filled with zero bytes, so the sides stay in
// step whatever the chains give.
bool TakeTwoSides(ImageProcessState &s, CExtPipe *const (&in)[2], CExtPipe *const (&out)[2],
                  CImageProcess *const (&chain)[2], PipePacketHeader h)
{
    // One front header stands for both sides, so a page opens for both at once: the first data
    // after any other packet type reset both chains.
    if (s.dwPrevType != PipePacket_Image) {
        StartPage(s, chain[JobSide_Front]);
        StartPage(s, chain[JobSide_Rear]);
    }
    DbgPrintf(1, "ImageProcessThread : Get Image Packet size=%d", static_cast<int>(h.dwSize));
    // Dropped data still have to leave both pipes. The rear pipe has no headers, so bytes left in
    // it would be taken for the rear half of the next packet.
    if (s.blError || s.blCancel)
        return SkipPayload(in[JobSide_Rear], h.dwSize) && SkipPayload(in[JobSide_Front], h.dwSize);
    uint8_t *data = s.Room(h.dwSize);
    if (data == nullptr) {
        WriteFailure(out[JobSide_Front], h, KQ_ERR_NO_MEMORY);
        s.blError = true;
        return SkipPayload(in[JobSide_Rear], h.dwSize) && SkipPayload(in[JobSide_Front], h.dwSize);
    }
    if (!in[JobSide_Rear]->Read(h.dwSize, data)) return false;
    const uint8_t *result = nullptr;
    uint32_t rearSize = 0;
    long failure = 0;
    if (RunChain(s, chain[JobSide_Rear], data, h.dwSize, &result, &rearSize)) {
        try {
            // The rear result has to be copied before the front is read: without a chain it points
            // into data itself, which the front read overwrites. A failed allocation becomes a
            // failure code instead of an exception out of the thread.
            s.rearOut.assign(result, result + rearSize);
        } catch (...) {
            failure = KQ_ERR_NO_MEMORY;
        }
    } else {
        failure = ChainFailure(chain[JobSide_Rear]);
    }
    // The front bytes are read even after the rear failed, so that the front pipe stands at the
    // next header on return.
    if (!in[JobSide_Front]->Read(h.dwSize, data)) return false;
    uint32_t frontSize = 0;
    // The front chain does not run once the rear has failed, so the first failure is the one
    // reported.
    if (failure == 0 && !RunChain(s, chain[JobSide_Front], data, h.dwSize, &result, &frontSize))
        failure = ChainFailure(chain[JobSide_Front]);
    if (failure != 0) {
        WriteFailure(out[JobSide_Front], h, failure);
        s.blError = true;
        return true;
    }
    // With 3000 front and 3072 rear bytes n is 3072: the rear goes out as it is, the front gets 72
    // zero bytes after its own, and both page totals grow by 3072.
    const uint32_t n = std::max(frontSize, rearSize);
    s.qwPageTotal[JobSide_Front] += n;
    s.qwPageTotal[JobSide_Rear] += n;
    s.rearOut.resize(n, 0);
    if (!out[JobSide_Rear]->Write(n, s.rearOut.data())) DbgPrintf(1, "ImageProcessThread: rear output pipe closed");
    // The header has to name exactly the bytes that follow it, padding included, or the reader
    // would lose its place in the front pipe. WriteOn gets no payload because the data and the
    // padding are written separately below.
    h.dwSize = h.dwEffectiveSize = n;
    WriteOn(out[JobSide_Front], h, nullptr);
    if (!out[JobSide_Front]->Write(frontSize, result)) DbgPrintf(1, "ImageProcessThread: output pipe closed");
    if (n > frontSize) {
        const std::vector<uint8_t> zeros(n - frontSize, 0);
        if (!out[JobSide_Front]->Write(n - frontSize, zeros.data()))
            DbgPrintf(1, "ImageProcessThread: output pipe closed");
    }
    return true;
}

// Headers are read from the front input alone and steer both sides; the rear pipe is touched only
// for image packets with data, in TakeTwoSides. The loop ends on a job-finished release unit,
// forwarded by then, or on a failed read, for which ForwardJobEnd writes such a unit.
void RunBareRear(ImageProcessState &s)
{
    CScannerManagerScannerItem *item = s.item;
    CExtPipe *const in[2] = {item->pImageProcessInPipe[0], item->pImageProcessInPipe[1]};
    CExtPipe *const out[2] = {item->pImageProcessOutPipe[0], item->pImageProcessOutPipe[1]};
    CImageProcess *const chain[2] = {item->pImageProcess[0], item->pImageProcess[1]};
    if (in[0] == nullptr || in[1] == nullptr || out[0] == nullptr || out[1] == nullptr) {
        DbgPrintf(1, "ImageProcessThread: no pipes");
        ForwardJobEnd(s, nullptr);
        return;
    }
    while (!s.blFinished) {
        PipePacketHeader h{};
        if (!in[0]->Read(sizeof h, reinterpret_cast<uint8_t *>(&h))) {
            DbgPrintf(1, "ImageProcessThread: input pipe failed");
            ForwardJobEnd(s, in[0]);
            return;
        }
        bool read = true;
        if (h.dwPacketType == PipePacket_Image && h.dwSize > 0) {
            read = TakeTwoSides(s, in, out, chain, h);
        } else {
            DbgPrintf(1, "ImageProcessThread: Forward Packet (Type=%d)", static_cast<int>(h.dwPacketType));
            if (h.dwPacketType == PipePacket_ImageInfo) {
                read = ForwardImageInfo(s, in[0], out[0], h, 0, false);
            } else {
                WriteOn(out[0], h, nullptr);
                read = ForwardPayload(s, in[0], out[0], h.dwSize);
            }
            // PipePacket_EOP resets both chains and totals. The page is counted only if image
            // information came directly before, so an EOP without it leaves the page counts and
            // the page number alone.
            if (h.dwPacketType == PipePacket_EOP) {
                for (CImageProcess *c : chain)
                    if (c != nullptr) c->Reset();
                s.qwPageTotal[0] = s.qwPageTotal[1] = 0;
                if (s.dwPrevType == PipePacket_ImageInfo) {
                    in[0]->DecreasePageCount();
                    out[0]->IncreasePageCount();
                    ++s.dwPage;
                }
            }
            if (h.dwPacketType == PipePacket_ReleaseUnit) {
                RefreshCancel(s);
                if (h.blJobFinished) s.blFinished = true;
            }
        }
        s.dwPrevType = h.dwPacketType;
        if (!read) {
            ForwardJobEnd(s, in[0]);
            return;
        }
    }
}

// The chain of an image state: the front one for colour pages, the IR/UV
// one for the others.
CImageProcess *ChainOfState(CScannerManagerScannerItem *item, uint32_t state)
{
    return state == 0 ? item->pImageProcess[JobSide_Front] : item->pImageProcess[2];
}

// For a page whose state has no chain. The header goes first and unchanged, so h.dwSize bytes have
// to follow it; they are copied in pieces no larger than the work buffer. A closed output does not
// stop the copy, which also drains the input.
void PassUnchanged(ImageProcessState &s, CExtPipe *in, CExtPipe *out, const PipePacketHeader &h)
{
    DbgPrintf(1, "ImageProcessThread : No need process, pass data.");
    WriteOn(out, h, nullptr);
    uint32_t size = h.dwSize;
    // An empty name stands for no dump. It is built once per packet, and each piece is appended to
    // that file.
    char name[256] = {};
    if (DbgLevelOn(3)) {
        char prefix[sizeof s.item->DeviceInfo.SerialNumber];
        kq::files::SafeNamePart(s.item->DeviceInfo.SerialNumber, prefix, sizeof prefix);
        std::snprintf(name, sizeof name, "%s-IPRawNome-%03u.raw", prefix, s.dwPage);
    }
    while (size != 0) {
        const uint32_t n = std::min(size, s.dwBufferSize);
        if (!in->Read(n, s.buffer)) return;
        if (!out->Write(n, s.buffer)) DbgPrintf(1, "ImageProcessThread: output pipe closed");
        if (name[0] != 0) AppendDebugRawFile(name, s.buffer, n);
        s.qwPageTotal[0] += n;
        size -= n;
    }
}

}  // namespace

void ImageProcessingThread_Duplex(CScannerManagerScannerItem *item)
{
    ImageProcessState s;
    if (!StartState(s, item)) return;
    // A device that sends its rear pages as packets of their own: the
    // sides' pages are taken one after the other.
    if (item->blRearPackets)
        RunSideBySide(s);
    else
        RunBareRear(s);
}

// One pipe pair carries all pages, and state picks the chain: 0 the front one, 1 and 2 the IR/UV
// one. State changes only on packets other than image data, so data packets in a row meet the same
// chain.
void ImageProcessingThread_SimplexWithIRUV(CScannerManagerScannerItem *item)
{
    ImageProcessState s;
    if (!StartState(s, item)) return;
    CExtPipe *in = item->pImageProcessInPipe[JobSide_Front], *out = item->pImageProcessOutPipe[JobSide_Front];
    if (in == nullptr || out == nullptr) {
        ForwardJobEnd(s, nullptr);
        return;
    }
    const uint32_t mode = s.ap.ScanMode;
    uint32_t state = mode == 6 ? 1 : mode == 7 ? 2 : 0;
    DbgPrintf(1, "ImageProcessThread : Init image state=%d", static_cast<int>(state));
    while (!s.blFinished) {
        PipePacketHeader h{};
        if (!in->Read(sizeof h, reinterpret_cast<uint8_t *>(&h))) {
            ForwardJobEnd(s, in);
            return;
        }
        bool read = true;
        if (h.dwPacketType == PipePacket_Image && h.dwSize > 0) {
            // The total restarts with the first data of a page, because the image information
            // below reads it without clearing it.
            if (s.dwPrevType != PipePacket_Image) s.qwPageTotal[0] = 0;
            CImageProcess *chain = ChainOfState(item, state);
            // After a failure or a cancel a missing chain goes to TakeImage too, which drops the
            // data before it would run a chain.
            if (chain == nullptr && !s.blError && !s.blCancel)
                PassUnchanged(s, in, out, h);
            else
                read = TakeImage(s, in, out, chain, JobSide_Front, h);
        } else {
            DbgPrintf(1, "ImageProcessThread: Forward Packet (Type=%d)", static_cast<int>(h.dwPacketType));
            if (h.dwPacketType == PipePacket_ImageInfo) {
                PipeImageInfo info{};
                // A record shorter than the structure leaves the rest of info zero, and a longer
                // one has its tail skipped, so the input stands at the next header either way.
                const uint32_t taken = std::min<uint32_t>(h.dwSize, sizeof info);
                read = in->Read(taken, reinterpret_cast<uint8_t *>(&info)) && SkipPayload(in, h.dwSize - taken);
                const uint64_t total = s.qwPageTotal[0];
                info.dwImageWidth = s.ap.PixelNum;
                info.dwImageSize = static_cast<uint32_t>(std::min<uint64_t>(total, UINT32_MAX));
                // The division counts one byte per pixel: a total of 8680000 at 2480 pixels gives
                // 3500 lines. A zero width gives 0 instead of a division by zero.
                info.dwImageHeight = s.ap.PixelNum != 0 ? static_cast<uint32_t>(total / s.ap.PixelNum) : 0;
                const bool gray = s.ap.BitsPerPixel >= 8 && s.ap.BitsPerPixel <= 15;
                // Depths of 8 to 15 bits keep the line length; others take a third of it, so 7440
                // bytes become 2480.
                info.dwImageBytesPerLine = gray ? s.ap.BytesPerLine : s.ap.BytesPerLine / 3;
                info.dwImageScanMode = 1024;
                state = 1;
                PipePacketHeader header = h;
                header.dwSize = sizeof info;
                WriteOn(out, header, reinterpret_cast<const uint8_t *>(&info));
            } else {
                WriteOn(out, h, nullptr);
                read = ForwardPayload(s, in, out, h.dwSize);
            }
            if (h.dwPacketType == PipePacket_ReleaseUnit) {
                if (s.dwPrevType == PipePacket_EOP) {
                    in->DecreasePageCount();
                    out->IncreasePageCount();
                    ++s.dwPage;
                    if (mode == 6)
                        state = 2;
                    else if (mode == 7)
                        state = 1;
                    else
                        state = (state + 1) % 3;
                    DbgPrintf(1, "ImageProcessThread : Set image state=%d", static_cast<int>(state));
                }
                RefreshCancel(s);
                if (h.blJobFinished) s.blFinished = true;
            }
        }
        s.dwPrevType = h.dwPacketType;
        if (!read) {
            ForwardJobEnd(s, in);
            return;
        }
    }
}
