// Entropy decoding of the own decoder and the strip loop over the restart
// intervals a strip needs. Built with -fwrapv (see JPGIdct.cpp): the DC
// predictor of a damaged interval may wrap.
#include <algorithm>

#include "imagelib/base/JPGEngineSwitch.h"
#include "imagelib/base/KVDebugLog.h"
#include "imagelib/base/KVMemory.h"
#include "imagelib/codec/JPGDecoder.h"
#include "imagelib/codec/JPGIdct.h"
#include "imagelib/codec/JPGSimd.h"

namespace {

constexpr u8 kMidGray = 128;

struct ComponentPlan {
    const JPGHuffTable *dc;
    const JPGHuffTable *ac;
    const int32_t *mult;
    int h, v;
};

struct StripPlan {
    ComponentPlan comp[3];
    int nComp;
    int mcuW, mcuH;
    int width, height;
    int64_t mcusPerRow;
    int64_t totalMCUs;
    JPGPixelLayout layout;
    // The inner loops of the path chosen for the strip.
    void (*idct)(const int32_t *, const int32_t *, u8 *, size_t);
    void (*convert)(const JPGMCUPlanes &, const JPGPixelLayout &, uchar *, size_t, int, int, int, int);
};

// The entropy-coded bytes of one node, read through a 64-bit bit buffer:
// the next stream bits left-aligned in `bits`, `count` of them valid. A
// refill loads 8 bytes; the node's room behind its data covers that.
class BitReader {
public:
    explicit BitReader(const JPGEcsNode *node)
        : data_(node->pData), limit_(node->ulLength * 8), next_(node->pData + node->ulPos)
    {
        Refill();
        Consume(node->nBitPos);
    }

    // Makes at least 32 bits valid, enough for the longest code with its
    // value; refilling loads 8 bytes and makes at least 56 valid.
    void Refill()
    {
        if (count_ < 32) Load();
    }
    void Load()
    {
        u64 w;
        std::memcpy(&w, next_, sizeof w);
        bits_ |= __builtin_bswap64(w) >> count_;
        next_ += (63 - count_) >> 3;
        count_ |= 56;
    }
    u64 Bits() const { return bits_; }
    void Consume(int n)
    {
        bits_ <<= n;
        count_ -= n;
    }
    // Bits read so far from the start of the node.
    size_t Position() const { return static_cast<size_t>(next_ - data_) * 8 - static_cast<size_t>(count_); }
    bool Exhausted() const { return Position() >= limit_; }
    // Whether more than `bits` bits remain before the end of the data.
    bool Holds(size_t bits) const { return Position() + bits < limit_; }

    void Store(JPGEcsNode *node) const
    {
        size_t position = Position();
        node->ulPos = position >> 3;
        node->nBitPos = static_cast<int32_t>(position & 7);
    }

private:
    const uchar *data_;
    size_t limit_;
    const uchar *next_;
    u64 bits_ = 0;
    int count_ = 0;
};

inline bool DecodeSymbol(const JPGHuffTable *t, u64 bits, int *len, int *sym)
{
    u32 fast = t->wFastLookup[bits >> (64 - JPGFastBits)];
    if (fast != 0) {
        *len = static_cast<int>(fast >> 8);
        *sym = static_cast<int>(fast & 0xFF);
        return true;
    }
    u32 top = static_cast<u32>(bits >> 48);
    for (int l = JPGFastBits + 1; l <= 16; ++l) {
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

// A value of s bits below 2^(s-1) stands for a negative one (T.81 F.2.2.1).
inline int32_t Extend(u32 v, int s)
{
    int32_t x = static_cast<int32_t>(v);
    return x + (((x - (1 << (s - 1))) >> 31) & ((-1 << s) + 1));
}

inline u32 ValueBits(u64 bits, int len, int s) { return static_cast<u32>((bits << len) >> (64 - s)); }

// Coefficients of one block between blocks: all zero; a decoded block
// lists the indices it set so that only those are cleared again.
struct BlockState {
    alignas(32) int32_t coef[65] = {};
    u16 set[64];  // not a character type, so stores to it alias nothing else
    int setCount = 0;
    bool acDamaged = false;  // of a block that failed: in its AC terms, not its DC difference

    void Clear()
    {
        for (int i = 0; i < setCount; ++i) coef[set[i]] = 0;
        coef[0] = 0;
        coef[64] = 0;
        setCount = 0;
    }
};

// One block: DC difference, AC run-lengths. With kOutput the coefficients
// land in the block state in natural order.
// The most bits one block can take: 64 symbols of a code of up to 16 bits
// and a value of up to 255 bits (a damaged table may hold any symbol).
constexpr size_t kMaxBlockBits = 64 * (16 + 255);

// kChecked: the data may end within the block, so each symbol first asks;
// without it the caller has made sure that the block cannot reach the end.
template <bool kOutput, bool kChecked>
inline bool DecodeBlock(BitReader &r, const ComponentPlan &p, int32_t *pred, BlockState *b)
{
    const JPGHuffTable *dc = p.dc, *ac = p.ac;
    int32_t *coef = b->coef;
    u16 *set = b->set;
    b->acDamaged = false;
    if (kChecked && r.Exhausted()) return false;
    r.Refill();
    int len, s;
    if (!DecodeSymbol(dc, r.Bits(), &len, &s)) return false;
    int32_t diff = s != 0 ? Extend(ValueBits(r.Bits(), len, s), s) : 0;
    r.Consume(len + s);
    *pred += diff;
    if (kOutput) coef[0] = *pred;
    int n = 0;
    for (int k = 1; k <= 63;) {
        if (kChecked && r.Exhausted()) break;
        r.Refill();
        int rs;
        if (!DecodeSymbol(ac, r.Bits(), &len, &rs)) {
            // The terms set so far are listed, so that clearing the block
            // leaves none of them to the next one.
            if (kOutput) b->setCount = n;
            b->acDamaged = true;
            return false;
        }
        int run = rs >> 4;
        s = rs & 15;
        if (s == 0) {
            r.Consume(len);
            if (run != 15) break;  // end of block
            k += 16;
            continue;
        }
        k += run;
        int32_t value = Extend(ValueBits(r.Bits(), len, s), s);
        r.Consume(len + s);
        if (kOutput) {
            const int natural = pZz2Org[k];  // a run past 63 lands in the spare slot
            coef[natural] = value;
            set[n++] = static_cast<u16>(natural);
        }
        ++k;
    }
    if (kOutput) b->setCount = n;
    return true;
}

inline void InverseTransform(const StripPlan &plan, BlockState *b, const int32_t *mult, u8 *out, size_t stride)
{
    if (b->setCount == 0) {
        u8 v = jpgIdctDCOnly(b->coef[0], mult[0]);
        for (int row = 0; row < 8; ++row) std::memset(out + row * stride, v, 8);
    } else {
        plan.idct(b->coef, mult, out, stride);
    }
    b->Clear();
}

// Places decoded MCUs into lines y0..y1 - 1 of the caller's buffer. Gray
// MCUs go straight there; colour MCUs are gathered into planes covering one
// row of MCUs, which is converted into pixels as a whole once it is done.
class StripWriter {
public:
    // rowPlanes: RowPlaneBytes(plan) bytes for colour images, else unused.
    StripWriter(const StripPlan &plan, uchar *buffer, int y0, int y1, size_t stride, u8 *rowPlanes)
        : plan_(plan), buffer_(buffer), y0_(y0), y1_(y1), stride_(stride)
    {
        const int maxH = plan.mcuW / 8, maxV = plan.mcuH / 8;
        for (int c = 0; c < plan.nComp && plan.nComp == 3; ++c) {
            const int planeStride = static_cast<int>(plan.mcusPerRow) * 8 * plan.comp[c].h;
            planes_.pPlane[c] = rowPlanes;
            planes_.nStride[c] = planeStride;
            planes_.nShiftH[c] = maxH / plan.comp[c].h - 1;
            planes_.nShiftV[c] = maxV / plan.comp[c].v - 1;
            rowPlanes += static_cast<size_t>(planeStride) * 8 * plan.comp[c].v;
        }
    }

    static size_t RowPlaneBytes(const StripPlan &plan)
    {
        size_t bytes = 0;
        for (int c = 0; c < plan.nComp; ++c)
            bytes += static_cast<size_t>(plan.mcusPerRow) * 64 * plan.comp[c].h * plan.comp[c].v;
        return bytes;
    }

    // Decodes MCU m from the node into place; false when its data is damaged.
    bool Decode(int64_t m, JPGEcsNode *node)
    {
        Begin(m);
        if (plan_.nComp == 3) return DecodeMCU<true>(node, m % plan_.mcusPerRow, nullptr, 0);
        Rect r = Area(m);
        if (r.full) return DecodeMCU<true>(node, 0, Target(r.x, r.y), stride_);
        if (!DecodeMCU<true>(node, 0, tile_, 8)) return false;
        uchar *dst = Target(r.x, r.top);
        for (int y = r.top; y < r.bottom; ++y, dst += stride_)
            std::memcpy(dst, tile_ + (y - r.y) * 8, static_cast<size_t>(r.right - r.x));
        return true;
    }

    // Decodes an MCU only to move past it.
    bool Skip(JPGEcsNode *node) { return DecodeMCU<false>(node, 0, nullptr, 0); }

    // Mid-gray in place of an MCU whose data is damaged or missing.
    void Fill(int64_t m)
    {
        Begin(m);
        const int64_t col = m % plan_.mcusPerRow;
        if (plan_.nComp == 1) {
            Rect r = Area(m);
            uchar *dst = Target(r.x, r.top);
            for (int y = r.top; y < r.bottom; ++y, dst += stride_)
                std::memset(dst, kMidGray, static_cast<size_t>(r.right - r.x));
            return;
        }
        for (int c = 0; c < 3; ++c) {
            const size_t width = 8 * plan_.comp[c].h;
            u8 *at = PlaneAt(c, col, 0, 0);
            for (int row = 0; row < 8 * plan_.comp[c].v; ++row)
                std::memset(at + row * planes_.nStride[c], kMidGray, width);
        }
    }

    // Converts the last row of MCUs gathered.
    void Finish()
    {
        if (plan_.nComp != 3 || row_ < 0) return;
        const int top = std::max(static_cast<int>(row_) * plan_.mcuH, y0_);
        const int bottom = std::min(static_cast<int>(row_) * plan_.mcuH + plan_.mcuH, y1_);
        const int offset = static_cast<int>(row_) * plan_.mcuH;
        plan_.convert(planes_, plan_.layout, Target(0, top), stride_, 0, plan_.width, top - offset, bottom - offset);
        row_ = -1;
    }

private:
    struct Rect {
        int x, y;                // MCU origin
        int right, top, bottom;  // the part inside the image and the strip
        bool full;
    };

    // A colour MCU of a new row converts the row before.
    void Begin(int64_t m)
    {
        const int64_t row = m / plan_.mcusPerRow;
        if (row != row_) Finish();
        row_ = row;
    }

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

    uchar *Target(int x, int y) const
    {
        return buffer_ + static_cast<size_t>(y - y0_) * stride_ + static_cast<size_t>(x) * plan_.layout.nBytesPerPixel;
    }

    u8 *PlaneAt(int c, int64_t col, int bh, int bv) const
    {
        return const_cast<u8 *>(planes_.pPlane[c]) + static_cast<size_t>(bv) * 8 * planes_.nStride[c] +
               static_cast<size_t>(col * plan_.comp[c].h + bh) * 8;
    }

    // With a gray target the block goes straight there; colour blocks go
    // into the row planes at MCU column col.
    template <bool kOutput>
    bool DecodeMCU(JPGEcsNode *node, int64_t col, u8 *grayTarget, size_t grayStride)
    {
        BitReader reader(node);
        bool ok = true, acDamaged = false;
        for (int ci = 0; ci < plan_.nComp && ok; ++ci) {
            const ComponentPlan &p = plan_.comp[ci];
            for (int bv = 0; bv < p.v && ok; ++bv) {
                for (int bh = 0; bh < p.h; ++bh) {
                    const bool decoded = reader.Holds(kMaxBlockBits)
                                             ? DecodeBlock<kOutput, false>(reader, p, &node->nDCPred[ci], &block_)
                                             : DecodeBlock<kOutput, true>(reader, p, &node->nDCPred[ci], &block_);
                    if (!decoded) {
                        acDamaged = block_.acDamaged;
                        block_.Clear();
                        ok = false;
                        break;
                    }
                    if (!kOutput) continue;
                    if (grayTarget != nullptr)
                        InverseTransform(plan_, &block_, p.mult, grayTarget + bh * 8 + bv * 8 * grayStride, grayStride);
                    else
                        InverseTransform(plan_, &block_, p.mult, PlaneAt(ci, col, bh, bv),
                                         static_cast<size_t>(planes_.nStride[ci]));
                }
            }
        }
        reader.Store(node);
        if (!ok) {
            // Logged under the names of the block's two steps, which the
            // loop above runs inline.
            if (acDamaged)
                KVLOG_IN(1, "jpgDecodingHuff", "Error!!Damaged Jpeg data. MSGOut: %d\n", JPGMsg_DamagedData);
            else
                KVLOG_IN(1, "jpgDecodingDCFirst", "Error!!Damaged Jpeg data. MSGOut: %d\n", JPGMsg_DamagedData);
            return false;
        }
        ++node->nMCUCount;
        return true;
    }

    const StripPlan &plan_;
    uchar *buffer_;
    int y0_, y1_;
    size_t stride_;
    int64_t row_ = -1;
    BlockState block_;
    alignas(32) u8 tile_[64];
    JPGMCUPlanes planes_{};
};

void RewindNode(JPGEcsNode *node)
{
    node->ulPos = 0;
    node->nBitPos = 0;
    node->nMCUCount = 0;
    node->nDamaged = 0;
    std::memset(node->nDCPred, 0, sizeof node->nDCPred);
}

StripPlan MakePlan(const JPGImageRecord *rec, const JPGPixelLayout &layout)
{
    StripPlan plan{};
    plan.nComp = rec->nComponents;
    plan.mcuW = rec->lMCUWidth;
    plan.mcuH = rec->lMCUHeight;
    plan.width = rec->nWidth;
    plan.height = rec->nHeight;
    plan.mcusPerRow = (rec->nWidth + plan.mcuW - 1) / plan.mcuW;
    plan.totalMCUs = plan.mcusPerRow * ((rec->nHeight + plan.mcuH - 1) / plan.mcuH);
    plan.layout = layout;
    const bool avx2 = jpgOwnCodecPath() == JPGSimdPath::Avx2;
    plan.idct = avx2 ? jpgIdctFastAvx2 : jpgIdctFast;
    plan.convert = avx2 ? jpgConvertYCbCrToRGBAvx2 : jpgConvertYCbCrToRGB;
    for (int c = 0; c < plan.nComp; ++c) {
        plan.comp[c] = ComponentPlan{rec->pDCHuff[rec->byDCIdx[c]], rec->pACHuff[rec->byACIdx[c]],
                                     rec->pQuant[rec->byQuantIdx[c]]->nScaled, rec->byH[c], rec->byV[c]};
    }
    return plan;
}

// Brings a node to the given MCU offset within its interval, decoding and
// discarding what lies before; a node ahead of it starts again.
bool SeekNode(StripWriter &writer, JPGEcsNode *node, int64_t offset)
{
    if (node->nMCUCount > offset) RewindNode(node);
    while (!node->nDamaged && node->nMCUCount < offset) {
        if (!writer.Skip(node)) node->nDamaged = 1;
    }
    return !node->nDamaged;
}

JPGMsg DecodeWithRestarts(JPGImageRecord *rec, StripWriter &writer, int64_t mStart, int64_t mEnd)
{
    const int64_t c = rec->lStripMCUCount;
    JPGMsg result = JPGMsg_Ok;
    for (int64_t k = mStart / c; k * c < mEnd; ++k) {
        int64_t first = std::max(mStart, k * c), last = std::min(mEnd, (k + 1) * c);
        JPGEcsNode *node = k < rec->lStripCount ? rec->ppEcsIndex[k] : nullptr;
        bool usable = node != nullptr && SeekNode(writer, node, first - k * c);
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
bool NextSequentialMCU(JPGImageRecord *rec, StripWriter &writer, int64_t m)
{
    while (true) {
        JPGEcsNode *node = rec->ppEcsIndex[rec->nNextStrip];
        if (node->nDamaged) return false;
        if (kOutput ? writer.Decode(m, node) : writer.Skip(node)) {
            ++rec->nNextMCU;
            return true;
        }
        if (node->ulPos >= node->ulLength && rec->nNextStrip + 1 < rec->lStripCount) {
            ++rec->nNextStrip;
            continue;
        }
        node->nDamaged = 1;
        return false;
    }
}

JPGMsg DecodeSequential(JPGImageRecord *rec, StripWriter &writer, int64_t mStart, int64_t mEnd)
{
    if (rec->nNextMCU > mStart) {
        for (int32_t k = 0; k < rec->lStripCount; ++k) RewindNode(rec->ppEcsIndex[k]);
        rec->nNextStrip = 0;
        rec->nNextMCU = 0;
    }
    JPGMsg result = JPGMsg_Ok;
    bool damaged = false;
    while (!damaged && rec->nNextMCU < mStart) damaged = !NextSequentialMCU<false>(rec, writer, rec->nNextMCU);
    for (int64_t m = mStart; m < mEnd; ++m) {
        if (!damaged && NextSequentialMCU<true>(rec, writer, m)) continue;
        damaged = true;
        writer.Fill(m);
        result = JPGMsg_DamagedData;
    }
    return result;
}

}  // namespace

JPGMsg jpgDecodeStripMCUs(JPGImageRecord *rec, const JPGPixelLayout &layout, uchar *pBuffer, int y0, int y1,
                          size_t ulBytesPerLine, int nId)
{
    if (rec == nullptr || pBuffer == nullptr || rec->ppEcsIndex == nullptr || rec->lStripCount <= 0)
        return JPGMsg_BadImageId;
    if (y1 <= y0) return JPGMsg_Ok;
    StripPlan plan = MakePlan(rec, layout);
    u8 *rowPlanes = nullptr;
    if (plan.nComp == 3) {
        rowPlanes = AllocateMemoryInternal(nullptr, StripWriter::RowPlaneBytes(plan), 0);
        if (rowPlanes == nullptr) {
            KVLOG(1, "Error!!ID=%d, MSGOut: %d, Allocate size: %zu\n", nId, JPGMsg_LowMemory,
                  StripWriter::RowPlaneBytes(plan));
            return JPGMsg_LowMemory;
        }
    }
    StripWriter writer(plan, pBuffer, y0, y1, ulBytesPerLine, rowPlanes);
    int64_t mStart = (y0 / plan.mcuH) * plan.mcusPerRow;
    int64_t mEnd = std::min<int64_t>(((y1 + plan.mcuH - 1) / plan.mcuH) * plan.mcusPerRow, plan.totalMCUs);
    JPGMsg result = rec->lStripMCUCount > 0 ? DecodeWithRestarts(rec, writer, mStart, mEnd)
                                            : DecodeSequential(rec, writer, mStart, mEnd);
    writer.Finish();
    FreeMemoryInternal(rowPlanes);
    return result;
}
