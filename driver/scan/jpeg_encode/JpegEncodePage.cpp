// The JPEG encode thread's page: at the page's image information the
// encoder's output is fetched, one JFIF stream per call while the library
// says more follow, and written on as image packets of at most one
// transfer block each; then the image information with the JPEG's size.
#include <algorithm>

#include "driver/core/CKelvane.h"
#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/core/driver_state.h"
#include "driver/core/log/dbg.h"
#include "driver/scan/jpeg_encode/JpegEncodeState.h"
#include "driver/scan/pipe/CExtPipe.h"

namespace {

// One stream's bytes as image packets; the page's first carries the
// page's message.
void WriteJpeg(JpegEncodeState &s, const uint8_t *jpeg, uint64_t size)
{
    while (size != 0) {
        const auto piece = static_cast<uint32_t>(std::min<uint64_t>(size, s.dwChunk));
        PipePacketHeader h{};
        h.dwPacketType = PipePacket_Image;
        h.bADFStatus = 1;
        h.dwSize = h.dwEffectiveSize = piece;
        h.lMessageStatusLong = TakePageMessage(s);
        WriteOn(s, h, jpeg);
        jpeg += piece;
        size -= piece;
    }
}

void WriteEmptyImage(JpegEncodeState &s)
{
    PipePacketHeader h{};
    h.dwPacketType = PipePacket_Image;
    h.bADFStatus = 1;
    h.lMessageStatusLong = TakePageMessage(s);
    WriteOn(s, h, nullptr);
}

struct Fetched {
    uint64_t qwBytes = 0;
    uint64_t qwLines = 0;
};

// The page's JPEG, stream by stream: the library hands out one stream of
// at most one chunk's lines per call and asks for another call while more
// follow, so a page longer than one chunk comes out whole. False when a
// call failed (the streams before it are written already).
bool FetchPage(JpegEncodeState &s, Fetched *fetched)
{
    // Every stream holds at least one line: a library that keeps asking
    // for more beyond that is not believed.
    const uint64_t mostCalls = s.qwFedLines + 1;
    for (uint64_t call = 0; call < mostCalls; ++call) {
        uint8_t *jpeg = nullptr;
        uint64_t size = 0;
        long status = 0, height = 0;
        const long result = pKelvane->Kelvane_JpegCrop(nullptr, reinterpret_cast<void **>(&jpeg), &s.ni, &size, &status,
                                                       0, &height);
        const bool more = status == KV_STATUS_MORE_STRIPS;
        if (result != 0 || (jpeg == nullptr && size != 0) || height < 0) {
            DbgPrintf(1, "JpegEncodeThread: encode failed, result=%ld, status=%ld", result, status);
            if (jpeg != nullptr) pKelvane->Kelvane_JFreeMemory(jpeg);
            return false;
        }
        if (status != 0 && !more) DbgPrintf(1, "JpegEncodeThread: encode status=%ld", status);
        DbgPrintf(1, "JpegEncodeThread: encode result , lDesJpegHeight = %d", static_cast<int>(height));
        WriteJpeg(s, jpeg, size);
        if (jpeg != nullptr) pKelvane->Kelvane_JFreeMemory(jpeg);
        fetched->qwBytes += size;
        fetched->qwLines += static_cast<uint64_t>(height);
        if (!more) return true;
    }
    DbgPrintf(1, "JpegEncodeThread: encoder asks for more streams than the page has lines");
    return false;
}

uint32_t Clip32(uint64_t v) { return static_cast<uint32_t>(std::min<uint64_t>(v, UINT32_MAX)); }

}  // namespace

bool EncodePage(JpegEncodeState &s, const PipePacketHeader &h)
{
    PipeImageInfo info{};
    const uint32_t taken = std::min<uint32_t>(h.dwSize, sizeof info);
    if (!s.in->Read(taken, reinterpret_cast<uint8_t *>(&info))) return false;
    if (h.dwSize > taken && !s.in->Read(h.dwSize - taken, nullptr)) return false;
    PipePacketHeader header = h;
    header.dwSize = sizeof info;
    if (s.dwPending != 0) {
        DbgPrintf(1, "JpegEncodeThread: %d bytes of a last line dropped", static_cast<int>(s.dwPending));
        s.dwPending = 0;
    }
    Fetched fetched;
    if (info.dwImageHeight == 0) {
        WriteEmptyImage(s);
    } else if (!s.blError && !s.blCancel) {
        if (!FetchPage(s, &fetched)) {
            header.lStatusLong = KQ_ERR_UNKNOWN;
            s.blError = true;
        } else {
            info.dwImageHeight = Clip32(fetched.qwLines);
        }
    }
    // The record's size field is 32 bits: a larger JPEG reports the largest.
    info.dwImageSize = Clip32(fetched.qwBytes);
    if (s.lPageMessage != 0 && header.lMessageStatusLong == 0) header.lMessageStatusLong = TakePageMessage(s);
    WriteOn(s, header, reinterpret_cast<const uint8_t *>(&info));
    s.qwFedLines = 0;
    return true;
}
