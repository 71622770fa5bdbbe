// The Exif APP1 segment with the Software and Artist texts: writing it into
// a copy of a stream, and reading the texts back. Segments are walked by
// their lengths, and every Exif offset is checked against the segment.
#include <algorithm>

#include "imagelib/base/KVDebugLog.h"
#include "imagelib/base/KVMemory.h"
#include "imagelib/codec/JPGCodec.h"
#include "imagelib/codec/JPGEncoder.h"
#include "imagelib/codec/JPGExifTiff.h"

namespace {

constexpr u32 kTagSoftware = 0x0131;
constexpr u32 kTagArtist = 0x013B;
constexpr u32 kTypeAscii = 2;
constexpr size_t kIfd0Offset = 8;
// Smallest length field worth opening: 2 length bytes, 6 of identifier, 8 of TIFF header and the
// 2-byte entry count at offset 8 make 18.
constexpr size_t kMinExifSegment = 18;

struct Segment {
    int code;
    size_t marker;   // offset of its 0xFF
    size_t payload;  // offset behind its length field
    size_t end;      // offset behind the segment
};

// Walks the segments behind SOI by their lengths, up to SOS or EOI.
class SegmentWalker {
public:
    SegmentWalker(const uchar *data, size_t size, size_t from) : data_(data), size_(size), pos_(from) {}

    // Fills *s and moves on behind that segment. False covers the end of the data, SOS or EOI, a
    // missing 0xFF and a damaged length alike, and leaves *s as it was.
    bool Next(Segment *s)
    {
        while (pos_ + 1 < size_) {
            if (data_[pos_] != 0xFF) return false;
            int code = data_[pos_ + 1];
            // Extra 0xFF bytes ahead of a code are fill. Stepping over them one by one puts
            // s->marker at the last one, so a dropped segment leaves its fill behind.
            if (code == 0xFF) {
                ++pos_;
                continue;
            }
            if (code == JPG_SOS || code == JPG_EOI || pos_ + 4 > size_) return false;
            size_t length = (static_cast<size_t>(data_[pos_ + 2]) << 8) | data_[pos_ + 3];
            // The length counts its own two bytes, hence the minimum of 2. The test above ensures
            // pos_ + 4 <= size_, so the subtraction cannot wrap. A marker at 20 with length 16
            // ends at 38.
            if (length < 2 || length > size_ - pos_ - 2) return false;
            *s = Segment{code, pos_, pos_ + 4, pos_ + 2 + length};
            pos_ = s->end;
            return true;
        }
        return false;
    }

private:
    const uchar *data_;
    size_t size_;
    size_t pos_;
};

// Offset just behind SOI, or 0 when the stream has none.
size_t BehindSOI(const uchar *data, size_t size)
{
    size_t pos = 0;
    u32 length = 0;
    int code;
    while ((code = jpgReadJpegTagSize(data, &pos, &length, size)) != -1)
        if (code == JPG_SOI) return pos;
    return 0;
}

// A text may fill its field to the last byte without a terminator, so the count stops at
// EXIFTextSize.
size_t TextLength(const char *text) { return strnlen(text, EXIFTextSize); }

// Must match what jpgWriteEXIFAPP1 writes byte for byte, since the capacity check relies on it.
// The fixed part is 2 marker bytes plus 22 for length, identifier, TIFF header, entry count and
// next-IFD link. A 9-character Software text alone gives 24 + 12 + 10 = 46.
size_t App1Size(const EXIFImageInfo *info)
{
    size_t size = 2 + 22;
    for (const char *text : {info->szSoftware, info->szArtist})
        if (TextLength(text) > 0) size += 12 + TextLength(text) + 1;
    return size;
}

}  // namespace

// Writes the segment at *pPos and advances it. The buffer size is not known here, so the caller
// must have App1Size bytes free. Empty texts get no entry; with both empty, an IFD of 0 entries is
// still written.
JPGMsg jpgWriteEXIFAPP1(const EXIFImageInfo *pInfo, uchar *pBuffer, size_t *pPos)
{
    if (pInfo == nullptr || pBuffer == nullptr || pPos == nullptr) return JPGMsg_WrongParameters;
    const char *texts[2] = {pInfo->szSoftware, pInfo->szArtist};
    const u32 tags[2] = {kTagSoftware, kTagArtist};
    u32 entries = 0;
    size_t textBytes = 0;
    for (const char *text : texts) {
        if (TextLength(text) == 0) continue;
        ++entries;
        textBytes += TextLength(text) + 1;
    }
    size_t &at = *pPos;
    pBuffer[at++] = 0xFF;
    pBuffer[at++] = JPG_APP1;
    jpgPutWord_LittleEndian(static_cast<u32>(22 + 12 * entries + textBytes), pBuffer, &at);
    std::memcpy(pBuffer + at, "Exif\0\0MM\0\x2A", 10);
    at += 10;
    jpgPutDWord_LittleEndian(kIfd0Offset, pBuffer, &at);
    jpgPutWord_LittleEndian(entries, pBuffer, &at);
    // Texts follow the IFD, and offsets count from the TIFF header, not from the segment. With one
    // entry the first text lies at 8 + 2 + 12 + 4 = 26. The loop at the end must write the texts
    // in the order of the entries to match.
    u32 valueOffset = static_cast<u32>(kIfd0Offset + 2 + 12 * entries + 4);
    for (int i = 0; i < 2; ++i) {
        size_t length = TextLength(texts[i]);
        if (length == 0) continue;
        jpgPutWord_LittleEndian(tags[i], pBuffer, &at);
        jpgPutWord_LittleEndian(kTypeAscii, pBuffer, &at);
        jpgPutDWord_LittleEndian(static_cast<u32>(length + 1), pBuffer, &at);
        jpgPutDWord_LittleEndian(valueOffset, pBuffer, &at);
        valueOffset += static_cast<u32>(length + 1);
    }
    jpgPutDWord_LittleEndian(0, pBuffer, &at);
    for (const char *text : texts) {
        size_t length = TextLength(text);
        if (length == 0) continue;
        std::memcpy(pBuffer + at, text, length);
        at += length;
        pBuffer[at++] = 0;
    }
    return JPGMsg_Ok;
}

// With a null pEXIFImageInfo the stream is copied unchanged, its Exif segment included. On failure
// neither the destination nor *pulJFIFSizeDst is written.
JPGMsg KVJPGWriteEXIFImageInfo(const EXIFImageInfo *pEXIFImageInfo, const uchar *pJFIFSrc, u64 ulJFIFSizeSrc,
                               uchar *pJFIFDst, u64 ulJFIFCapacityDst, u64 *pulJFIFSizeDst)
{
    if (pJFIFSrc == nullptr || ulJFIFSizeSrc == 0 || pJFIFDst == nullptr || pulJFIFSizeDst == nullptr)
        return JPGMsg_WrongParameters;
    const size_t size = ulJFIFSizeSrc;
    uchar *copy = nullptr;
    const uchar *src = pJFIFSrc;
    // The output is put together from ranges with memcpy, and an inserted segment moves later
    // bytes back. When source and destination overlap, as in an in-place update, unread source
    // bytes would be overwritten, so a copy is read instead.
    if (pJFIFDst < pJFIFSrc + size && pJFIFSrc < pJFIFDst + ulJFIFCapacityDst) {
        copy = AllocateMemoryInternal(nullptr, size, 0);
        if (copy == nullptr) {
            KVLOG(1, "Error!!MSGOut: %d, Allocate size: %zu\n", JPGMsg_LowMemory, size);
            return JPGMsg_LowMemory;
        }
        std::memcpy(copy, pJFIFSrc, size);
        src = copy;
    }
    JPGMsg result = JPGMsg_Ok;
    const size_t soi = BehindSOI(src, size);
    if (soi == 0) result = JPGMsg_DamagedHeader;

    // The new segment goes behind the first APP0 or APP14 (else behind SOI);
    // the first APP1 is dropped, everything else is kept in its place.
    size_t insertAt = soi, dropFrom = size, dropTo = size;
    if (JPGSucceeded(result)) {
        SegmentWalker walker(src, size, soi);
        Segment s;
        bool placed = false, dropped = false;
        while (walker.Next(&s) && !(placed && dropped)) {
            if (!placed && (s.code == JPG_APP0 || s.code == JPG_APP14)) {
                insertAt = s.end;
                placed = true;
            } else if (!dropped && s.code == JPG_APP1 && pEXIFImageInfo != nullptr) {
                dropFrom = s.marker;
                dropTo = s.end;
                dropped = true;
            }
        }
        // Keeps insertAt <= dropFrom, or copyRange(insertAt, dropFrom) would get a wrapped length.
        // With an APP1 at 2 and an APP0 ending at 100, insertAt goes from 100 back to 2.
        if (dropFrom < insertAt) insertAt = dropFrom;  // an APP1 ahead of APP0 is replaced where it stood
    }
    if (JPGSucceeded(result)) {
        const size_t added = pEXIFImageInfo != nullptr ? App1Size(pEXIFImageInfo) : 0;
        // With no APP1 to drop, dropFrom and dropTo both equal size: nothing is subtracted here
        // and the last copyRange is empty.
        const size_t total = size - (dropTo - dropFrom) + added;
        if (total > ulJFIFCapacityDst) {
            result = JPGMsg_WrongParameters;
        } else {
            size_t at = 0;
            auto copyRange = [&](size_t from, size_t to) {
                std::memcpy(pJFIFDst + at, src + from, to - from);
                at += to - from;
            };
            copyRange(0, insertAt);
            if (pEXIFImageInfo != nullptr) jpgWriteEXIFAPP1(pEXIFImageInfo, pJFIFDst, &at);
            copyRange(insertAt, dropFrom);
            copyRange(dropTo, size);
            *pulJFIFSizeDst = at;
        }
    }
    FreeMemoryInternal(copy);
    if (!JPGSucceeded(result)) KVLOG(1, "Error!!MSGOut: %d\n", result);
    return result;
}

// Only the first APP1 is looked at. Without usable Exif the result is Ok and the caller's texts
// stay untouched, as does a text whose tag is absent, so callers should clear the structure first.
JPGMsg KVJPGReadEXIFImageInfo(EXIFImageInfo *pEXIFImageInfo, const uchar *pJFIF, u64 ulJFIFSize)
{
    if (pEXIFImageInfo == nullptr || pJFIF == nullptr || ulJFIFSize == 0) return JPGMsg_WrongParameters;
    const size_t size = ulJFIFSize;
    const size_t soi = BehindSOI(pJFIF, size);
    if (soi == 0) {
        KVLOG(1, "Error!!MSGOut: %d\n", JPGMsg_DamagedHeader);
        return JPGMsg_DamagedHeader;
    }
    SegmentWalker walker(pJFIF, size, soi);
    Segment s;
    bool found = false;
    while (!found && walker.Next(&s)) found = s.code == JPG_APP1;
    // found is tested first because s is unset when the walk ends without an APP1.
    if (!found || s.end - s.marker - 2 < kMinExifSegment) return JPGMsg_Ok;
    JPGTiffReader tiff;
    if (jpgOpenExif(pJFIF + s.payload, s.end - s.payload, &tiff) != JPGExifKind::Exif) return JPGMsg_Ok;

    u32 count = 0;
    if (!tiff.Word(kIfd0Offset, &count)) return JPGMsg_DamagedHeader;
    for (u32 i = 0; i < count; ++i) {
        JPGIfdEntry entry;
        if (!jpgReadIfdEntry(tiff, kIfd0Offset + 2 + 12 * static_cast<size_t>(i), &entry)) {
            KVLOG(1, "Error!!Damaged Exif entry. MSGOut: %d\n", JPGMsg_DamagedHeader);
            return JPGMsg_DamagedHeader;
        }
        if (entry.wTag != kTagSoftware && entry.wTag != kTagArtist) continue;
        char *field = entry.wTag == kTagSoftware ? pEXIFImageInfo->szSoftware : pEXIFImageInfo->szArtist;
        // Clearing the whole field removes the tail of a longer earlier text, and leaves the field
        // empty if the offset proves damaged.
        std::memset(field, 0, EXIFTextSize);
        // Compared by subtraction, as the sum of two 32-bit values from the stream could wrap.
        // With ulSize 100 and offset 90, a count of 10 passes and 11 fails.
        if (entry.ulValueOffset > tiff.ulSize || entry.ulCount > tiff.ulSize - entry.ulValueOffset) {
            KVLOG(1, "Error!!Damaged Exif text. MSGOut: %d\n", JPGMsg_DamagedHeader);
            return JPGMsg_DamagedHeader;
        }
        std::memcpy(field, tiff.pBase + entry.ulValueOffset, std::min<size_t>(entry.ulCount, EXIFTextSize));
    }
    return JPGMsg_Ok;
}
