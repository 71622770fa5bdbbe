// Entropy decoding of the own decoder and the strip loop over the restart
// intervals a strip needs. Built with -fwrapv (see JPGIdct.cpp): the DC
// predictor of a damaged interval may wrap.
#include <algorithm>

#include "imagelib/JPGDecoder.h"
#include "imagelib/JPGIdct.h"
#include "imagelib/KVDebugLog.h"

namespace {

// Used for every component: as chroma 128 is neutral, so a filled YCbCr MCU converts to plain
// gray.
constexpr u8 kMidGray = 128;
// Bounds the scratch block of StripWriter; a record with a larger MCU side would overrun it.
constexpr int kMaxMCUSide = 16;

// One component's tables and geometry. An MCU holds h x v of its blocks, and repH and repV stretch
// them to full resolution: with 2 x 2 luma sampling, luma has h = v = 2 and repeats of 1, chroma
// has h = v = 1 and repeats of 2. The pointers are borrowed from the record.
struct ComponentPlan {
    const JPGHuffTable *dc;
    const JPGHuffTable *ac;
    const int32_t *mult;
    int h, v, repH, repV;
};

struct StripPlan {
    ComponentPlan comp[3];
    int nComp;
    int mcuW, mcuH;
    int width, height;
    int64_t mcusPerRow;
    int64_t totalMCUs;
};

// The entropy-coded bytes of one node. Peek gives at least 56 stream bits
// from the cursor, first bit most significant; the node's room behind its
// data covers the look-ahead.
struct BitCursor {
    const uchar *data;
    size_t length;
    size_t pos;
    int bit;

    // Reads eight bytes at any alignment and swaps them so that the first stream byte is on top.
    // An AC code of up to 16 bits and its value of up to 15 fit in one peek.
    u64 Peek() const
    {
        u64 w;
        std::memcpy(&w, data + pos, sizeof w);
        return __builtin_bswap64(w) << bit;
    }
    // From bit 6, skipping 13 bits gives 19: two bytes on, at bit 3.
    void Skip(int n)
    {
        int b = bit + n;
        pos += static_cast<size_t>(b >> 3);
        bit = b & 7;
    }
    // Tested between symbols only, so the last symbol may take bits from the look-ahead room.
    bool Exhausted() const { return pos >= length; }
};

// Looks up the next 8 bits first; an entry holds the code length above the symbol byte, and 0
// sends the search on to codes of 9 to 16 bits. False means that no code matches.
inline bool DecodeSymbol(const JPGHuffTable *t, u64 bits, int *len, int *sym)
{
    u32 fast = t->wFastLookup[bits >> 56];
    if (fast != 0) {
        *len = static_cast<int>(fast >> 8);
        *sym = static_cast<int>(fast & 0xFF);
        return true;
    }
    u32 top = static_cast<u32>(bits >> 48);
    for (int l = 9; l <= 16; ++l) {
        // The first l bits as a number; nValOffset turns a code of that length into its place in
        // byHuffVal, and the range check keeps a bad table from reading outside it.
        int32_t code = static_cast<int32_t>(top >> (16 - l));
        if (code <= t->nMaxCode[l]) {
            int32_t index = t->nValOffset[l] + code;
            if (index < 0 || index >= t->nCodeCount) return false;
            *len = l;
            *sym = t->byHuffVal[index];
            return true;
        }
    }
    return false;
}

// Turns s value bits into a signed number: for s = 3, 5 stays 5 and 2 becomes 2 - 7 = -5. Needs s
// >= 1.
inline int32_t Extend(u32 v, int s) { return v < (1u << (s - 1)) ? static_cast<int32_t>(v) - ((1 << s) - 1) : static_cast<int32_t>(v); }

// The s bits that follow a code of len bits. s must not be 0, since a shift by 64 is undefined.
inline u32 ValueBits(u64 bits, int len, int s) { return static_cast<u32>((bits << len) >> (64 - s)); }

// One block: DC difference, AC run-lengths. With kOutput the coefficients
// land in coef (natural order) and their indices in `set`.
template <bool kOutput>
inline bool DecodeBlock(BitCursor &c, const ComponentPlan &p, int32_t *pred, int32_t *coef, u8 *set, int *setCount)
{
    // Running out before the DC code fails the block, while running out among the AC codes ends it
    // with the remaining coefficients zero.
    if (c.Exhausted()) return false;
    u64 bits = c.Peek();
    int len, s;
    if (!DecodeSymbol(p.dc, bits, &len, &s)) return false;
    int32_t diff = s != 0 ? Extend(ValueBits(bits, len, s), s) : 0;
    c.Skip(len + s);
    *pred += diff;
    if (kOutput) coef[0] = *pred;
    int n = 0;
    for (int k = 1; k <= 63;) {
        if (c.Exhausted()) break;
        bits = c.Peek();
        int rs;
        if (!DecodeSymbol(p.ac, bits, &len, &rs)) return false;
        int r = rs >> 4;
        s = rs & 15;
        if (s == 0) {
            c.Skip(len);
            // A run of 15 with size 0 stands for sixteen zeros; with size 0, other runs end the
            // block.
            if (r != 15) break;  // end of block
            k += 16;
            continue;
        }
        k += r;
        int32_t value = Extend(ValueBits(bits, len, s), s);
        c.Skip(len + s);
        if (kOutput) {
            // k can reach 63 + 15 = 78 here, so the table must have entries up to that index, and
            // coef needs its 65th element.
            u8 natural = pZz2Org[k];  // a run past 63 lands in the spare slot
            coef[natural] = value;
            set[n++] = natural;
        }
        ++k;
    }
    if (kOutput) *setCount = n;
    return true;
}

// Writes an 8 x 8 tile into the packed samples of its component, each
// sample repeated repH times across and repV times down.
inline void PlaceTile(const u8 *tile, uchar *out, size_t stride, int nComp, int repH, int repV)
{
    if (nComp == 1 && repH == 1 && repV == 1) {
        for (int r = 0; r < 8; ++r) std::memcpy(out + r * stride, tile + 8 * r, 8);
        return;
    }
    for (int r = 0; r < 8; ++r) {
        uchar *line = out + static_cast<size_t>(r * repV) * stride;
        const u8 *src = tile + 8 * r;
        // The other branch writes two samples, so repH has to be 1 or 2; repV is free.
        if (repH == 1) {
            for (int x = 0; x < 8; ++x) line[x * nComp] = src[x];
        } else {
            for (int x = 0; x < 8; ++x) line[(2 * x) * nComp] = line[(2 * x + 1) * nComp] = src[x];
        }
        for (int v = 1; v < repV; ++v) {
            uchar *copy = line + static_cast<size_t>(v) * stride;
            // Copies sample by sample, because the bytes between them belong to the other
            // components.
            for (int x = 0; x < 8 * repH; ++x) copy[x * nComp] = line[x * nComp];
        }
    }
}

// Decodes one MCU at the node's cursor. Without kOutput it only moves the cursor and the DC
// predictors on, and out may be null. The cursor is stored back even on failure, as
// NextSequentialMCU judges by it whether the data ran out; nMCUCount grows only for a whole MCU.
template <bool kOutput>
bool DecodeMCU(const StripPlan &plan, JPGEcsNode *node, uchar *out, size_t stride)
{
    BitCursor c{node->pData, node->ulLength, node->ulPos, node->nBitPos};
    alignas(16) int32_t coef[65] = {};
    alignas(16) u8 tile[64];
    u8 set[64];
    bool ok = true;
    for (int ci = 0; ci < plan.nComp && ok; ++ci) {
        const ComponentPlan &p = plan.comp[ci];
        for (int bv = 0; bv < p.v && ok; ++bv) {
            for (int bh = 0; bh < p.h; ++bh) {
                int count = 0;
                if (!DecodeBlock<kOutput>(c, p, &node->nDCPred[ci], coef, set, &count)) {
                    ok = false;
                    break;
                }
                if (!kOutput) continue;
                // With no AC coefficient the tile is flat, so one value fills it without the full
                // transform.
                if (count == 0) {
                    std::memset(tile, jpgIdctDCOnly(coef[0], p.mult[0]), sizeof tile);
                } else {
                    jpgIdctFast(coef, p.mult, tile);
                    // Clears only what this block set; the next block relies on an all-zero array.
                    for (int i = 0; i < count; ++i) coef[set[i]] = 0;
                }
                coef[0] = 0;
                // ci picks the byte within the pixel. The lower right luma block of a 16 x 16 MCU
                // with three components starts 8 lines down and 24 bytes in.
                uchar *at = out + ci + static_cast<size_t>(bv * 8 * p.repV) * stride +
                            static_cast<size_t>(bh * 8 * p.repH * plan.nComp);
                PlaceTile(tile, at, stride, plan.nComp, p.repH, p.repV);
            }
        }
    }
    node->ulPos = c.pos;
    node->nBitPos = c.bit;
    if (!ok) {
        KVLOG(1, "Error!!Damaged Jpeg data. MSGOut: %d\n", JPGMsg_DamagedData);
        return false;
    }
    ++node->nMCUCount;
    return true;
}

// Position, count and predictors must go back together, since each DC value is a difference from
// the block before it in the interval.
void RewindNode(JPGEcsNode *node)
{
    node->ulPos = 0;
    node->nBitPos = 0;
    node->nMCUCount = 0;
    node->nDamaged = 0;
    std::memset(node->nDCPred, 0, sizeof node->nDCPred);
}

// Collects what the decoding loops need from the record. The parser must have set valid table
// indices for each component, because the quantization table is dereferenced here.
StripPlan MakePlan(const JPGImageRecord *rec)
{
    StripPlan plan{};
    plan.nComp = rec->nComponents;
    plan.mcuW = rec->lMCUWidth;
    plan.mcuH = rec->lMCUHeight;
    plan.width = rec->nWidth;
    plan.height = rec->nHeight;
    // Rounds up, so a width of 33 with 16-pixel MCUs takes 3 per row.
    plan.mcusPerRow = (rec->nWidth + plan.mcuW - 1) / plan.mcuW;
    plan.totalMCUs = plan.mcusPerRow * ((rec->nHeight + plan.mcuH - 1) / plan.mcuH);
    for (int c = 0; c < plan.nComp; ++c) {
        plan.comp[c] = ComponentPlan{rec->pDCHuff[rec->byDCIdx[c]], rec->pACHuff[rec->byACIdx[c]],
                                     rec->pQuant[rec->byQuantIdx[c]]->nScaled, rec->byH[c], rec->byV[c],
                                     rec->byRepH[c], rec->byRepV[c]};
    }
    return plan;
}

// Places MCUs into the lines y0..y1 - 1 of the caller's buffer.
class StripWriter {
public:
    // Keeps a reference to the plan, which must outlive the writer.
    StripWriter(const StripPlan &plan, uchar *buffer, int y0, int y1, size_t stride)
        : plan_(plan), buffer_(buffer), y0_(y0), y1_(y1), stride_(stride)
    {
    }

    // Decodes MCU m from the node into place; false when its data is damaged.
    bool Decode(int64_t m, JPGEcsNode *node)
    {
        Rect r = Area(m);
        // A whole MCU is decoded straight into the caller's buffer. If that fails midway, part of
        // it is already written, and the callers then fill or decode the same MCU again.
        if (r.full) return DecodeMCU<true>(plan_, node, Target(r), stride_);
        // An MCU cut by the right edge or by the strip goes through scratch_, so that nothing
        // outside the visible part is touched.
        size_t scratchStride = static_cast<size_t>(plan_.mcuW * plan_.nComp);
        if (!DecodeMCU<true>(plan_, node, scratch_, scratchStride)) return false;
        for (int y = r.top; y < r.bottom; ++y)
            std::memcpy(buffer_ + static_cast<size_t>(y - y0_) * stride_ + static_cast<size_t>(r.x) * plan_.nComp,
                        scratch_ + static_cast<size_t>(y - r.y) * scratchStride,
                        static_cast<size_t>(r.right - r.x) * plan_.nComp);
        return true;
    }

    // Mid-gray in place of an MCU whose data is damaged or missing.
    void Fill(int64_t m)
    {
        Rect r = Area(m);
        for (int y = r.top; y < r.bottom; ++y)
            std::memset(buffer_ + static_cast<size_t>(y - y0_) * stride_ + static_cast<size_t>(r.x) * plan_.nComp,
                        kMidGray, static_cast<size_t>(r.right - r.x) * plan_.nComp);
    }

private:
    struct Rect {
        int x, y;              // MCU origin
        int right, top, bottom;  // the part inside the image and the strip
        bool full;
    };

    // For width 33 and 16-pixel MCUs, MCU 2 has x = 32 and right = 33 and is not full. Downwards
    // only y1 clips, not the image height.
    Rect Area(int64_t m) const
    {
        Rect r;
        r.x = static_cast<int>((m % plan_.mcusPerRow) * plan_.mcuW);
        r.y = static_cast<int>((m / plan_.mcusPerRow) * plan_.mcuH);
        r.right = std::min(r.x + plan_.mcuW, plan_.width);
        r.top = std::max(r.y, y0_);
        r.bottom = std::min(r.y + plan_.mcuH, y1_);
        r.full = r.right == r.x + plan_.mcuW && r.top == r.y && r.bottom == r.y + plan_.mcuH;
        return r;
    }

    // Valid only for a full MCU; one that begins above y0 would give a negative offset.
    uchar *Target(const Rect &r) const
    {
        return buffer_ + static_cast<size_t>(r.y - y0_) * stride_ + static_cast<size_t>(r.x) * plan_.nComp;
    }

    const StripPlan &plan_;
    uchar *buffer_;
    int y0_, y1_;
    size_t stride_;
    alignas(16) uchar scratch_[kMaxMCUSide * kMaxMCUSide * 3];
};

// Brings a node to the given MCU offset within its interval, decoding and
// discarding what lies before; a node ahead of it starts again.
bool SeekNode(const StripPlan &plan, JPGEcsNode *node, int64_t offset)
{
    // Consecutive strips continue where the node stands; going back costs decoding the interval
    // from its start and clears its damage mark.
    if (node->nMCUCount > offset) RewindNode(node);
    while (!node->nDamaged && node->nMCUCount < offset) {
        if (!DecodeMCU<false>(plan, node, nullptr, 0)) node->nDamaged = 1;
    }
    return !node->nDamaged;
}

JPGMsg DecodeWithRestarts(JPGImageRecord *rec, const StripPlan &plan, StripWriter &writer, int64_t mStart, int64_t mEnd)
{
    const int64_t c = rec->lStripMCUCount;
    JPGMsg result = JPGMsg_Ok;
    // With 10 MCUs per interval, MCUs 24 to 35 take 24 to 29 from interval 2, at offset 4, and 30
    // to 35 from interval 3. Each interval has its own node, so damage in one does not reach the
    // next.
    for (int64_t k = mStart / c; k * c < mEnd; ++k) {
        int64_t first = std::max(mStart, k * c), last = std::min(mEnd, (k + 1) * c);
        // A stream cut short can have fewer nodes than the image needs; those intervals are
        // filled.
        JPGEcsNode *node = k < rec->lStripCount ? rec->ppEcsIndex[k] : nullptr;
        bool usable = node != nullptr && SeekNode(plan, node, first - k * c);
        for (int64_t m = first; m < last; ++m) {
            if (usable && writer.Decode(m, node)) continue;
            if (node != nullptr) node->nDamaged = 1;
            usable = false;
            writer.Fill(m);
            result = JPGMsg_DamagedData;
        }
    }
    return result;
}

// Without restart interval the nodes form one stream; a node whose data
// runs out hands over to the next one at the same MCU.
template <bool kOutput>
bool NextSequentialMCU(JPGImageRecord *rec, const StripPlan &plan, StripWriter *writer, int64_t m)
{
    while (true) {
        JPGEcsNode *node = rec->ppEcsIndex[rec->nNextStrip];
        if (node->nDamaged) return false;
        // The position is kept because a failed attempt moves the cursor.
        size_t pos = node->ulPos;
        int bit = node->nBitPos;
        bool ok = kOutput ? writer->Decode(m, node) : DecodeMCU<false>(plan, node, nullptr, 0);
        if (ok) {
            ++rec->nNextMCU;
            return true;
        }
        // Only a node read to its end hands over; a failure before that, or in the last node, is
        // real damage.
        if (node->ulPos >= node->ulLength && rec->nNextStrip + 1 < rec->lStripCount) {
            node->ulPos = pos;
            node->nBitPos = bit;
            ++rec->nNextStrip;
            continue;
        }
        node->nDamaged = 1;
        return false;
    }
}

JPGMsg DecodeSequential(JPGImageRecord *rec, const StripPlan &plan, StripWriter &writer, int64_t mStart, int64_t mEnd)
{
    // The nodes can only be read forwards, so an earlier strip starts the whole stream again.
    if (rec->nNextMCU > mStart) {
        for (int32_t k = 0; k < rec->lStripCount; ++k) RewindNode(rec->ppEcsIndex[k]);
        rec->nNextStrip = 0;
        rec->nNextMCU = 0;
    }
    JPGMsg result = JPGMsg_Ok;
    bool damaged = false;
    while (!damaged && rec->nNextMCU < mStart) damaged = !NextSequentialMCU<false>(rec, plan, nullptr, rec->nNextMCU);
    for (int64_t m = mStart; m < mEnd; ++m) {
        if (!damaged && NextSequentialMCU<true>(rec, plan, &writer, m)) continue;
        // Without restart markers there is no point to pick up again, so the rest of the strip is
        // filled. nNextMCU stays behind, and later strips come out gray as well until a rewind.
        damaged = true;
        writer.Fill(m);
        result = JPGMsg_DamagedData;
    }
    return result;
}

}  // namespace

JPGMsg jpgDecodeStripMCUs(JPGImageRecord *rec, uchar *pBuffer, int y0, int y1, size_t ulBytesPerLine)
{
    if (rec == nullptr || pBuffer == nullptr || rec->ppEcsIndex == nullptr || rec->lStripCount <= 0)
        return JPGMsg_BadImageId;
    if (y1 <= y0) return JPGMsg_Ok;
    StripPlan plan = MakePlan(rec);
    StripWriter writer(plan, pBuffer, y0, y1, ulBytesPerLine);
    int64_t mStart = (y0 / plan.mcuH) * plan.mcusPerRow;
    int64_t mEnd = std::min<int64_t>(((y1 + plan.mcuH - 1) / plan.mcuH) * plan.mcusPerRow, plan.totalMCUs);
    if (rec->lStripMCUCount > 0) return DecodeWithRestarts(rec, plan, writer, mStart, mEnd);
    return DecodeSequential(rec, plan, writer, mStart, mEnd);
}
