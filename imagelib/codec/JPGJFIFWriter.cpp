// Assembly of the own encoder's JFIF stream from the record's tables and
// the nodes of its restart intervals.
#include "imagelib/base/KVDebugLog.h"
#include "imagelib/base/KVMemory.h"
#include "imagelib/codec/JPGEncoder.h"

namespace {

// The comment segment's text: 57 bytes, no terminator written.
constexpr char kBanner[] = "Kelvane image library: a baseline JPEG from its own codec";
// WriteHeader writes a fixed 57 bytes and a segment length of 59, which is the text plus the two
// length bytes. Another text length must stop the build here, or the length field would no longer
// match the segment.
static_assert(sizeof(kBanner) - 1 == 57);
// Every segment before the entropy data fits in this.
constexpr size_t kHeaderRoom = 4096;

// Jumps from hit to hit with memchr. The loop's ++count runs once per 0xFF found, and a miss
// leaves before it, so FF 00 FF gives 2 and an empty range gives 0. The result has to equal the
// number of zero bytes Stuffed adds, since the buffer is sized from it.
size_t CountFF(const uchar *p, size_t n)
{
    size_t count = 0;
    for (const uchar *end = p + n; p < end; ++count) {
        p = static_cast<const uchar *>(std::memchr(p, 0xFF, static_cast<size_t>(end - p)));
        if (p == nullptr) break;
        ++p;
    }
    return count;
}

// The nodes the stream carries: the first, then further ones while the
// image has several intervals and they hold data.
template <typename F>
void ForEachNode(const JPGImageRecord *rec, F f)
{
    const JPGEcsNode *node = rec->pEcsHead;
    f(node, 0);
    // The sizing pass and the writing pass share this walk, so they cover the same nodes. The
    // first node is visited even when empty; an empty later node ends the walk.
    if (rec->lStripCount <= 1 || node->pNext == nullptr || node->pNext->ulLength == 0) return;
    int k = 1;
    for (node = node->pNext; node != nullptr && node->ulLength != 0 && k < rec->lStripCount; node = node->pNext, ++k)
        f(node, k);
}

// An append cursor over a buffer owned by the caller. Nothing here checks the capacity, so the
// buffer must be sized for the whole stream beforehand.
class StreamWriter {
public:
    explicit StreamWriter(uchar *buffer) : p_(buffer) {}
    void Byte(u32 v) { p_[n_++] = static_cast<uchar>(v); }
    void Word(u32 v) { jpgPutWord_LittleEndian(v, p_, &n_); }
    void Bytes(const void *data, size_t count)
    {
        std::memcpy(p_ + n_, data, count);
        n_ += count;
    }
    void Marker(u32 code, u32 length)
    {
        // The length counts its own two bytes but not the marker, so the payload that follows must
        // be length - 2 bytes: 67 for a quantisation table is 2 + 1 + 64.
        Byte(0xFF);
        Byte(code);
        Word(length);
    }
    // Entropy-coded bytes with a 0x00 behind every 0xFF.
    void Stuffed(const uchar *data, size_t count)
    {
        for (const uchar *end = data + count; data < end;) {
            auto *ff = static_cast<const uchar *>(std::memchr(data, 0xFF, static_cast<size_t>(end - data)));
            // Each run is copied up to and including its 0xFF, so AB FF 12 becomes AB FF 00 12. A
            // 0xFF at the very end gets its zero too, or it would merge with the marker written
            // next.
            const uchar *stop = ff != nullptr ? ff + 1 : end;
            Bytes(data, static_cast<size_t>(stop - data));
            if (ff != nullptr) Byte(0x00);
            data = stop;
        }
    }
    size_t Size() const { return n_; }

private:
    uchar *p_;
    size_t n_ = 0;
};

void WriteHuffman(StreamWriter &w, const JPGHuffTable *t, u32 classAndId)
{
    // 19 is 2 length bytes, the class and id byte, and 16 code counts; the symbols come on top.
    w.Marker(0xC4, 19 + static_cast<u32>(t->nCodeCount));
    w.Byte(classAndId);
    w.Bytes(t->byBits, 16);
    w.Bytes(t->byHuffVal, static_cast<size_t>(t->nCodeCount));
}

void WriteHeader(StreamWriter &w, const JPGImageRecord *rec)
{
    w.Byte(0xFF);
    w.Byte(JPG_SOI);
    // An APP14 block with transform 0 tells a decoder that the components are RGB, while a JFIF
    // block would imply YCbCr. The resolution is therefore written only in the other branch.
    if (rec->nNoTransform == 1) {
        w.Marker(JPG_APP14, 14);
        w.Bytes("Adobe", 5);
        for (int i = 0; i < 7; ++i) w.Byte(0);
    } else {
        w.Marker(JPG_APP0, 16);
        w.Bytes("JFIF", 5);
        w.Byte(1);
        w.Byte(0);
        w.Byte(1);
        w.Word(static_cast<u32>(rec->nResolutionX));
        w.Word(static_cast<u32>(rec->nResolutionY));
        w.Byte(0);
        w.Byte(0);
    }
    w.Marker(JPG_COM, 59);
    w.Bytes(kBanner, 57);
    for (int id = 0; id < 4; ++id) {
        if (rec->pQuant[id] == nullptr) continue;
        w.Marker(JPG_DQT, 67);
        w.Byte(static_cast<u32>(id));
        // The stream lists the steps in zigzag order while byQuant is indexed in natural order;
        // Parser::Quant applies the same mapping in reverse.
        for (int k = 0; k < 64; ++k) w.Byte(rec->pQuant[id]->byQuant[pZz2Org[k]]);
    }
}

void WriteFrameAndScan(StreamWriter &w, const JPGImageRecord *rec)
{
    const u32 n = static_cast<u32>(rec->nComponents);
    // 8 covers the length, precision, height, width and component count; three components give 17.
    w.Marker(static_cast<u32>(rec->nSOFMarker), 8 + 3 * n);
    w.Byte(static_cast<u32>(rec->nPrecision));
    w.Word(static_cast<u32>(rec->nHeight));
    w.Word(static_cast<u32>(rec->nWidth));
    w.Byte(n);
    for (u32 c = 0; c < n; ++c) {
        w.Byte(c + 1);
        w.Byte(static_cast<u32>(rec->byH[c] * 16 + rec->byV[c]));
        w.Byte(rec->byQuantIdx[c]);
    }
    for (int id = 0; id < 4; ++id)
        if (rec->pDCHuff[id] != nullptr) WriteHuffman(w, rec->pDCHuff[id], 0x00 + static_cast<u32>(id));
    for (int id = 0; id < 4; ++id)
        if (rec->pACHuff[id] != nullptr) WriteHuffman(w, rec->pACHuff[id], 0x10 + static_cast<u32>(id));
    // A single interval has no restart markers, so no interval is declared for it.
    if (rec->lStripCount > 1 && rec->lStripMCUCount > 0) {
        w.Marker(JPG_DRI, 4);
        w.Word(static_cast<u32>(rec->lStripMCUCount));
    }
    w.Marker(JPG_SOS, 6 + 2 * n);
    w.Byte(n);
    for (u32 c = 0; c < n; ++c) {
        w.Byte(c + 1);
        w.Byte(static_cast<u32>(rec->byDCIdx[c] * 16 + rec->byACIdx[c]));
    }
    w.Byte(0);
    w.Byte(63);
    w.Byte(0);
}

}  // namespace

// Works in two passes over the nodes: the first computes the buffer size, the second writes. The
// previous stream is freed before the new one is allocated, so when memory runs out the record
// holds no stream and a size of 0.
JPGMsg jpgWriteJFIFInfo(JPGImageRecord *rec)
{
    if (rec == nullptr || rec->lStripCount <= 0 || rec->pEcsHead == nullptr) return JPGMsg_BadImageId;
    if (rec->nSOFMarker == 0) return JPGMsg_WrongParameters;
    // The exact size: headers, each node with its stuffing, the markers.
    size_t size = kHeaderRoom;
    // The 2 per node pays for one marker each: k nodes need k - 1 restart markers and one EOI.
    ForEachNode(
        rec, [&](const JPGEcsNode *node, int) { size += node->ulLength + CountFF(node->pData, node->ulLength) + 2; });
    FreeMemoryInternal(rec->pJFIF);
    rec->pJFIF = AllocateMemoryInternal(nullptr, size, 0);
    rec->ulJFIFSize = 0;
    if (rec->pJFIF == nullptr) {
        KVLOG(1, "Error!!MSGOut: %d, Allocate ECS\n", JPGMsg_LowMemory);
        return JPGMsg_LowMemory;
    }
    StreamWriter w(rec->pJFIF);
    WriteHeader(w, rec);
    WriteFrameAndScan(w, rec);
    ForEachNode(rec, [&](const JPGEcsNode *node, int k) {
        if (k > 0) {
            w.Byte(0xFF);
            // Restart numbers cycle through 0 to 7: node 1 follows RST0, node 8 RST7 and node 9
            // RST0 again.
            w.Byte(static_cast<u32>(JPG_RST0 + (k - 1) % 8));
        }
        w.Stuffed(node->pData, node->ulLength);
    });
    w.Byte(0xFF);
    w.Byte(JPG_EOI);
    rec->ulJFIFSize = w.Size();
    return JPGMsg_Ok;
}
