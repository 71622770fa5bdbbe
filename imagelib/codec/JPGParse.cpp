// Marker parser of the own decoder. Every segment is walked by its length,
// which is checked against the stream before a byte of it is read.
#include <algorithm>

#include "imagelib/base/KVDebugLog.h"
#include "imagelib/base/KVMemory.h"
#include "imagelib/codec/JPGDecoder.h"
#include "imagelib/codec/JPGExifTiff.h"

namespace {

constexpr u32 kExifXResolution = 282;
// The parse's lines carry the parser's name, whichever helper wrote them.
constexpr const char *kParser = "jpgReadJFIFInfo";
constexpr u32 kExifYResolution = 283;

// State of one parse over a borrowed byte range. Run walks the segments and hands each payload,
// without its length field, to a handler that fills the record. Scan passes on to EntropyData,
// which appends a node per restart interval. Finish then checks what only the whole stream can
// settle and builds the decoding tables. A failure leaves the record partly filled, with its
// tables and nodes still attached to it.
struct Parser {
    JPGImageRecord *rec;
    const uchar *data;
    size_t size;
    // Set only for an info-only parse. It skips the table segments and accepts frames the decoder
    // itself cannot decode.
    bool lenient;
    bool headerWarning = false;  // a non-Exif APP1 or a bad Exif block
    bool sawScan = false;
    bool sawEOI = false;
    JPGEcsNode *lastNode = nullptr;
    size_t nodeCount = 0;

    JPGMsg Run();
    JPGMsg Frame(const uchar *p, size_t n, int code);
    JPGMsg Huffman(const uchar *p, size_t n);
    JPGMsg Quant(const uchar *p, size_t n);
    void App0(const uchar *p, size_t n);
    void App1(const uchar *p, size_t n);
    void App14(const uchar *p, size_t n);
    JPGMsg Scan(const uchar *p, size_t n, size_t *pPos);
    JPGMsg EntropyData(size_t *pPos);
    JPGMsg AppendInterval(size_t from, size_t to);
    JPGMsg Finish(int nDoReadInfoOnly);
};

JPGMsg DamagedHeader()
{
    KVLOG_IN(1, kParser, "Error!!Damaged Jpeg header data. MSGOut: %d\n", JPGMsg_DamagedHeader);
    return JPGMsg_DamagedHeader;
}

JPGMsg NotBaseline()
{
    KVLOG_IN(1, kParser, "Error!! Tessaro JPEG only supports baseline Jpeg.\n");
    return JPGMsg_NotSupported;
}

// Markers that stand alone: SOI, EOI, RST0 to RST7, TEM and the reserved
// codes below SOF0. Every other marker is followed by a length.
bool HasLength(int code) { return code >= 0xC0 && code != JPG_SOI && code != JPG_EOI && (code < 0xD0 || code > 0xD7); }

u32 Be16(const uchar *p) { return static_cast<u32>((p[0] << 8) | p[1]); }

// Returns the table in the slot, creating it on first use, so a stream that defines an id again
// reuses the allocation. The id must already be checked against the four slots.
template <typename T>
T *TableFor(T **slots, int id)
{
    if (slots[id] == nullptr) slots[id] = KVNewZeroed<T>();
    return slots[id];
}

JPGMsg Parser::Frame(const uchar *p, size_t n, int code)
{
    // Codes up to 0xC3 go on, so that a lenient parse can still collect their size and components;
    // the baseline test comes at the end of the method.
    if (code != JPG_SOF0 && code > 0xC3) return JPGMsg_NotSupported;
    if (n < 6) return DamagedHeader();
    if (p[0] != 8) return JPGMsg_NotSupported;
    int components = p[5];
    if (components != 1 && components != 3) return JPGMsg_NotSupported;
    // The component count sits in the payload itself, hence the second length check: three
    // components need 15 bytes.
    if (n < 6 + 3 * static_cast<size_t>(components)) return DamagedHeader();
    rec->nPrecision = p[0];
    // A height of 0 is let through here because a DNL segment may supply it later; Finish rejects
    // it if none did.
    rec->nHeight = static_cast<int32_t>(Be16(p + 1));
    rec->nWidth = static_cast<int32_t>(Be16(p + 3));
    rec->nComponents = components;
    for (int c = 0; c < components; ++c) {
        const uchar *q = p + 6 + 3 * c;
        // The horizontal factor is the high half of the byte: 0x21 means 2 across and 1 down.
        int h = q[1] >> 4, v = q[1] & 0x0F;
        if (h < 1 || h > 2 || v < 1 || v > 2) return JPGMsg_NotSupported;
        // The value later indexes the four slots of pQuant.
        if (q[2] > 3) return DamagedHeader();
        rec->byH[c] = static_cast<u8>(h);
        rec->byV[c] = static_cast<u8>(v);
        rec->byQuantIdx[c] = q[2];
    }
    // A lone component is coded in a non-interleaved scan: one block per
    // MCU in raster order, whatever sampling factors the frame names.
    if (components == 1) rec->byH[0] = rec->byV[0] = 1;
    rec->nSOFMarker = code;
    if (code != JPG_SOF0 && !lenient) return NotBaseline();
    return JPGMsg_Ok;
}

JPGMsg Parser::Huffman(const uchar *p, size_t n)
{
    size_t at = 0;
    // One segment may hold several tables, each taking 17 bytes plus its symbols.
    while (at < n) {
        int tableClass = p[at] >> 4, id = p[at] & 0x0F;
        // Asks for the 16 counts and at least one symbol behind the class byte. This also keeps
        // the subtraction n - at - 17 below from wrapping.
        if (id > 3 || n - at - 1 < 17) return DamagedHeader();
        const uchar *counts = p + at + 1;
        size_t total = 0;
        for (int i = 0; i < 16; ++i) total += counts[i];
        // Sixteen byte counts can add up to 4080, so the sum is bounded before it serves as a copy
        // length.
        if (total > 256 || n - at - 17 < total) return DamagedHeader();
        // A DC difference has at most 15 bits; longer categories cannot be read.
        if (tableClass == 0) {
            for (size_t i = 0; i < total; ++i)
                if (counts[16 + i] > 15) return DamagedHeader();
        }
        JPGHuffTable *table = TableFor(tableClass == 0 ? rec->pDCHuff : rec->pACHuff, id);
        if (table == nullptr) return JPGMsg_LowMemory;
        *table = JPGHuffTable{};
        std::memcpy(table->byBits, counts, 16);
        std::memcpy(table->byHuffVal, counts + 16, total);
        table->nCodeCount = static_cast<int>(total);
        at += 17 + total;
    }
    return JPGMsg_Ok;
}

JPGMsg Parser::Quant(const uchar *p, size_t n)
{
    // Each table is one id byte and 64 steps, so two tables make a payload of 130.
    if (n % 65 != 0) return DamagedHeader();
    for (size_t at = 0; at < n; at += 65) {
        // A non-zero high half announces steps wider than a byte, which byQuant does not take.
        if (p[at] >= 16) return JPGMsg_NotSupported;
        int id = p[at] & 0x0F;
        if (id > 3) return DamagedHeader();
        JPGQuantTable *table = TableFor(rec->pQuant, id);
        if (table == nullptr) return JPGMsg_LowMemory;
        for (int k = 0; k < 64; ++k) table->byQuant[pZz2Org[k]] = p[at + 1 + k];
    }
    return JPGMsg_Ok;
}

// Exif values are unsigned 32-bit, so 4294967295 would turn negative in the record; it becomes
// 2147483647 instead.
int32_t ClampResolution(u64 value) { return static_cast<int32_t>(std::min<u64>(value, 0x7FFFFFFF)); }

void Parser::App0(const uchar *p, size_t n)
{
    // APP0 and APP14 both set this flag, so the later segment in the stream decides.
    rec->nNoTransform = 0;
    if (n < 12) return;
    int units = p[7];
    u32 x = Be16(p + 8), y = Be16(p + 10);
    if (units == 0 || units == 1) {
        rec->nResolutionX = static_cast<int32_t>(x);
        rec->nResolutionY = static_cast<int32_t>(y);
    } else if (units == 2) {
        // Dots per centimetre become dots per inch, rounded to nearest: 118 gives 299.72 and is
        // stored as 300.
        rec->nResolutionX = static_cast<int32_t>(x * 2.54 + 0.5);
        rec->nResolutionY = static_cast<int32_t>(y * 2.54 + 0.5);
    }
}

// Takes the two resolutions from the first Exif directory. Trouble here never stops the parse: it
// sets headerWarning, which Finish reports only to an info-only caller. Resolutions found replace
// those of an earlier APP0.
void Parser::App1(const uchar *p, size_t n)
{
    JPGTiffReader tiff;
    JPGExifKind kind = jpgOpenExif(p, n, &tiff);
    if (kind != JPGExifKind::Exif) {
        KVLOG_IN(1, kParser, "Error!!Damaged Jpeg data. MSGOut: %d\n", JPGMsg_DamagedHeader);
        headerWarning = true;
        return;
    }
    u32 ifd = 0, count = 0;
    // The directory's offset stands at byte 4 of the TIFF header, and the directory starts with
    // its entry count.
    if (!tiff.DWord(4, &ifd) || !tiff.Word(ifd, &count)) {
        headerWarning = true;
        return;
    }
    for (u32 i = 0; i < count; ++i) {
        JPGIfdEntry entry;
        // Entries are 12 bytes each behind the 2-byte count: with the directory at 8, entry 1 is
        // at 22.
        if (!jpgReadIfdEntry(tiff, static_cast<size_t>(ifd) + 2 + 12 * static_cast<size_t>(i), &entry)) {
            headerWarning = true;
            return;
        }
        if (entry.wTag != kExifXResolution && entry.wTag != kExifYResolution) continue;
        // A resolution is a fraction of two 32-bit numbers stored at the entry's offset. An
        // unreadable one is skipped, and the other tag can still be found.
        u32 numerator = 0, denominator = 0;
        if (!tiff.DWord(entry.ulValueOffset, &numerator) ||
            !tiff.DWord(static_cast<size_t>(entry.ulValueOffset) + 4, &denominator)) {
            headerWarning = true;
            continue;
        }
        // Whole-number division: 720000 / 10000 gives 72. A zero denominator leaves the numerator
        // as the value.
        int32_t value = ClampResolution(denominator != 0 ? numerator / denominator : numerator);
        (entry.wTag == kExifXResolution ? rec->nResolutionX : rec->nResolutionY) = value;
    }
}

void Parser::App14(const uchar *p, size_t n)
{
    if (n < 12) return;
    // Bytes 10 and 11 must both be zero for the components to count as untransformed, as they are
    // in the block WriteHeader emits.
    rec->nNoTransform = Be16(p + 10) == 0 ? 1 : 0;
}

JPGMsg Parser::Scan(const uchar *p, size_t n, size_t *pPos)
{
    // The frame must come before the scan, since its marker and component count are tested here.
    if (rec->nSOFMarker != JPG_SOF0) {
        if (!lenient) return NotBaseline();
        // The header is all a facts-only parse needs: on from 8 bytes
        // before the end, but never back to this scan or before it.
        *pPos = std::max(*pPos, size >= 8 ? size - 8 : size);
        sawScan = true;
        return JPGMsg_Ok;
    }
    if (n < 1) return DamagedHeader();
    int components = p[0];
    // Only one scan holding all of the frame's components is accepted.
    if (components != rec->nComponents) return JPGMsg_NotSupported;
    // 4 is the count byte and the three spectral bytes; three components need 10 bytes in all.
    if (n < 4 + 2 * static_cast<size_t>(components)) return DamagedHeader();
    for (int c = 0; c < components; ++c) {
        int dc = p[2 + 2 * c] >> 4, ac = p[2 + 2 * c] & 0x0F;
        if (dc > 3 || ac > 3) return DamagedHeader();
        rec->byDCIdx[c] = static_cast<u8>(dc);
        rec->byACIdx[c] = static_cast<u8>(ac);
    }
    const uchar *spectral = p + 1 + 2 * components;
    // Full range 0 to 63 without successive approximation is the only form a baseline scan has.
    if (spectral[0] != 0 || spectral[1] != 63 || spectral[2] != 0) return JPGMsg_NotSupported;
    // Set before the data is cut, so that Run accepts a stream that ends without EOI.
    sawScan = true;
    return EntropyData(pPos);
}

// One node per restart interval, holding the bytes from..to with every
// stuffed 0x00 removed; the buffer is exactly the data and its room.
JPGMsg Parser::AppendInterval(size_t from, size_t to)
{
    JPGEcsNode *node = KVNewZeroed<JPGEcsNode>();
    if (node == nullptr) return JPGMsg_LowMemory;
    // Removing stuffing only shrinks the data, so the raw length plus the room is enough.
    node->pData = AllocateMemoryInternal(nullptr, to - from + JPGEcsRoom, 0);
    if (node->pData == nullptr) {
        // The node is not linked yet, so the record could not free it.
        FreeMemoryInternal(node);
        KVLOG_IN(1, kParser, "Error!!MSGOut: %d, Allocate ECS\n", JPGMsg_LowMemory);
        return JPGMsg_LowMemory;
    }
    size_t out = 0;
    for (size_t i = from; i < to;) {
        const void *hit = std::memchr(data + i, 0xFF, to - i);
        size_t stop = hit != nullptr ? static_cast<size_t>(static_cast<const uchar *>(hit) - data) + 1 : to;
        std::memcpy(node->pData + out, data + i, stop - i);
        out += stop - i;
        i = stop;
        // The byte behind a 0xFF is looked at only inside the interval. FF 00 12 is stored as FF
        // 12, with a length of 2.
        if (hit != nullptr && i < to && data[i] == 0x00) ++i;
    }
    // Clears the room together with the bytes that unstuffing saved, so everything behind the data
    // reads as zero.
    std::memset(node->pData + out, 0, JPGEcsRoom + (to - from - out));
    node->ulLength = out;
    (lastNode != nullptr ? lastNode->pNext : rec->pEcsHead) = node;
    lastNode = node;
    ++nodeCount;
    return JPGMsg_Ok;
}

// Cuts the entropy-coded data behind SOS at its restart markers; stops at
// EOI, DNL or the end of the data, leaving the cursor behind EOI or on DNL.
JPGMsg Parser::EntropyData(size_t *pPos)
{
    size_t start = *pPos;
    bool loggedDamage = false;
    size_t i = start;
    while (true) {
        const void *hit = i < size ? std::memchr(data + i, 0xFF, size - i) : nullptr;
        // A 0xFF as the very last byte has no code behind it and counts as the end of the data.
        if (hit == nullptr || static_cast<const uchar *>(hit) + 1 >= data + size) {
            // The data ends before EOI: what there is stays, as damaged data.
            if (!loggedDamage) KVLOG_IN(1, kParser, "Error!!Damaged Jpeg data\n");
            JPGMsg result = AppendInterval(start, size);
            *pPos = size;
            return result;
        }
        i = static_cast<size_t>(static_cast<const uchar *>(hit) - data);
        int next = data[i + 1];
        if (next == 0x00) {
            i += 2;
        } else if (next == 0xFF) {
            // Moves one byte only, because the second 0xFF may itself start a marker, as in FF FF
            // D9.
            i += 1;
        } else if ((next >= JPG_RST0 && next <= JPG_RST0 + 7) || next == JPG_EOI || next == JPG_DNL) {
            // The interval ends in front of the marker. Adjacent markers produce an empty node, so
            // node positions keep matching interval numbers.
            JPGMsg result = AppendInterval(start, i);
            if (!JPGSucceeded(result)) return result;
            start = i + 2;
            if (next == JPG_EOI || next == JPG_DNL) {
                // EOI ends the loop in Run. On DNL the cursor stays at the marker, so that Run
                // reads its segment and takes the height from it.
                sawEOI = next == JPG_EOI;
                *pPos = sawEOI ? i + 2 : i;
                return JPGMsg_Ok;
            }
            i += 2;
        } else {
            if (!loggedDamage) KVLOG_IN(1, kParser, "Error!!Damaged Jpeg data\n");
            loggedDamage = true;
            i += 2;  // kept as data
        }
    }
}

JPGMsg Parser::Run()
{
    size_t pos = 0;
    while (!sawEOI) {
        int code = jpgReadJpegTag(data, &pos, size);
        if (code == -1) {
            if (sawScan) break;  // a stream that ends without EOI keeps what it has
            return DamagedHeader();
        }
        if (code == JPG_EOI) {
            sawEOI = true;
            break;
        }
        if (!HasLength(code)) continue;
        if (pos + 2 > size) return DamagedHeader();
        size_t length = Be16(data + pos);
        // The length includes its own two bytes, so less than 2 is invalid. Comparing with size -
        // pos avoids an addition that could pass the end.
        if (length < 2 || length > size - pos) return DamagedHeader();
        const uchar *p = data + pos + 2;
        size_t n = length - 2;
        // Set ahead of the switch because Scan moves it on, past the entropy-coded data.
        size_t next = pos + length;
        JPGMsg result = JPGMsg_Ok;
        switch (code) {
        case 0xC0:
        case 0xC1:
        case 0xC2:
        case 0xC3:
        case 0xC5:
        case 0xC6:
        case 0xC7:
        case 0xC9:
        case 0xCA:
        case 0xCB:
        case 0xCD:
        case 0xCE:
        case 0xCF: result = Frame(p, n, code); break;
        case JPG_DHT:
            // Facts about the image need no tables, so damage inside them does not fail a lenient
            // parse.
            if (!lenient) result = Huffman(p, n);
            break;
        case JPG_DQT:
            if (!lenient) result = Quant(p, n);
            break;
        case JPG_DRI:
            if (n >= 2) rec->lStripMCUCount = static_cast<int32_t>(Be16(p));
            break;
        case JPG_DNL:
            if (n >= 2) rec->nHeight = static_cast<int32_t>(Be16(p));
            break;
        case JPG_APP0: App0(p, n); break;
        case JPG_APP1: App1(p, n); break;
        case JPG_APP14: App14(p, n); break;
        case JPG_SOS: result = Scan(p, n, &next); break;
        default: break;  // other segments are skipped by their length
        }
        if (!JPGSucceeded(result)) return result;
        pos = next;
    }
    return JPGMsg_Ok;
}

// Runs after the last segment because a DNL can change the height and tables may follow the frame
// that names them. The size check comes first, as the MCU geometry depends on the frame's values.
JPGMsg Parser::Finish(int nDoReadInfoOnly)
{
    rec->lStripCount = static_cast<int32_t>(std::min<size_t>(nodeCount, 0x7FFFFFFF));
    rec->nNextStrip = 0;
    if (rec->nComponents <= 0 || rec->nPrecision < 8 || rec->nWidth <= 0 || rec->nHeight <= 0) return DamagedHeader();
    jpgSetMCUGeometry(rec);
    bool anyData = false;
    // Nodes that are all empty count as no data.
    for (const JPGEcsNode *n = rec->pEcsHead; n != nullptr && !anyData; n = n->pNext) anyData = n->ulLength > 0;
    if (!(lenient && nDoReadInfoOnly) && !anyData) {
        KVLOG_IN(1, kParser, "Error!!Damaged Jpeg header data. No ECS data. MSGOut: %d\n", JPGMsg_DamagedHeader);
        return JPGMsg_DamagedHeader;
    }
    // The record's facts are complete at this point even when the result is DamagedHeader because
    // of a warning.
    if (nDoReadInfoOnly) return headerWarning ? JPGMsg_DamagedHeader : JPGMsg_Ok;

    // Each component must find the tables it names, so decoding can follow these indices without
    // testing for null.
    for (int c = 0; c < rec->nComponents; ++c) {
        if (rec->byQuantIdx[c] > 3 || rec->pQuant[rec->byQuantIdx[c]] == nullptr || rec->byDCIdx[c] > 3 ||
            rec->pDCHuff[rec->byDCIdx[c]] == nullptr || rec->byACIdx[c] > 3 || rec->pACHuff[rec->byACIdx[c]] == nullptr)
            return DamagedHeader();
    }
    // Every table present is built, including ones no component names, so a bad unused Huffman
    // table fails the parse as well.
    for (int id = 0; id < 4; ++id) {
        if (rec->pQuant[id] != nullptr) jpgBuildQuantTb(0, rec->pQuant[id], 12);
        if (rec->pDCHuff[id] != nullptr && !JPGSucceeded(jpgBuildHuffTb(rec->pDCHuff[id]))) return DamagedHeader();
        if (rec->pACHuff[id] != nullptr && !JPGSucceeded(jpgBuildHuffTb(rec->pACHuff[id]))) return DamagedHeader();
    }
    // NOLINTNEXTLINE(bugprone-sizeof-expression): an array of pointers
    const size_t indexBytes = std::max<size_t>(nodeCount, 1) * sizeof(JPGEcsNode *);
    rec->ppEcsIndex = reinterpret_cast<JPGEcsNode **>(AllocateMemoryInternal(nullptr, indexBytes, 0));
    if (rec->ppEcsIndex == nullptr) return JPGMsg_LowMemory;
    size_t k = 0;
    // AppendInterval counted each node as it linked it, so the list fills exactly nodeCount
    // entries.
    for (JPGEcsNode *n = rec->pEcsHead; n != nullptr; n = n->pNext) rec->ppEcsIndex[k++] = n;
    rec->pEcsTail = rec->pEcsHead;
    return JPGMsg_Ok;
}

}  // namespace

// The record must come without nodes, because the first interval overwrites pEcsHead. The input
// bytes are copied into the nodes and are not needed afterwards. On failure the record stays with
// the caller, along with whatever it already owns.
JPGMsg jpgReadJFIFInfo(JPGImageRecord *pRecord, const uchar *pData, size_t ulSize, int nDoReadInfoOnly, bool bLenient)
{
    if (pRecord == nullptr || pData == nullptr || ulSize == 0) return JPGMsg_WrongParameters;
    Parser parser{pRecord, pData, ulSize, bLenient && nDoReadInfoOnly != 0};
    JPGMsg result = parser.Run();
    if (!JPGSucceeded(result)) return result;
    return parser.Finish(nDoReadInfoOnly);
}
