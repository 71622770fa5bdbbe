// Records and helpers shared by the own codec and the strip tools: the
// quantisation and Huffman table records with the builders of their fast
// forms, the chain of entropy-coded segment nodes, and the byte-level
// helpers (channel offsets, big-endian fields, stream bits, markers).
#pragma once

#include <cstring>

#include "imagelib/base/KVTypes.h"
#include "imagelib/codec/JPGTables.h"

struct JPGQuantTable {
    u8 byQuant[64];       // natural order
    int32_t nScaled[64];  // AAN-scaled: decoder multipliers or encoder divisors
};

constexpr int JPGFastBits = 10;
struct JPGHuffTable {
    int nCodeCount;         // sum of byBits, at most 256
    u8 byBits[16];          // codes of length 1 to 16
    u8 byHuffVal[256];      // symbols in code order
    u16 wCode[256];         // code of each code index, right-aligned
    u8 byCodeLength[256];   // length of each code index
    u8 bySymbolIndex[256];  // encoder: code index of each symbol
    u8 byClassStart[17];    // first code index with c leading one bits
    int nShortCodeCount;    // code indices whose code has at most 8 bits
    u8 byLookup[256];       // code index of the short code prefixing a byte, 255 none
    // Decoder fast forms: (length << 8) | symbol of the code of at most
    // JPGFastBits bits that prefixes each JPGFastBits-bit value (0 when
    // none), and per length 1..16 the largest code (-1 when none) and the
    // code index minus the first code.
    u16 wFastLookup[1 << 10];
    int32_t nMaxCode[18];
    int32_t nValOffset[17];
};

// One entropy-coded segment, in practice one restart interval, with no
// stuffing bytes and no markers. The data buffer always has JPGEcsRoom
// zeroed bytes behind its capacity, so the bit fetch may look ahead.
constexpr size_t JPGEcsRoom = 32;
struct JPGEcsNode {
    uchar *pData;
    size_t ulLength;    // encoder while filling: capacity; otherwise: data bytes
    size_t ulPos;       // byte cursor
    int32_t nBitPos;    // bit cursor 0..7 from the most significant bit
    int32_t nMCUCount;  // MCUs coded or decoded in this node so far
    int32_t nDCPred[4];
    int32_t nDamaged;  // decoder: the interval's data proved damaged
    JPGEcsNode *pNext;
};

// Table builders.
JPGMsg jpgBuildQuantTb(int nIsEncoder, JPGQuantTable *pTable, int nShift);
// Fills the codes and the fast forms from byBits and nCodeCount. A table
// whose counts over-subscribe the code space (no canonical code exists) is
// refused with JPGMsg_DamagedHeader, so no table index ever runs past 256.
JPGMsg jpgBuildHuffTb(JPGHuffTable *pTable);
JPGMsg jpgSortHuffTb(JPGHuffTable *pTable);
JPGMsg jpgBuildZeroPositionTable(int nFill, u8 *pTable);
// Loads a standard table (counts and symbols) and builds it, filling the
// encoder's symbol index.
JPGMsg jpgLoadHuffTb(JPGHuffTable *pTable, const JPGStdHuffman &source);

// Segment chain.
// The buffer to write in, with room for `used` bytes already held and at
// least `growth` more: the old one, a grown copy, or a new zeroed one of
// `first` bytes; null when memory is short (the old buffer is then kept).
uchar *jpgAllocateECSData(uchar *pOld, size_t ulUsed, size_t *pulCapacity, size_t ulFirst, size_t ulGrowth);
// A new zeroed node whose buffer holds ulFirst bytes; the count rises by one.
JPGEcsNode *jpgAllocateFirstECS(int32_t *plCount, size_t ulFirst, size_t ulGrowth);
void jpgFreeECS(JPGEcsNode *pHead);

// The frame a header claims against the data that follow it. A decoder
// makes its output from the frame's size, so a few bytes that claim 65535 x
// 65535 pixels would have it allocate gigabytes of lines the stream cannot
// fill. Every 8 x 8 block of every component of a Huffman-coded image costs
// at least one bit (its DC code, in any scan), so a frame of more blocks
// than 8 x the bytes of its entropy-coded data (or an upper bound of them)
// describes no image those bytes hold. nComponents from 1 to 4, sampling
// factors from 1 to 4.
u64 jpgFrameBlocks(long lWidth, long lHeight, int nComponents, const u8 *pbyH, const u8 *pbyV);
bool jpgFrameFitsEntropyData(long lWidth, long lHeight, int nComponents, const u8 *pbyH, const u8 *pbyV,
                             u64 ulEntropyBytes);
// An arithmetic-coded scan can code a block in far less than a bit: for
// those the bridge takes no image of more pixels than this (64 Mpixel, an A3
// page at 600 dots per inch being 35 Mpixel).
inline constexpr u64 JPGArithmeticPixelLimit = u64{1} << 26;

// Byte offsets of R, G, B and the fourth byte for 1, 3 or 4 bytes per pixel.
JPGMsg jpgGetRGBChannelSequence(int nBytesPerPixel, int nChannelSeq, int32_t *pR, int32_t *pG, int32_t *pB,
                                int32_t *pX);

// Field readers and writers. The `_LittleEndian` forms are the ones a
// little-endian host uses for JPEG fields, which are big-endian: they read
// and write big-endian. The `_BigEndian` forms read and write little-endian
// (TIFF "II"). Callers check the bounds first; cursors advance.
inline u16 jpgGetWord_LittleEndian(const uchar *p, size_t *pPos)
{
    u16 v = static_cast<u16>((p[*pPos] << 8) | p[*pPos + 1]);
    *pPos += 2;
    return v;
}
inline u32 jpgGetDWord_LittleEndian(const uchar *p, size_t *pPos)
{
    u32 v = (static_cast<u32>(p[*pPos]) << 24) | (static_cast<u32>(p[*pPos + 1]) << 16) |
            (static_cast<u32>(p[*pPos + 2]) << 8) | p[*pPos + 3];
    *pPos += 4;
    return v;
}
inline u16 jpgGetWord_BigEndian(const uchar *p, size_t *pPos)
{
    u16 v = static_cast<u16>(p[*pPos] | (p[*pPos + 1] << 8));
    *pPos += 2;
    return v;
}
inline u32 jpgGetDWord_BigEndian(const uchar *p, size_t *pPos)
{
    u32 v = p[*pPos] | (static_cast<u32>(p[*pPos + 1]) << 8) | (static_cast<u32>(p[*pPos + 2]) << 16) |
            (static_cast<u32>(p[*pPos + 3]) << 24);
    *pPos += 4;
    return v;
}
inline void jpgPutWord_LittleEndian(u32 v, uchar *p, size_t *pPos)
{
    p[(*pPos)++] = static_cast<uchar>(v >> 8);
    p[(*pPos)++] = static_cast<uchar>(v);
}
inline void jpgPutDWord_LittleEndian(u32 v, uchar *p, size_t *pPos)
{
    jpgPutWord_LittleEndian(v >> 16, p, pPos);
    jpgPutWord_LittleEndian(v & 0xFFFF, p, pPos);
}
inline void jpgPutWord_BigEndian(u32 v, uchar *p, size_t *pPos)
{
    p[(*pPos)++] = static_cast<uchar>(v);
    p[(*pPos)++] = static_cast<uchar>(v >> 8);
}
inline void jpgPutDWord_BigEndian(u32 v, uchar *p, size_t *pPos)
{
    jpgPutWord_BigEndian(v & 0xFFFF, p, pPos);
    jpgPutWord_BigEndian(v >> 16, p, pPos);
}

// The 32 stream bits that start at bit b (0..7) of byte p, first stream bit
// most significant. Reads the bytes p to p + 7.
inline u32 jpgPeekStreamBits(const uchar *p, int b)
{
    u64 w;
    std::memcpy(&w, p, sizeof w);
    w = __builtin_bswap64(w);
    return static_cast<u32>((w << b) >> 32);
}

// Next marker code from the cursor (0x00 for a stuffed 0xFF 0x00), the
// cursor then just behind it; -1 at the end of the data.
int jpgReadJpegTag(const uchar *pData, size_t *pPos, size_t ulSize);
// The same; for markers other than SOI and EOI also the 16-bit segment
// length behind the marker (the cursor is not moved over it).
int jpgReadJpegTagSize(const uchar *pData, size_t *pPos, u32 *pLength, size_t ulSize);
// 0 on every host: the helpers are chosen for a little-endian host.
int jpgIsBigEndian();

// Allocation wrappers: internal buffers, and buffers handed to a caller.
uchar *jpgAllocateRetry(uchar *pBuffer, size_t ulSize);
uchar *jpgAllocateRetryExt(uchar *pBuffer, size_t ulSize);

// Marker codes.
constexpr int JPG_SOF0 = 0xC0;
constexpr int JPG_DHT = 0xC4;
constexpr int JPG_RST0 = 0xD0;
constexpr int JPG_SOI = 0xD8;
constexpr int JPG_EOI = 0xD9;
constexpr int JPG_SOS = 0xDA;
constexpr int JPG_DQT = 0xDB;
constexpr int JPG_DNL = 0xDC;
constexpr int JPG_DRI = 0xDD;
constexpr int JPG_APP0 = 0xE0;
constexpr int JPG_APP1 = 0xE1;
constexpr int JPG_APP14 = 0xEE;
constexpr int JPG_COM = 0xFE;
