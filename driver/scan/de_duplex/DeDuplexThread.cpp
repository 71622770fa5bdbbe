#include "driver/scan/de_duplex/DeDuplexThread.h"

#include <algorithm>
#include <vector>

#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/core/KQDrvThreadType.h"
#include "driver/core/log/dbg.h"
#include "driver/models/CScanner.h"
#include "driver/scan/pipe/CExtPipe.h"
#include "driver/scan/pipe/PipePacket.h"

namespace {

// The code of a packet the split cannot take: the de-multiplexing unit the
// device reported does not divide what it sent.
constexpr int32_t kSplitRefused = KQ_ERR_PARAMETER;

// The chunk and gap the split of the next packet starts with.
struct DeDuplexSplit {
    uint32_t dwChunk;
    uint32_t dwGap;
};

bool TailMode(uint32_t mode) { return mode == DuplexInterleavedBlocks || mode == DuplexInterleavedBlocksGap; }

// Walks the units of a packet, each laid out as front chunk, gap, rear
// chunk: `visit(front, rear, chunk)` for each, with the offsets of its
// chunks in the packet. In the tail modes (2 and 3) the last packet of a
// page may end on a short chunk, followed in mode 3 by the gap that fills
// its unit. False, before anything is visited beyond the fault, when the
// half is not a whole number of chunks otherwise, or when the chunks would
// run past the `size` bytes read. `state` takes the chunk and gap the next
// packet starts with.
template <class Visit>
bool WalkSplit(uint32_t mode, uint32_t unit, DeDuplexSplit &state, bool last, uint32_t half, uint32_t size, Visit visit)
{
    const bool tail = TailMode(mode);
    uint64_t at = 0;
    uint32_t remaining = half;
    while (remaining != 0) {
        if (tail && last && remaining < unit) {
            state.dwChunk = remaining;
            state.dwGap = mode == DuplexInterleavedBlocksGap ? unit - remaining : 0;
            remaining = 0;
        } else {
            if (state.dwChunk == 0 || remaining < state.dwChunk) return false;
            remaining -= state.dwChunk;
        }
        const uint64_t rear = at + state.dwChunk + state.dwGap;
        if (rear + state.dwChunk > size) return false;
        visit(static_cast<uint32_t>(at), static_cast<uint32_t>(rear), state.dwChunk);
        at = rear + state.dwChunk;
    }
    if (last) state = {unit, 0};
    return true;
}

struct DeDuplexState {
    CScannerManagerScannerItem *item = nullptr;
    CExtPipe *in = nullptr;
    CExtPipe *front = nullptr;
    CExtPipe *rear = nullptr;
    uint32_t mode = 0;
    uint32_t unit = 0;
    bool unknownLength = false;
    uint8_t *work = nullptr;  // the second IO buffer
    uint32_t workSize = 0;
    std::vector<uint8_t> grown;  // a packet larger than the work buffer
    DeDuplexSplit split{};
    bool rearWriting = true;  // off for the rest of the job once the rear pipe cannot grow
    bool cancel = false;      // the job's cancel flag as of the last release unit
    bool refused = false;     // a packet did not split: no more image data for the job
    uint32_t prevType = PipePacket_EOP;

    uint8_t *Room(uint32_t size)
    {
        if (size <= workSize) return work;
        try {
            grown.resize(size);
        } catch (...) {
            return nullptr;
        }
        return grown.data();
    }
};

void WriteOn(CExtPipe *out, uint32_t size, const uint8_t *data)
{
    if (size != 0 && !out->Write(size, data)) DbgPrintf(1, "DeMuxThread: output pipe closed");
}

void WriteHeader(CExtPipe *out, const PipePacketHeader &h)
{
    WriteOn(out, sizeof h, reinterpret_cast<const uint8_t *>(&h));
}

// A dropped image packet still hands on what its header says.
void WriteCodesOnly(DeDuplexState &s, PipePacketHeader h, int32_t status)
{
    if (status != 0) h.lStatusLong = status;
    if (h.lStatusLong == 0 && h.lMessageStatusLong == 0) return;
    h.dwSize = h.dwEffectiveSize = 0;
    WriteHeader(s.front, h);
}

void RefreshCancel(DeDuplexState &s)
{
    KqCriticalSectionLock lock(&s.item->csJob);
    s.cancel = s.item->blCancel.load() != 0;
}

// The rear pipe of a page of unknown length must hold the whole rear page
// until the read side gets to it: it grows for the packet's rear half.
// False when it cannot.
bool RearRoomFor(DeDuplexState &s, uint32_t half)
{
    if (!s.unknownLength || !s.rearWriting) return true;
    while (s.rear->IsBufferFull(half))
        if (!s.rear->EnlargeBuffer(half)) return false;
    return true;
}

// One image packet with payload: split into its sides, or dropped.
bool SplitImage(DeDuplexState &s, PipePacketHeader h)
{
    DbgPrintf(1, "DeMuxThread: Get Image Packet size=%d", static_cast<int>(h.dwSize));
    DbgPrintf(1, "DeMuxThread: Is Last Image Packet=%d", static_cast<int>(h.blLastImagePacket));
    DbgPrintf(1, "DeMuxThread: Effective size=%d", static_cast<int>(h.dwEffectiveSize));
    if (s.cancel || s.refused) {
        WriteCodesOnly(s, h, 0);
        return s.in->Read(h.dwSize, nullptr);
    }
    uint8_t *data = s.Room(h.dwSize);
    if (data == nullptr) {
        DbgPrintf(1, "DeMuxThread: no room for a packet of %d bytes", static_cast<int>(h.dwSize));
        s.refused = true;
        WriteCodesOnly(s, h, KQ_ERR_NO_MEMORY);
        return s.in->Read(h.dwSize, nullptr);
    }
    if (!s.in->Read(h.dwSize, data)) return false;

    const bool last = h.blLastImagePacket != 0;
    const uint32_t half = h.dwEffectiveSize / 2;
    DeDuplexSplit probe = s.split;
    if (!WalkSplit(s.mode, s.unit, probe, last, half, h.dwSize, [](uint32_t, uint32_t, uint32_t) {})) {
        DbgPrintf(1, "DeMuxThread: half size %u of a %u-byte packet is not a whole number of %u-byte chunks", half,
                  h.dwSize, s.split.dwChunk);
        s.refused = true;
        WriteCodesOnly(s, h, kSplitRefused);
        return true;
    }
    h.dwSize = h.dwEffectiveSize = half;
    if (!RearRoomFor(s, half)) {
        DbgPrintf(1, "DeMuxThread: rear pipe cannot grow, rear data dropped from now on");
        h.lStatusLong = KQ_ERR_NO_MEMORY;
        s.rearWriting = false;
    }
    WriteHeader(s.front, h);
    WalkSplit(s.mode, s.unit, s.split, last, half, UINT32_MAX, [&](uint32_t front, uint32_t rear, uint32_t chunk) {
        WriteOn(s.front, chunk, data + front);
        if (s.rearWriting) WriteOn(s.rear, chunk, data + rear);
    });
    return true;
}

// Any other packet: on to the front output with its payload.
bool Forward(DeDuplexState &s, const PipePacketHeader &h, bool *finished)
{
    DbgPrintf(1, "DeMuxThread: Forward Packet (Type=%d)", static_cast<int>(h.dwPacketType));
    WriteHeader(s.front, h);
    uint32_t left = h.dwSize;
    while (left != 0) {
        const uint32_t n = std::min(left, s.workSize);
        if (!s.in->Read(n, s.work)) return false;
        WriteOn(s.front, n, s.work);
        left -= n;
    }
    if (h.dwPacketType == PipePacket_EOP) {
        s.split = {s.unit, 0};
        if (s.prevType == PipePacket_ImageInfo) {
            s.in->DecreasePageCount();
            s.front->IncreasePageCount();
        }
    }
    if (h.dwPacketType == PipePacket_ReleaseUnit) {
        RefreshCancel(s);
        *finished = h.blJobFinished != 0;
    }
    return true;
}

// The thread ends before the job's finishing packet: the front output still
// gets one, so the read side and the job end.
void ForwardJobEnd(const DeDuplexState &s)
{
    PipePacketHeader h{};
    h.dwPacketType = PipePacket_ReleaseUnit;
    h.blJobFinished = 1;
    h.lStatusLong = s.in != nullptr && s.in->FailureCode() != 0 ? static_cast<int32_t>(s.in->FailureCode())
                                                                : KQ_ERR_UNKNOWN;
    if (s.front != nullptr) WriteHeader(s.front, h);
}

bool StartState(DeDuplexState &s, CScannerManagerScannerItem *item)
{
    s.item = item;
    s.in = item->pIOPipe[JobSide_Front];
    s.front = item->pDeDuplexOutPipe[JobSide_Front];
    s.rear = item->pDeDuplexOutPipe[JobSide_Rear];
    s.mode = item->dwDuplexTransferMode;
    s.unit = item->dwDeMuxUnitBytes;
    s.split = {s.unit, 0};
    SCANPARAMETER_UNION dev;
    item->pScanner->GetNewScanParameter(&dev);
    // A continuous stream's pages have no known length either: their rear
    // page waits in the pipe until the front page was read.
    s.unknownLength = dev.LineNum == 0xFFFFFFFF || item->blContinuousScan != 0;
    s.work = item->pIOBuffer2;
    // The second IO buffer runs up to the image buffer, four transfers on.
    s.workSize = 4 * item->dwTransferSize;
    if (s.in != nullptr && s.front != nullptr && s.rear != nullptr && s.work != nullptr && s.workSize != 0 &&
        s.unit != 0)
        return true;
    DbgPrintf(1, "DeMuxThread: no pipes, work buffer or unit");
    return false;
}

void Run(CScannerManagerScannerItem *item)
{
    DeDuplexState s;
    if (!StartState(s, item)) {
        ForwardJobEnd(s);
        return;
    }
    bool finished = false;
    while (!finished) {
        PipePacketHeader h{};
        if (!s.in->Read(sizeof h, reinterpret_cast<uint8_t *>(&h))) {
            DbgPrintf(1, "DeMuxThread: input pipe failed");
            ForwardJobEnd(s);
            return;
        }
        const bool read = h.dwPacketType == PipePacket_Image && h.dwSize > 0 ? SplitImage(s, h)
                                                                             : Forward(s, h, &finished);
        s.prevType = h.dwPacketType;
        if (!read) {
            DbgPrintf(1, "DeMuxThread: input pipe failed");
            ForwardJobEnd(s);
            return;
        }
    }
}

}  // namespace

void *DeDuplexThread(void *record)
{
    auto *item = static_cast<CScannerManagerScannerItem *>(record);
    DbgNewThread(GetCurrentKqThreadId());
    DbgPrintf(1, "DeMuxThread: start");
    Run(item);
    DbgPrintf(1, "DeMuxThread: end");
    DbgDelThread(GetCurrentKqThreadId());
    return nullptr;
}
