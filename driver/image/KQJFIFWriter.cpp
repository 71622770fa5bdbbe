/*
 * Builds one JFIF stream, or a JBIG one for bilevel pages, in a single malloc'd buffer whose first
 * 1024 bytes are held back for a header. KQJFIFWrite passes the first strip to AppendFirstStrip
 * and later ones to AppendLaterStrip; with last set it goes on to FinishWithKeptHeader or
 * FinishWithNewHeader, depending on whether the first strip brought its own header. The finishers
 * write backwards from the 1024-byte mark, and Publish points pJFIFData at the result. The _JFIF
 * record carries the state between calls, so strips must arrive in page order on one record, with
 * KQJFIFFree before that record takes another page.
 */
#include "driver/image/KQJFIFWriter.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "driver/core/KQDrvByteOrder.h"
#include "driver/core/jpeg_tables.h"
#include "kqdriver.h"

namespace {

// JPEG stores width and height in 16-bit fields, so nothing larger can be written to the header.
constexpr int32_t kMaxDimension = 65535;
constexpr int kAllocationTries = 99;
// How far into a strip the header's markers are looked for.
constexpr int32_t kHeaderWalkLimit = 1020;
// How far back from a strip's end its EOI is looked for.
constexpr int32_t kEoiSearch = 258;
// Bounds the fixed arrays in StripWalk; WalkHeader refuses a strip with a 33rd droppable segment.
constexpr int kMaxDroppedSegments = 32;

// The banner of the comment segment: exactly 66 bytes.
constexpr char kBanner[] = "kqdriver JFIF writer: device JPEG strips joined into one page 1.48";
// PutFrontSegments relies on this length: its array has 4 + 66 bytes and its length field 0x44 is
// 66 + 2. A banner of another size needs both changed.
static_assert(sizeof kBanner - 1 == 66);

constexpr uint8_t kSOI = 0xD8, kEOI = 0xD9, kSOS = 0xDA, kDRI = 0xDD, kCOM = 0xFE;
constexpr uint8_t kAPP0 = 0xE0, kAPP1 = 0xE1, kAPP14 = 0xEE;

// The gaps in the ranges matter: 0xC4 is DHT, 0xC8 is reserved and 0xCC is DAC, and none of them
// carries frame dimensions. The differential frame types are not accepted either.
bool IsFrameHeader(uint8_t m) { return (m >= 0xC0 && m <= 0xC3) || (m >= 0xC9 && m <= 0xCB); }

// The four typical DHT segments: luminance DC and AC, chrominance DC and AC.
struct HuffmanStuffTable {
    // Holds a luminance pair of 33 + 183 bytes followed by a chrominance pair of the same size, 2
    // * 216 = 432.
    uint8_t bytes[432];
    HuffmanStuffTable()
    {
        int at = 0;
        auto put = [&](const HuffmanTable &table, uint8_t classAndId) {
            // The segment length counts itself, the class byte, the 16 code counts and the values,
            // but not the two marker bytes. A DC table of 12 values gives 31.
            int length = 2 + 1 + 16 + table.count;
            bytes[at++] = 0xFF;
            bytes[at++] = 0xC4;
            bytes[at++] = static_cast<uint8_t>(length >> 8);
            bytes[at++] = static_cast<uint8_t>(length);
            bytes[at++] = classAndId;
            std::memcpy(bytes + at, table.bits, 16);
            at += 16;
            std::memcpy(bytes + at, table.values, static_cast<size_t>(table.count));
            at += table.count;
        };
        // Luminance comes first so that a gray page can take just the leading half. The high digit
        // of the class byte is 0 for DC and 1 for AC, the low digit is the table number named in
        // SOS.
        put(kLumaDC, 0x00);
        put(kLumaAC, 0x10);
        put(kChromaDC, 0x01);
        put(kChromaAC, 0x11);
    }
};

// Built on first use and then shared; C++ makes the initialisation of a local static thread-safe.
const HuffmanStuffTable &HuffmanStuff()
{
    static const HuffmanStuffTable table;
    return table;
}

// Up to 99 attempts with a pause of at least 10 microseconds after each failure, so a lasting
// shortage costs a millisecond or more before null is returned. The block comes from malloc and
// must go back through free.
uint8_t *AllocateWithRetry(size_t size)
{
    for (int i = 0; i < kAllocationTries; ++i) {
        if (auto *p = static_cast<uint8_t *>(std::malloc(size))) return p;
        usleep(10);
    }
    return nullptr;
}

// What a walk over a strip's header found.
struct StripWalk {
    bool frame = false;
    bool scan = false;
    // Stays 0 if no scan header was met, so scan has to be tested before this is used.
    int32_t scanData = 0;  // first byte after the scan header
    int32_t precision = 0, components = 0, width = 0, height = 0;
    uint8_t sampling0 = 0;
    int32_t sofHeight = 0;  // strip offset of the frame header's height field
    // Zero means no DRI was seen; a real offset is at least 6, after SOI, marker and length.
    int32_t driValue = 0;   // strip offset of the DRI value
    bool adobe = false;
    int dropped = 0;
    // Half-open ranges of strip offsets in ascending order, each covering a whole segment with its
    // marker. Just the first `dropped` entries are set.
    int32_t dropFrom[kMaxDroppedSegments];
    int32_t dropTo[kMaxDroppedSegments];
};

// The end of a strip: just past the EOI found searching back over its last
// bytes, else its size.
int32_t StripEnd(const uint8_t *data, int32_t size)
{
    // Devices may pad after the EOI, so the search runs backwards from the last byte pair. In a
    // strip of 1000 bytes with EOI at 990 and 991 the result is 992. Below two bytes the loop does
    // not run.
    int32_t stop = size > kEoiSearch ? size - kEoiSearch : 0;
    for (int32_t i = size - 2; i >= stop; --i)
        if (data[i] == 0xFF && data[i + 1] == kEOI) return i + 2;
    return size;
}

// Walks marker segments by their lengths from just after SOI until a frame
// and a scan header were seen. False for a malformed header.
bool WalkHeader(const uint8_t *data, int32_t end, bool dropSegments, StripWalk *walk)
{
    int32_t pos = 2;
    // Reaching the limit is not an error: the walk then returns true with frame or scan still
    // false, and callers must test the flags they depend on.
    const int32_t limit = end < 2 + kHeaderWalkLimit ? end : 2 + kHeaderWalkLimit;
    while (pos < limit && !(walk->frame && walk->scan)) {
        if (data[pos] != 0xFF) return false;
        while (pos + 1 < end && data[pos + 1] == 0xFF) ++pos;  // fill bytes
        // Marker and length field must lie inside the strip before they are read; the next check
        // does the same for the whole segment, so the field reads below stay in bounds.
        if (pos + 4 > end) return false;
        uint8_t marker = data[pos + 1];
        int32_t length = ReadBE16(data + pos + 2);
        if (length < 2 || pos + 2 + length > end) return false;
        const uint8_t *segment = data + pos;
        if (IsFrameHeader(marker)) {
            // Eight bytes reach up to the component count. Only after reading the count can the
            // length be checked against three bytes per component, which then covers the sampling
            // byte at segment[11].
            if (length < 8) return false;
            walk->frame = true;
            walk->precision = segment[4];
            walk->height = ReadBE16(segment + 5);
            walk->width = ReadBE16(segment + 7);
            walk->components = segment[9];
            if (length < 8 + 3 * walk->components) return false;
            walk->sampling0 = walk->components > 0 ? segment[11] : 0;
            walk->sofHeight = pos + 5;
        } else if (marker == kDRI) {
            if (length != 4) return false;
            walk->driValue = pos + 4;
        } else if (marker == kSOS) {
            walk->scan = true;
            walk->scanData = pos + 2 + length;
        } else if (dropSegments && (marker == kAPP0 || marker == kAPP1 || marker == kAPP14 || marker == kCOM)) {
            // The first strip's header is kept in the stream, so its application and comment
            // segments are recorded here for removal; PutFrontSegments writes replacements. Later
            // strips lose their whole header and pass dropSegments as false.
            if (walk->dropped == kMaxDroppedSegments) return false;
            if (marker == kAPP14) walk->adobe = true;
            walk->dropFrom[walk->dropped] = pos;
            walk->dropTo[walk->dropped] = pos + 2 + length;
            ++walk->dropped;
        }
        pos += 2 + length;
    }
    return true;
}

// Makes room for `adding` more bytes plus a closing EOI. Returns 1, or -5 when memory runs out or
// the size would not fit the 32-bit capacity; on -5 an existing buffer and its contents are left
// as they were. A successful call may move the buffer, so pointers into it must be fetched again.
long EnsureCapacity(_JFIF *jfif, int64_t adding)
{
    int64_t length = jfif->iJFIFLength;
    int64_t capacity = jfif->iJFIFCapacity;
    if (jfif->pJFIFBuffer == nullptr) {
        int64_t size;
        if (adding < 1) {
            size = adding + 0x600000;
        } else {
            // Guesses how many strips of this size the page will need, from its count of 8x8
            // blocks. A page of 2480 x 3508 has 310 * 439 = 136090 blocks, giving f = 2, so a
            // first strip of 1000000 bytes asks for 4097152 and is raised to the 4 MiB minimum.
            int64_t f = 8;
            if (jfif->iWidth >= 1) {
                int64_t h = (jfif->iHeight >= 32 && jfif->iHeight <= kMaxDimension) ? jfif->iHeight : 4096;
                f = ((h + 7) / 8 * ((jfif->iWidth + 7) / 8)) / 135000 + 1;
            }
            size = adding * f + 0x200000;
            if (size < 0x400000) size = 0x400000;
        }
        if (size < kJFIFHeaderArea + adding + 3) size = kJFIFHeaderArea + adding + 3;
        if (size > INT32_MAX) return -5;
        uint8_t *buffer = AllocateWithRetry(static_cast<size_t>(size));
        if (buffer == nullptr) return -5;
        jfif->pJFIFBuffer = jfif->pJFIFData = buffer;
        jfif->iJFIFCapacity = static_cast<int32_t>(size);
        jfif->iJFIFLength = 0;
        return 1;
    }
    // The strict comparison with + 1 leaves two bytes beyond the strip, which AppendClosed may
    // need for EOI.
    if (adding + length + 1 < capacity) return 1;
    // Grows to 1 MiB past the need, and by no less than 2 MiB, so that small strips do not each
    // cause a copy.
    int64_t grow = adding + length - capacity + 0x100002;
    if (grow < 0x200000) grow = 0x200000;
    if (capacity + grow > INT32_MAX) return -5;
    uint8_t *buffer = AllocateWithRetry(static_cast<size_t>(capacity + grow));
    if (buffer == nullptr) return -5;
    std::memcpy(buffer, jfif->pJFIFBuffer, static_cast<size_t>(length));
    std::free(jfif->pJFIFBuffer);
    jfif->pJFIFBuffer = jfif->pJFIFData = buffer;
    jfif->iJFIFCapacity = static_cast<int32_t>(capacity + grow);
    return 1;
}

// Does no bounds check: EnsureCapacity must have succeeded for the bytes being added.
void AppendRaw(_JFIF *jfif, const uint8_t *data, int32_t size)
{
    std::memcpy(jfif->pJFIFBuffer + jfif->iJFIFLength, data, static_cast<size_t>(size));
    jfif->iJFIFLength += size;
}

bool EndsWithEoi(const uint8_t *data, int64_t length)
{
    return length >= 2 && data[length - 2] == 0xFF && data[length - 1] == kEOI;
}

// Appends the data of a strip and closes the stream with EOI unless the data
// ends with one.
void AppendClosed(_JFIF *jfif, const uint8_t *data, int32_t size)
{
    AppendRaw(jfif, data, size);
    if (!EndsWithEoi(data, size)) {
        const uint8_t eoi[2] = {0xFF, kEOI};
        AppendRaw(jfif, eoi, 2);
    }
    // Strips are counted only while a restart interval is set; the count picks the next restart
    // marker and tells whether a DRI is needed at the end.
    if (jfif->iRestartInterval != 0) ++jfif->iStripCount;
}

// Appends entropy-coded data after an earlier strip so that the stream again
// ends in EOI: the EOI of the previous strip goes, or becomes a restart
// marker between strips.
void AppendStripData(_JFIF *jfif, const uint8_t *data, int32_t size)
{
    uint8_t *buffer = jfif->pJFIFBuffer;
    // The length test keeps the reserved header area from being taken for strip data.
    if (jfif->iJFIFLength > kJFIFHeaderArea && EndsWithEoi(buffer, jfif->iJFIFLength)) {
        // Only the second EOI byte changes, as its 0xFF also starts the restart marker. Before the
        // second strip the count is 1 and gives 0xD0; before the tenth it is 9 and the cycle is
        // back at 0xD0.
        if (jfif->iRestartInterval != 0 && jfif->iStripCount >= 1)
            buffer[jfif->iJFIFLength - 1] = static_cast<uint8_t>(0xD0 + ((jfif->iStripCount - 1) % 8));
        else
            jfif->iJFIFLength -= 2;
    }
    AppendClosed(jfif, data, size);
}

// Opens the stream. A strip starting with SOI and another marker is complete and supplies the
// page's header fields; anything else is appended as bare coded data and the header is made at the
// end. The header walk comes before the allocation, so a malformed strip leaves the record
// untouched.
long AppendFirstStrip(_JFIF *jfif, const uint8_t *data, int32_t size)
{
    const bool complete = size >= 4 && data[0] == 0xFF && data[1] == kSOI && data[2] == 0xFF;
    StripWalk walk;
    int32_t end = size;
    if (complete) {
        end = StripEnd(data, size);
        if (!WalkHeader(data, end, true, &walk)) return -1;
    }
    long ok = EnsureCapacity(jfif, size);
    if (ok != 1) return ok;
    std::memset(jfif->pJFIFBuffer, 0, kJFIFHeaderArea);
    // Output starts at 1024, so recorded positions such as iSOFHeightPos are never 0 and 0 can
    // stand for "none".
    jfif->iJFIFLength = kJFIFHeaderArea;
    // Nothing comes before the first strip: its bytes are never taken for
    // the end of an earlier one.
    if (!complete) {
        AppendClosed(jfif, data, size);
        return 1;
    }

    jfif->blHeaderFromStrip = 1;
    if (walk.frame) {
        jfif->iBitsPerPixel = walk.precision * walk.components;
        if (jfif->iBitsPerPixel == 24) {
            // The high digit is the horizontal and the low digit the vertical factor of the first
            // component. An unlisted value leaves the caller's iSampling in place.
            switch (walk.sampling0) {
            case 0x11: jfif->iSampling = 0; break;
            case 0x21: jfif->iSampling = 1; break;
            case 0x12: jfif->iSampling = 2; break;
            case 0x22: jfif->iSampling = 3; break;
            default: break;
            }
        }
        jfif->iWidth = walk.width;
        jfif->iStripHeight = walk.height;
        // With a restart interval the page is made of several strips, so the height of this one
        // must not replace the page height already in the record.
        if (jfif->iRestartInterval == 0) jfif->iHeight = walk.height;
    }
    if (walk.adobe) jfif->blAdobe = 1;

    // Copy the kept parts of the header (everything but the dropped
    // segments) and move the recorded positions with them.
    int32_t keepFrom = 2;
    // Turns a strip offset into a buffer offset: the strip's SOI goes, and so do dropped segments
    // ending at or before it. With an 18-byte APP0 at 2 and the frame header at 20, the height
    // field moves from 25 to 1024 + 25 - 2 - 18 = 1029. It uses iJFIFLength, so it must be called
    // before the copying below.
    auto outputPos = [&](int32_t stripPos) {
        int32_t removed = 0;
        for (int i = 0; i < walk.dropped; ++i)
            if (walk.dropTo[i] <= stripPos) removed += walk.dropTo[i] - walk.dropFrom[i];
        return jfif->iJFIFLength + stripPos - 2 - removed;
    };
    if (walk.frame) jfif->iSOFHeightPos = outputPos(walk.sofHeight);
    if (walk.driValue != 0) jfif->iDRIValuePos = outputPos(walk.driValue);
    for (int i = 0; i < walk.dropped; ++i) {
        AppendRaw(jfif, data + keepFrom, walk.dropFrom[i] - keepFrom);
        keepFrom = walk.dropTo[i];
    }
    AppendClosed(jfif, data + keepFrom, end - keepFrom);
    return 1;
}

// Strips a complete strip down to its scan data, since one header serves the whole page; bare data
// is appended as it is. A complete strip whose scan header was not found is refused, because the
// start of its data is unknown.
long AppendLaterStrip(_JFIF *jfif, const uint8_t *data, int32_t size)
{
    if (size >= 4 && data[0] == 0xFF && data[1] == kSOI && data[2] == 0xFF) {
        int32_t end = StripEnd(data, size);
        StripWalk walk;
        if (!WalkHeader(data, end, false, &walk) || !walk.scan) return -1;
        if (walk.frame) {
            // Page height so far: after two counted strips of 256 lines, one of 100 gives 612. The
            // height is only ever raised, so a larger value from the caller stands.
            int64_t height = static_cast<int64_t>(jfif->iStripCount) * jfif->iStripHeight + walk.height;
            if (height > jfif->iHeight && height <= INT32_MAX) jfif->iHeight = static_cast<int32_t>(height);
        }
        long ok = EnsureCapacity(jfif, end - walk.scanData);
        if (ok != 1) return ok;
        AppendStripData(jfif, data + walk.scanData, end - walk.scanData);
        return 1;
    }
    long ok = EnsureCapacity(jfif, size);
    if (ok != 1) return ok;
    AppendStripData(jfif, data, size);
    return 1;
}

// Front segments are written backwards so that they end where `at` is.
struct BackWriter {
    uint8_t *buffer;
    int32_t at;
    void Put(const uint8_t *bytes, int32_t n)
    {
        at -= n;
        std::memcpy(buffer + at, bytes, static_cast<size_t>(n));
    }
    void Put(std::initializer_list<uint8_t> bytes) { Put(bytes.begin(), static_cast<int32_t>(bytes.size())); }
};

// Puts the comment, then the application segment, then SOI, so the stream reads SOI, APP, COM.
// This has to be the last thing put.
void PutFrontSegments(const _JFIF *jfif, BackWriter &out)
{
    uint8_t com[4 + 66] = {0xFF, kCOM, 0x00, 0x44};
    std::memcpy(com + 4, kBanner, 66);
    out.Put(com, sizeof com);
    if (jfif->blAdobe) {
        // Adobe's segment replaces the JFIF one; its final byte, transform 0, tells decoders that
        // three components are not YCbCr.
        out.Put({0xFF, kAPP14, 0x00, 0x0E, 'A', 'd', 'o', 'b', 'e', 0, 0, 0, 0, 0, 0, 0});
    } else {
        // The last 1 is the density unit, dots per inch, for the two resolutions filled in next;
        // the remaining two zeros mean no thumbnail.
        uint8_t app0[18] = {0xFF, kAPP0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 0, 1};
        WriteBE16(app0 + 12, static_cast<uint16_t>(jfif->iXResolution));
        WriteBE16(app0 + 14, static_cast<uint16_t>(jfif->iYResolution));
        out.Put(app0, sizeof app0);
    }
    out.Put({0xFF, kSOI});
}

void PutDri(BackWriter &out, int interval)
{
    out.Put({0xFF, kDRI, 0x00, 0x04, static_cast<uint8_t>(interval >> 8), static_cast<uint8_t>(interval)});
}

// Moves the visible start to the first header byte and takes the unused front off the length.
// pJFIFBuffer stays put, as it is the pointer that must be freed.
void Publish(_JFIF *jfif, int32_t start)
{
    jfif->pJFIFData = jfif->pJFIFBuffer + start;
    jfif->iJFIFLength -= start;
}

// Completes a stream whose first strip came with a header: settles the restart interval, patches
// the page height into the kept frame header and puts the front segments before it.
long FinishWithKeptHeader(_JFIF *jfif)
{
    if (jfif->iJFIFLength < kJFIFHeaderArea) return -4;
    uint8_t *buffer = jfif->pJFIFBuffer;
    BackWriter out{buffer, kJFIFHeaderArea};
    long result = 1;
    // The interval is settled before anything is written, so that a refusal
    // leaves the stream as it was.
    if (jfif->iRestartInterval != 0 && jfif->iStripCount >= 2) {
        int interval = 0;
        long got = -1;
        // A DRI of zero switches restarts off, yet restart markers now stand between the strips,
        // so a zero value is treated much like a missing one. A nonzero value from the device is
        // left alone.
        bool keptIsZero = jfif->iDRIValuePos != 0 && ReadBE16(buffer + jfif->iDRIValuePos) == 0;
        if (jfif->iDRIValuePos == 0 || (keptIsZero && jfif->iStripHeight > 0))
            got = KQJFIFGetDRI(jfif->iSampling, jfif->iBitsPerPixel, jfif->iWidth, jfif->iStripHeight, &interval);
        // A negative iRestartInterval has no usable number to fall back on, so failing to compute
        // one ends the call; a positive one serves as the fallback.
        if (got != 1 && jfif->iRestartInterval < 0 && (jfif->iDRIValuePos == 0 || keptIsZero)) return got;
        if (got != 1) interval = jfif->iRestartInterval > 0 ? jfif->iRestartInterval : 0;
        if (jfif->iDRIValuePos == 0)
            PutDri(out, interval);
        else if (keptIsZero && got == 1)
            WriteBE16(buffer + jfif->iDRIValuePos, static_cast<uint16_t>(interval));
    }
    // The kept header holds the height of the first strip alone; without this decoders would stop
    // there.
    if (jfif->iHeight > 0 && jfif->iSOFHeightPos != 0)
        WriteBE16(buffer + jfif->iSOFHeightPos, static_cast<uint16_t>(jfif->iHeight));
    PutFrontSegments(jfif, out);
    Publish(jfif, out.at);
    return result;
}

// JBIG data has no EOI, so the one AppendClosed added is taken off. The 20-byte header gives one
// plane, the page size and 128 lines per stripe, and starts at 1024 - 20 = 1004; no JPEG segments
// are put.
long FinishBilevel(_JFIF *jfif)
{
    if (EndsWithEoi(jfif->pJFIFBuffer, jfif->iJFIFLength)) jfif->iJFIFLength -= 2;
    uint8_t bih[20] = {0, 0, 1, 0};
    WriteBE32(bih + 4, static_cast<uint32_t>(jfif->iWidth));
    WriteBE32(bih + 8, static_cast<uint32_t>(jfif->iHeight));
    WriteBE32(bih + 12, 128);
    bih[16] = 0x10;
    bih[19] = 0x40;
    BackWriter out{jfif->pJFIFBuffer, kJFIFHeaderArea};
    out.Put(bih, sizeof bih);
    Publish(jfif, out.at);
    return 1;
}

// Makes a full baseline header for strips that came as bare data, from the caller's fields.
// Everything that can be refused up front is checked before the first Put. Gray needs the
// luminance table, colour both tables and a sampling from 0 to 3.
long FinishWithNewHeader(_JFIF *jfif)
{
    const int bpp = jfif->iBitsPerPixel;
    if (bpp == 1) return FinishBilevel(jfif);
    if (bpp != 8 && bpp != 24) return -1;
    if (jfif->pLumaQuant == nullptr || (bpp == 24 && jfif->pChromaQuant == nullptr)) return -1;
    static const uint8_t kSampling[4] = {0x11, 0x21, 0x12, 0x22};
    if (bpp == 24 && (jfif->iSampling < 0 || jfif->iSampling > 3)) return -1;

    // Put from back to front: SOS, DRI, DHT, SOF, DQT, then the front segments. SOS must be first
    // here, as the coded data follows it directly.
    BackWriter out{jfif->pJFIFBuffer, kJFIFHeaderArea};
    if (bpp == 24)
        out.Put({0xFF, kSOS, 0x00, 0x0C, 0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3F, 0x00});
    else
        out.Put({0xFF, kSOS, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00});
    if (jfif->iRestartInterval != 0) {
        int interval = jfif->iRestartInterval;
        if (jfif->iStripHeight > 0) {
            // The computed count wins over the caller's number, which is used when the computation
            // fails, unless it is negative. KQJFIFGetDRI may have overwritten interval with 0,
            // hence the reassignment.
            long got = KQJFIFGetDRI(jfif->iSampling, bpp, jfif->iWidth, jfif->iStripHeight, &interval);
            if (got != 1) {
                if (jfif->iRestartInterval < 0) return got;
                interval = jfif->iRestartInterval;
            }
        }
        PutDri(out, interval);
    }
    // Gray takes the luminance DC and AC segments, 33 + 183 = 216 bytes.
    out.Put(HuffmanStuff().bytes, bpp == 24 ? 432 : 216);
    uint8_t sof[19] = {0xFF, 0xC0, 0x00, static_cast<uint8_t>(bpp == 24 ? 0x11 : 0x0B), 0x08};
    WriteBE16(sof + 5, static_cast<uint16_t>(jfif->iHeight));
    WriteBE16(sof + 7, static_cast<uint16_t>(jfif->iWidth));
    if (bpp == 24) {
        // Three entries of id, sampling and quantisation table after the count. Only the first
        // component takes the page's sampling; the other two are 1x1 and share table 1.
        const uint8_t components[10] = {0x03, 0x01, kSampling[jfif->iSampling], 0x00, 0x02, 0x11, 0x01, 0x03,
                                        0x11, 0x01};
        std::memcpy(sof + 9, components, sizeof components);
        out.Put(sof, 19);
    } else {
        const uint8_t component[4] = {0x01, 0x01, 0x11, 0x00};
        std::memcpy(sof + 9, component, sizeof component);
        out.Put(sof, 13);
    }
    auto putDqt = [&](const uint8_t *table, uint8_t id) {
        uint8_t dqt[69] = {0xFF, 0xDB, 0x00, 0x43, id};
        // DQT stores its values in zigzag order, so tables in natural order are permuted here;
        // blZigzagTables says the caller has done so already.
        for (int i = 0; i < 64; ++i) dqt[5 + i] = jfif->blZigzagTables ? table[i] : table[kZigzagToNatural[i]];
        out.Put(dqt, sizeof dqt);
    };
    if (bpp == 24) putDqt(jfif->pChromaQuant, 1);
    putDqt(jfif->pLumaQuant, 0);
    PutFrontSegments(jfif, out);
    Publish(jfif, out.at);
    return 1;
}

// Scales a quantisation table by g, rounding up when g > 1.
void ScaleTable(const uint8_t *from, uint8_t *to, float f)
{
    // Entries are divided by g, so a larger f means finer quantisation; f below 1 acts as 1. With
    // f = 3, r is 2 and 16 becomes 18 / 3 = 6, the ceiling of 16 / 3. Results are held between 4
    // and 255.
    float g = f > 255.0f ? 255.0f : (f < 1.0f ? 1.0f : f);
    int r = f > 1.0f ? static_cast<int>(g) - 1 : 0;
    if (r < 0) r = 0;
    for (int i = 0; i < 64; ++i) {
        int v = static_cast<int>(static_cast<float>(r + from[i]) / g);
        to[i] = static_cast<uint8_t>(v < 4 ? 4 : (v > 255 ? 255 : v));
    }
}

}  // namespace

void PutWordBuffer(uint16_t value, uint8_t *destination) { WriteBE16(destination, value); }

// One call per strip. A final call may bring a strip, which is appended first, or none. Finishing
// with nothing ever appended gives -4, while an empty call that is not the last is accepted and
// does nothing.
long KQJFIFWrite(_JFIF *jfif, const uint8_t *data, int32_t size, int last)
{
    if (last < 0 || jfif == nullptr || size < 0 || (size > 0 && data == nullptr)) return -1;
    const bool haveStrip = data != nullptr && size > 0;
    if (jfif->iJFIFLength == 0 && !haveStrip) return last ? -4 : 1;
    if (last) {
        // Checked before the strip is appended, so a call refused here leaves the stream
        // unchanged.
        if (jfif->iWidth > kMaxDimension || jfif->iHeight > kMaxDimension || jfif->iHeight < 0) return -1;
        // The DRI value has 16 bits, so 65535 is the largest interval; the 64-bit sum cannot
        // overflow.
        if (static_cast<int64_t>(jfif->iRestartInterval) + 1 > 65536) return -8;
    }
    if (haveStrip) {
        long ok = jfif->iJFIFLength == 0 ? AppendFirstStrip(jfif, data, size) : AppendLaterStrip(jfif, data, size);
        if (ok != 1) return ok;
    }
    if (!last) {
        // Until the last call the published data starts with the zeroed 1024-byte area, not with
        // SOI.
        jfif->pJFIFData = jfif->pJFIFBuffer;
        return 1;
    }
    if (jfif->pJFIFBuffer == nullptr || jfif->iJFIFLength < kJFIFHeaderArea) return -4;
    return jfif->blHeaderFromStrip ? FinishWithKeptHeader(jfif) : FinishWithNewHeader(jfif);
}

void KQJFIFFree(_JFIF *jfif)
{
    if (jfif == nullptr) return;
    // Frees pJFIFBuffer and not pJFIFData, which points inside the block once published. Clearing
    // the record readies it for a new page but also forgets the caller's settings and its
    // quantisation table pointers, which are not freed.
    std::free(jfif->pJFIFBuffer);
    std::memset(jfif, 0, sizeof *jfif);
}

// Larger pages get coarser tables: f falls as the number of 8x8 blocks rises, with pages below
// 40000 blocks counted as 40000. At quality 6 a page of 2480 x 3508 with type 1 gives 1215000 /
// 136090, about 8.93. The kind matters for type 3 alone.
long KQJFIFGetQuantTb(int quality, int type, int kind, int width, int height, uint8_t *luma, uint8_t *chroma)
{
    if (luma == nullptr || chroma == nullptr || (type != 1 && type != 3)) return -1;
    float e = 1215000.0f;
    if (type == 3) {
        switch (kind) {
        case 0: e = 1215000.0f; break;
        case 1:
        case 2: e = 1944000.1f; break;
        case 3: e = 3645000.0f; break;
        default: return -1;
        }
    }
    int64_t blocks = ((int64_t{height} + 7) / 8) * ((int64_t{width} + 7) / 8);
    if (blocks < 40000) blocks = 40000;
    float f = e / static_cast<float>(blocks) * static_cast<float>(quality > 1 ? quality : 1) / 6.0f;
    static const uint8_t kLumaCap[64] = {
        48,  50,  54,  60,  68, 76,  84,  96,  50,  54,  60,  68,  76, 84,  96,  104, 54,  60,  68,  76,  84,  104,
        104, 104, 60,  68,  76, 84,  104, 112, 112, 112, 68,  76,  84, 104, 120, 120, 120, 120, 76,  84,  104, 120,
        120, 120, 128, 128, 84, 104, 104, 112, 120, 128, 128, 128, 96, 104, 104, 112, 120, 128, 128, 128,
    };
    ScaleTable(kAnnexKLumaQuant, luma, f);
    // Upper limits apply to luminance only and take effect when f is too small to bring the
    // entries down.
    for (int i = 0; i < 64; ++i)
        if (luma[i] > kLumaCap[i]) luma[i] = kLumaCap[i];
    ScaleTable(kAnnexKChromaQuant, chroma, f);
    if (luma[0] < 4) luma[0] = 4;
    return 1;
}

// Counts the MCUs of one strip: 2550 x 256 at 2x2 gives 160 * 16 = 2560. The strip height must be
// a multiple of the MCU height, or padding lines would end up inside the page. Most failures set
// interval to 0, but -8, for a count beyond 16 bits, leaves it as it was.
long KQJFIFGetDRI(int sampling, int bitsPerPixel, int width, int stripHeight, int *interval)
{
    auto give = [&](int value) {
        if (interval != nullptr) *interval = value;
    };
    if (bitsPerPixel == 1) {
        give(0);
        return -3;
    }
    if ((bitsPerPixel != 8 && bitsPerPixel != 24) || width <= 0 || stripHeight <= 0) {
        give(0);
        return -1;
    }
    if (interval == nullptr) return -1;
    const int64_t w = width, h = stripHeight;
    int64_t mcus;
    // Gray has one component, so its MCU is a single 8x8 block whatever the sampling says.
    int s = bitsPerPixel == 8 ? 0 : sampling;
    switch (s) {
    case 0:
        if (h % 8 != 0) return give(0), -1;
        mcus = ((h + 7) / 8) * ((w + 7) / 8);
        break;
    case 1:
        if (h % 8 != 0) return give(0), -1;
        mcus = ((w + 15) / 16) * ((h + 7) / 8);
        break;
    case 2:
        if (h % 16 != 0) return give(0), -1;
        mcus = ((h + 15) / 16) * ((w + 7) / 8);
        break;
    case 3:
        if (h % 16 != 0) return give(0), -1;
        mcus = ((w + 15) / 16) * ((h + 15) / 16);
        break;
    default: return give(0), -1;
    }
    if (mcus >= 65536) return -8;
    *interval = static_cast<int>(mcus);
    return 1;
}

// Maps quality 0 to 100 onto 61 steps of a rising curve and scales both tables by the result. Note
// that kind comes before type here, the reverse of KQJFIFGetQuantTb.
long KQJFIFGetQuantTbQuality(int quality, int kind, int type, uint8_t *luma, uint8_t *chroma)
{
    if (quality < 0 || quality > 100 || luma == nullptr || chroma == nullptr) return -1;
    double e = type != 3 ? 0.6 : (kind == 0 ? 0.25 : (kind == 3 ? 0.8 : 0.43));
    const int steps = quality * 60 / 100;  // whole steps of the curve
    double q = steps;
    // The pieces meet at 12, 22 and 30. Quality 50 with type 1 gives step 30, s = 20 * 0.4 + 12 =
    // 20 and a divisor of 0.6 * 20 = 12, which turns an entry of 99 into 9.
    double s;
    if (q < 11)
        s = std::floor((q + 40) * 0.22 * 100) / 100 + 1;
    else if (q < 36)
        s = std::floor((q - 10) * 0.4 * 100) / 100 + 12;
    else if (q < 51)
        s = std::floor((q - 35) * 0.53333336 * 100) / 100 + 22;
    else
        s = static_cast<int>((q - 50) * 0.7) + 30;
    float g = static_cast<float>(e * s);
    ScaleTable(kAnnexKLumaQuant, luma, g);
    ScaleTable(kAnnexKChromaQuant, chroma, g);
    return 1;
}

// Levels 0 to 15 become steps 0 to 78. Unlike ScaleTable, this lets the divisor fall below 1, so
// low levels enlarge the entries, and the smallest result is 1 instead of 4.
long KQJFIFGetQuantTbKV(int level, uint8_t *luma, uint8_t *chroma)
{
    if (level < 0 || level > 15 || luma == nullptr || chroma == nullptr) return -1;
    const int steps = level * 78 / 15;  // whole steps of the curve
    double u = steps;
    double s;
    if (u + 21 < 51)
        s = (0.021 * (u + 21)) * (0.021 * (u + 21));
    else if (u + 21 < 76)
        s = (u - 29) * 0.045 / 25 * 32 + 1;
    else if (u + 21 < 91)
        s = (u - 54) * 1.5 / 15 * 20 + 1.44;
    else
        s = (u - 69) * 6 / 10 * 12 + 31.44;
    // Rounds the division up when s is above 1. At level 0, s is about 0.194, so r is 0 and 16
    // becomes 82, then 74 after the 0.9 below.
    int r = s > 1 ? static_cast<int>(s) - 1 : 0;
    auto scale = [&](const uint8_t *from, uint8_t *to) {
        for (int i = 0; i < 64; ++i) {
            double v = static_cast<int>((r + from[i]) / s);
            // The first 16 entries are reduced a little more, which quantises them more finely
            // than the rest.
            if (i < 7)
                v = static_cast<double>(std::lround(v * 0.9));
            else if (i < 16)
                v = static_cast<double>(std::lround(v * 0.95));
            to[i] = static_cast<uint8_t>(v < 1 ? 1 : (v > 255 ? 255 : v));
        }
    };
    scale(kAnnexKLumaQuant, luma);
    scale(kAnnexKChromaQuant, chroma);
    return 1;
}

// Needs room for six characters and clears the whole buffer first. The text is null-terminated
// only if length is at least 7; callers with exactly six bytes must use the returned count.
int KQJFIFGetVersion(int length, char *buffer)
{
    if (buffer == nullptr || length < 6) return 0;
    std::memset(buffer, 0, static_cast<size_t>(length));
    std::memcpy(buffer, "1.48.0", 6);
    return 6;
}

// Any value not listed, the success result 1 included, maps to 0.
long AnalyzeKQJFIFWriterErr(long result)
{
    switch (result) {
    case -8: return KQ_ERR_PARAMETER;
    case -7: return KQ_ERR_UNKNOWN;
    case -6: return KQ_ERR_NO_MEMORY;
    case -5: return KQ_ERR_NO_MEMORY;
    case -4: return KQ_ERR_UNKNOWN;
    case -3: return KQ_ERR_PARAMETER;
    case -2: return KQ_ERR_UNKNOWN;
    case -1: return KQ_ERR_PARAMETER;
    default: return 0;
    }
}
