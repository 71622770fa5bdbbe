/*
 * Takes packets apart on the reading side of a pipe: a caller gets a header, then passes its
 * payload size to the function for that packet type, which stores what fits in the item and
 * discards the rest. Consuming exactly the announced size keeps the next read at a header.
 * Blocking reads go through ReadFromPipe, which records the first error in the item's lLastStatus.
 */
#include "driver/scan/pipe/ReadPacket.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/core/log/dbg.h"
#include "driver/scan/pipe/CExtPipe.h"

bool ReadFromPipe(CScannerManagerScannerItem *item, CExtPipe *pipe, uint32_t size, uint8_t *buffer)
{
    // Succeeds even without a pipe, so callers can pass a remainder of 0 unchecked.
    if (size == 0) return true;
    if (pipe != nullptr && pipe->Read(size, buffer)) return true;
    DbgPrintf(1, "Read pipe failed (size=%d)", static_cast<int>(size));
    // An earlier error is kept. A failure code of 0 means there was no pipe or it was aborted,
    // which is reported as KQ_ERR_UNKNOWN.
    if (item->lLastStatus == 0) {
        const long code = pipe != nullptr ? pipe->FailureCode() : 0;
        item->lLastStatus = code != 0 ? static_cast<int32_t>(code) : KQ_ERR_UNKNOWN;
    }
    return false;
}

// Without wait, false just means that no complete header is there yet: nothing is consumed and
// lLastStatus is left alone.
bool ReadHeader(CScannerManagerScannerItem *item, CExtPipe *pipe, PipePacketHeader *header, bool wait)
{
    if (wait) return ReadFromPipe(item, pipe, sizeof *header, reinterpret_cast<uint8_t *>(header));
    if (pipe == nullptr) return false;
    pipe->SetNoWaitRead(true);
    const bool got = pipe->Read(sizeof *header, reinterpret_cast<uint8_t *>(header));
    // The flag applies to the whole pipe, so it is cleared at once; otherwise the payload reads
    // that follow would not block either.
    pipe->SetNoWaitRead(false);
    return got;
}

// A held release unit is handed out once, ahead of anything still in the pipe. side has to be a
// valid index into the item's arrays.
bool NextHeader(CScannerManagerScannerItem *item, uint32_t side, CExtPipe *pipe, PipePacketHeader *header)
{
    if (item->blHeldReleaseUnit[side]) {
        item->blHeldReleaseUnit[side] = 0;
        *header = item->HeldReleaseUnit[side];
        return true;
    }
    return ReadHeader(item, pipe, header);
}

// There is one slot for each side, so NextHeader must fetch a held header before another is
// stored.
void HoldReleaseUnit(CScannerManagerScannerItem *item, uint32_t side, const PipePacketHeader &header)
{
    DbgPrintf(1, "Release unit packet before the end of the page: kept for the page end");
    item->HeldReleaseUnit[side] = header;
    item->blHeldReleaseUnit[side] = 1;
}

void LogHeader(const char *prefix, const PipePacketHeader &h)
{
    if (!DbgLevelOn(1)) return;
    DbgPrintf(1, "%s Get Packet type=%d ", prefix, static_cast<int>(h.dwPacketType));
    DbgPrintf(1, "%s Get Packet dwSize=%d ", prefix, static_cast<int>(h.dwSize));
    DbgPrintf(1, "%s Get Packet bADFStatus=%d ", prefix, h.bADFStatus);
    DbgPrintf(1, "%s Get Packet lStatusLong=%d ", prefix, h.lStatusLong);
    DbgPrintf(1, "%s Get Packet lMessageStatusLong=%d ", prefix, h.lMessageStatusLong);
    DbgPrintf(1, "%s Get Packet blJobFinished=%d ", prefix, h.blJobFinished);
}

bool TakeImageInfo(CScannerManagerScannerItem *item, CExtPipe *pipe, uint32_t size)
{
    // Zeroed first, so fields that a short payload does not reach read as 0. Of 160 bytes, 150 are
    // stored and 10 discarded; of 100 bytes, the last 78 go into the tables.
    PipeImageInfo info{};
    const uint32_t taken = std::min<uint32_t>(size, sizeof info);
    if (!ReadFromPipe(item, pipe, taken, reinterpret_cast<uint8_t *>(&info)) ||
        !ReadFromPipe(item, pipe, size - taken, nullptr))
        return false;
    // The item is changed after both reads have succeeded, so a failure leaves its old page facts
    // in place.
    item->dwImageInfoWidth = info.dwImageWidth;
    item->dwImageInfoHeight = info.dwImageHeight;
    item->dwImageInfoSize = info.dwImageSize;
    item->wImageInfoJPEGDRI = info.wImageJPEGDRI;
    item->dwImageInfoBytesPerLine = info.dwImageBytesPerLine;
    item->dwImageInfoScanMode = info.dwImageScanMode;
    std::memcpy(item->bQuantTableY, info.bQuantTables, sizeof item->bQuantTableY);
    std::memcpy(item->bQuantTableC, info.bQuantTables + 64, sizeof item->bQuantTableC);
    return true;
}

namespace {

// 16 bytes a line as "%02X " with their printable form.
void DumpMicrData(const uint8_t *data, uint32_t size)
{
    DbgPrintf(1, "Dump micr data");
    for (uint32_t at = 0; at < size; at += 16) {
        char hex[16 * 3 + 1] = {};
        char text[17] = {};
        const uint32_t n = std::min<uint32_t>(16, size - at);
        for (uint32_t i = 0; i < n; ++i) {
            // Each call writes three characters and a terminator, which the next call overwrites;
            // the last one falls in the extra byte of hex.
            std::snprintf(hex + 3 * i, 4, "%02X ", data[at + i]);
            text[i] = std::isalnum(data[at + i]) ? static_cast<char>(data[at + i]) : '.';
        }
        DbgPrintf(1, "%s %s", hex, text);
    }
}

}  // namespace

// Splits the payload into record, then text, then a discarded rest. Each part is limited by its
// buffer and by the bytes left, so the three sizes add up to size.
bool TakeMicr(CScannerManagerScannerItem *item, CExtPipe *pipe, uint32_t size)
{
    const uint32_t record = std::min<uint32_t>(size, sizeof item->bMICRRecord);
    const uint32_t text = std::min<uint32_t>(size - record, sizeof item->bMICRData);
    if (!ReadFromPipe(item, pipe, record, item->bMICRRecord) || !ReadFromPipe(item, pipe, text, item->bMICRData) ||
        !ReadFromPipe(item, pipe, size - record - text, nullptr))
        return false;
    uint64_t number;
    uint32_t font;
    // Copied out because a byte array need not be aligned for wider types. Both values are used
    // for the log alone.
    std::memcpy(&number, item->bMICRRecord, sizeof number);
    std::memcpy(&font, item->bMICRRecord + 8, sizeof font);
    DbgPrintf(1, "AP get micr data ");
    DbgPrintf(1, "RecordNo=%d", static_cast<int>(number));
    DbgPrintf(1, "FontType=%d", static_cast<int>(font));
    if (DbgLevelOn(1)) DumpMicrData(item->bMICRData, sizeof item->bMICRData);
    return true;
}
