// MCU coding of the own encoder: block extraction with colour conversion,
// forward transform, quantisation and Huffman coding into the node of each
// restart interval. Built with -fwrapv (see JPGIdct.cpp).
#include <algorithm>

#include "imagelib/base/JPGEngineSwitch.h"
#include "imagelib/base/KVDebugLog.h"
#include "imagelib/base/KVMemory.h"
#include "imagelib/codec/JPGEncoder.h"
#include "imagelib/codec/JPGIdct.h"
#include "imagelib/codec/JPGSimd.h"

namespace {

// Room kept free in a node before each MCU: six blocks of 64 codes of at
// most 26 bits each fit with margin.
constexpr size_t kMCURoom = 2048;
constexpr size_t kNodeGrowth = 1 << 20;
constexpr int32_t kMaxAC = 1023;

// RGB to YCbCr with 12 fractional bits; the chroma tables of B carry the
// offset 128 x 4096.
struct RgbTables {
    int32_t r[3][256], g[3][256], b[3][256];
    RgbTables()
    {
        for (int v = 0; v < 256; ++v) {
            r[0][v] = 1225 * v;
            g[0][v] = 2404 * v;
            b[0][v] = 467 * v;
            r[1][v] = -690 * v;
            g[1][v] = -1356 * v;
            b[1][v] = 2048 * v + 524288;
            r[2][v] = 2048 * v;
            g[2][v] = -1714 * v;
            b[2][v] = -332 * v + 524288;
        }
    }
};

const RgbTables &Rgb()
{
    static const RgbTables tables;
    return tables;
}

struct EncodeTable {
    u32 code[256];  // (length << 16) | code of each symbol
};

struct EncComponent {
    const EncodeTable *dc, *ac;
    const u64 *recip;                // zigzag order
    const JPGQuantRecip *recipAvx2;  // natural order
    const JPGRowSampler *sampler;    // colour on the AVX2 path
    int h, v, repH, repV;
};

struct EncPlan {
    EncComponent comp[3];
    int nComp, mcuW, mcuH, width, height, bpp, noTransform;
    bool avx2;          // blocks prepared by the AVX2 path (gray, or colour converted from RGB)
    int32_t offset[3];  // byte offsets of R, G, B
    EncodeTable tables[8];
    u64 recip[4][64];
    JPGQuantRecip recipAvx2[4];
    JPGRowSampler sampler[3];
};

void BuildEncodeTable(const JPGHuffTable *t, EncodeTable *e)
{
    std::memset(e->code, 0, sizeof e->code);
    for (int i = 0; i < t->nCodeCount; ++i)
        e->code[t->byHuffVal[i]] = (static_cast<u32>(t->byCodeLength[i]) << 16) | t->wCode[i];
}

// Bits written most significant first into a zero-filled buffer; whole
// bytes go out, the bits of a byte being filled wait in the accumulator.
struct BitWriter {
    uchar *buf;
    size_t pos;
    u64 acc;
    int n;

    // At most 27 bits at a time: a code of up to 16 bits with its value.
    void Put(u32 value, int bits)
    {
        acc = (acc << bits) | (value & ((1u << bits) - 1));
        n += bits;
        if (n >= 32) {
            n -= 32;
            u32 word = __builtin_bswap32(static_cast<u32>(acc >> n));
            std::memcpy(buf + pos, &word, sizeof word);
            pos += 4;
        }
    }
    void Flush()
    {
        while (n >= 8) {
            n -= 8;
            buf[pos++] = static_cast<uchar>(acc >> n);
        }
        acc &= (u64{1} << n) - 1;
    }
};

inline int BitCount(u32 v) { return v == 0 ? 0 : 32 - __builtin_clz(v); }

// A symbol's code followed by the low s bits of its value.
inline void PutSymbol(BitWriter &w, const EncodeTable *t, int symbol, u32 value = 0, int s = 0)
{
    u32 e = t->code[symbol];
    int length = static_cast<int>(e >> 16);
    w.Put(((e & 0xFFFF) << s) | (value & ((1u << s) - 1)), length + s);
}

// Truncates toward zero, then lowers a negative quotient by one more
// (-2.7 gives -3, -1.0 gives -2, -0.6 gives 0). Without branches: for a
// negative x the quotient q becomes ~q = -q - 1, and 0 stays 0.
inline int32_t Quantise(int32_t x, u64 recip)
{
    const int32_t sign = x >> 31;
    const u32 a = static_cast<u32>((x ^ sign) - sign);
    const int32_t q = static_cast<int32_t>((a * recip) >> 32);
    return (q ^ sign) & -static_cast<int32_t>(q != 0);
}

// The low s bits a value is written with: those of v - 1 when v is negative.
inline u32 ValueBits(int32_t v) { return static_cast<u32>(v < 0 ? v - 1 : v); }
inline int Category(int32_t v) { return BitCount(static_cast<u32>(v < 0 ? -v : v)); }

// Transforms and quantises a block of samples: the values in zigzag order,
// and the mask of the AC positions that are not zero.
u64 PrepareBlock(int32_t *block, const EncComponent &p, int16_t *zz)
{
    jpgFdctFast(block);
    u64 nonZero = 0;
    for (int k = 1; k < 64; ++k) {
        const int32_t v = std::clamp(Quantise(block[pZz2Org[k]], p.recip[k]), -kMaxAC, kMaxAC);
        zz[k] = static_cast<int16_t>(v);
        nonZero |= static_cast<u64>(v != 0) << k;
    }
    zz[0] = static_cast<int16_t>(std::clamp(Quantise(block[0], p.recip[0]), -kMaxAC - 1, kMaxAC));
    return nonZero;
}

// Codes a block from its values, in zigzag order or (kNatural) in natural
// order, and the mask of its non-zero AC terms by zigzag position.
template <bool kNatural>
void EmitBlock(BitWriter &w, const int16_t *values, u64 nonZero, const EncComponent &p, int32_t *pred)
{
    const int32_t dc = values[0];
    const int32_t diff = dc - *pred;
    *pred = dc;
    const int ds = Category(diff);
    PutSymbol(w, p.dc, ds, ValueBits(diff), ds);

    int previous = 0;
    while (nonZero != 0) {
        const int k = __builtin_ctzll(nonZero);
        nonZero &= nonZero - 1;
        int run = k - previous - 1;
        for (; run >= 16; run -= 16) PutSymbol(w, p.ac, 0xF0);
        const int32_t v = values[kNatural ? pZz2Org[k] : k];
        const int s = Category(v);
        PutSymbol(w, p.ac, (run << 4) | s, ValueBits(v), s);
        previous = k;
    }
    if (previous != 63) PutSymbol(w, p.ac, 0x00);
}

// One block of samples minus 128: every repH-th pixel of every repV-th line
// from the block's corner.
void SampleBlock(const EncPlan &plan, int ci, const uchar *src, size_t stride, int32_t *out)
{
    const EncComponent &p = plan.comp[ci];
    if (plan.nComp == 1) {
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c) out[8 * r + c] = src[r * stride + c] - 128;
        return;
    }
    const int bpp = plan.bpp;
    if (plan.noTransform) {
        const int32_t o = plan.offset[ci];
        for (int r = 0; r < 8; ++r) {
            const uchar *line = src + static_cast<size_t>(r * p.repV) * stride;
            for (int c = 0; c < 8; ++c) out[8 * r + c] = line[c * p.repH * bpp + o] - 128;
        }
        return;
    }
    const RgbTables &t = Rgb();
    const int32_t *tr = t.r[ci], *tg = t.g[ci], *tb = t.b[ci];
    const int32_t oR = plan.offset[0], oG = plan.offset[1], oB = plan.offset[2];
    for (int r = 0; r < 8; ++r) {
        const uchar *line = src + static_cast<size_t>(r * p.repV) * stride;
        for (int c = 0; c < 8; ++c) {
            const uchar *px = line + c * p.repH * bpp;
            out[8 * r + c] = ((tr[px[oR]] + tg[px[oG]] + tb[px[oB]]) >> 12) - 128;
        }
    }
}

void EncodeMCU(const EncPlan &plan, BitWriter &w, JPGEcsNode *node, const uchar *src, size_t stride)
{
    alignas(32) int32_t block[64];
    alignas(32) int16_t values[64];
    for (int ci = 0; ci < plan.nComp; ++ci) {
        const EncComponent &p = plan.comp[ci];
        for (int bv = 0; bv < p.v; ++bv) {
            for (int bh = 0; bh < p.h; ++bh) {
                const uchar *corner = src + static_cast<size_t>(bv * 8 * p.repV) * stride +
                                      static_cast<size_t>(bh * 8 * p.repH * plan.bpp);
                if (plan.avx2) {
                    const u64 nonZero = jpgPrepareBlockAvx2(corner, stride, p.repV, plan.nComp == 1 ? -1 : ci,
                                                            p.sampler, p.recipAvx2, values);
                    EmitBlock<true>(w, values, nonZero, p, &node->nDCPred[ci]);
                } else {
                    SampleBlock(plan, ci, corner, stride, block);
                    const u64 nonZero = PrepareBlock(block, p, values);
                    EmitBlock<false>(w, values, nonZero, p, &node->nDCPred[ci]);
                }
            }
        }
    }
    ++node->nMCUCount;
}

bool MakePlan(const JPGImageRecord *rec, EncPlan *plan)
{
    plan->nComp = rec->nComponents;
    plan->mcuW = rec->lMCUWidth;
    plan->mcuH = rec->lMCUHeight;
    plan->width = rec->nWidth;
    plan->height = rec->nHeight;
    plan->bpp = rec->nBytesPerPixel;
    plan->noTransform = rec->nNoTransform;
    int32_t x = 0;
    if (!JPGSucceeded(jpgGetRGBChannelSequence(rec->nBytesPerPixel, rec->nChannelSeq, &plan->offset[0],
                                               &plan->offset[1], &plan->offset[2], &x)))
        return false;
    for (int id = 0; id < 4; ++id) {
        if (rec->pDCHuff[id] != nullptr && id < 2) BuildEncodeTable(rec->pDCHuff[id], &plan->tables[2 * id]);
        if (rec->pACHuff[id] != nullptr && id < 2) BuildEncodeTable(rec->pACHuff[id], &plan->tables[2 * id + 1]);
        if (rec->pQuant[id] != nullptr)
            for (int i = 0; i < 64; ++i) {
                // ceil(2^32 / d): exact truncated quotients for |x| < 2^16 and d < 2^16.
                const u64 d = static_cast<u64>(std::max(rec->pQuant[id]->nScaled[pZz2Org[i]], 1));
                plan->recip[id][i] = ((u64{1} << 32) + d - 1) / d;
                const int n = pZz2Org[i];
                plan->recipAvx2[id].ulLow[n] = static_cast<u32>(plan->recip[id][i]);
                plan->recipAvx2[id].nUnit[n] = d == 1 ? -1 : 0;
            }
    }
    plan->avx2 = jpgOwnCodecPath() == JPGSimdPath::Avx2 && (plan->nComp == 1 || !plan->noTransform);
    for (int c = 0; c < plan->nComp; ++c) {
        int q = rec->byQuantIdx[c], dc = rec->byDCIdx[c], ac = rec->byACIdx[c];
        if (q > 3 || rec->pQuant[q] == nullptr || dc > 1 || ac > 1) return false;
        if (plan->nComp == 3)
            jpgMakeRowSampler(&plan->sampler[c], plan->bpp, rec->byRepH[c], plan->offset[0], plan->offset[1],
                              plan->offset[2]);
        plan->comp[c] = EncComponent{&plan->tables[2 * dc], &plan->tables[2 * ac + 1],
                                     plan->recip[q],        &plan->recipAvx2[q],
                                     &plan->sampler[c],     rec->byH[c],
                                     rec->byV[c],           rec->byRepH[c],
                                     rec->byRepV[c]};
    }
    return true;
}

// Copies lines into the MCU-row buffer: the last pixel repeated across the
// aligned width, the last line repeated down to the MCU height.
void FillRowBuffer(const EncPlan &plan, const uchar *src, size_t srcStride, int lines, uchar *row, size_t rowStride)
{
    const size_t used = static_cast<size_t>(plan.width) * plan.bpp;
    for (int y = 0; y < plan.mcuH; ++y) {
        uchar *dst = row + y * rowStride;
        if (y >= lines) {
            std::memcpy(dst, row + (lines - 1) * rowStride, rowStride);
            continue;
        }
        std::memcpy(dst, src + y * srcStride, used);
        const uchar *lastPixel = dst + used - plan.bpp;
        for (size_t at = used; at < rowStride; at += plan.bpp) std::memcpy(dst + at, lastPixel, plan.bpp);
    }
}

// Makes room for one more MCU in an open node.
bool EnsureRoom(BitWriter &w, JPGEcsNode *node)
{
    if (node->ulLength - w.pos >= kMCURoom) return true;
    size_t capacity = node->ulLength;
    uchar *grown = jpgAllocateECSData(node->pData, w.pos, &capacity, capacity, kNodeGrowth);
    if (grown == nullptr) return false;
    node->pData = w.buf = grown;
    node->ulLength = capacity;
    return true;
}

JPGMsg EncodeRows(const EncPlan &plan, JPGEcsNode *node, const uchar *pBuffer, int y0, int rowFrom, int rowTo,
                  size_t bpl, uchar *rowBuffer, size_t rowStride, int id)
{
    BitWriter w{node->pData, node->ulPos, 0, node->nBitPos};
    if (w.n > 0) w.acc = node->pData[w.pos] >> (8 - w.n);
    JPGMsg result = JPGMsg_Ok;
    const int mcus = (plan.width + plan.mcuW - 1) / plan.mcuW;
    const bool aligned = plan.width % plan.mcuW == 0;
    for (int ry = rowFrom; ry < rowTo && JPGSucceeded(result); ry += plan.mcuH) {
        int lines = std::min(plan.mcuH, plan.height - ry);
        const uchar *src = pBuffer + static_cast<size_t>(ry - y0) * bpl;
        size_t stride = bpl;
        if (!aligned || lines < plan.mcuH) {
            FillRowBuffer(plan, src, bpl, lines, rowBuffer, rowStride);
            src = rowBuffer;
            stride = rowStride;
        }
        for (int mx = 0; mx < mcus; ++mx) {
            if (!EnsureRoom(w, node)) {
                KVLOG(1, "Error!!ID=%d, MSGOut: %d, Allocate ECS\n", id, JPGMsg_LowMemory);
                result = JPGMsg_LowMemory;
                break;
            }
            EncodeMCU(plan, w, node, src + static_cast<size_t>(mx) * plan.mcuW * plan.bpp, stride);
        }
    }
    w.Flush();
    node->ulPos = w.pos;
    node->nBitPos = w.n;
    node->pData[w.pos] = static_cast<uchar>(w.n > 0 ? (w.acc << (8 - w.n)) : 0);
    return result;
}

// Closes a node at its interval's end: the last byte's unused bits are set
// to 1 and the length becomes the bytes used.
void CloseNode(JPGEcsNode *node)
{
    size_t length = node->ulPos;
    if (node->nBitPos > 0) {
        node->pData[length] |= static_cast<uchar>((1 << (8 - node->nBitPos)) - 1);
        ++length;
    }
    node->ulLength = length;
    node->ulPos = 0;
    node->nBitPos = 0;
}

}  // namespace

JPGMsg jpgEncodeStripMCUs(JPGImageRecord *rec, const uchar *pBuffer, int y0, int y1, size_t ulBytesPerLine, int nId)
{
    auto *plan = KVNewZeroed<EncPlan>();
    if (plan == nullptr) return JPGMsg_LowMemory;
    if (!MakePlan(rec, plan)) {
        FreeMemoryInternal(plan);
        return JPGMsg_WrongParameters;
    }
    const size_t rowStride = static_cast<size_t>((plan->width + plan->mcuW - 1) / plan->mcuW) * plan->mcuW * plan->bpp;
    uchar *rowBuffer = AllocateMemoryInternal(nullptr, rowStride * plan->mcuH, 0);
    if (rowBuffer == nullptr) {
        KVLOG(1, "Error!!ID=%d, MSGOut: %d, Allocate size: %zu\n", nId, JPGMsg_LowMemory, rowStride * plan->mcuH);
        FreeMemoryInternal(plan);
        return JPGMsg_LowMemory;
    }
    JPGMsg result = JPGMsg_Ok;
    const int L = rec->nIntervalLines;
    for (int k = y0 / L; k * L < y1 && JPGSucceeded(result); ++k) {
        JPGEcsNode *node = rec->ppEcsIndex[k];
        int intervalEnd = std::min((k + 1) * L, rec->nHeight);
        int rowFrom = std::max(y0, k * L), rowTo = std::min(y1, intervalEnd);
        result = EncodeRows(*plan, node, pBuffer, y0, rowFrom, rowTo, ulBytesPerLine, rowBuffer, rowStride, nId);
        if (JPGSucceeded(result) && rowTo == intervalEnd) CloseNode(node);
    }
    FreeMemoryInternal(rowBuffer);
    FreeMemoryInternal(plan);
    return result;
}
