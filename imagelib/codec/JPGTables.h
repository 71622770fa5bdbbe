// Constant tables of the own baseline codec, built into the library.
#pragma once

#include <array>

#include "imagelib/base/KVTypes.h"

// Natural (row-major) index of each zigzag position 0..63. Positions 64 to
// 79 lead to index 64, a spare slot behind the 64 coefficients of a block:
// a damaged run that moves past the last position lands there.
extern const u8 pZz2Org[80];
// 64 zeros, the values 0 to 255, 64 times 255: index v + 64 clamps v from
// -64 to 319.
extern const std::array<u8, 384> pRangeBYTE;
// Samples after the inverse transform: index x & 1023 turns the level-shifted
// output x into clamp(x + 128) for x from -512 to 511 (and wraps beyond, as
// a masked index must).
extern const std::array<u8, 1024> pIdctRange;
// Clamps v from -512 to 511 into 0..255 at index v + 512.
extern const std::array<u8, 1024> pClampRange;
// Scale factors of the AAN transform, round(a(u) a(v) 2^14), natural order.
extern const int32_t pAANScales[64];

// Quantisation tables K.1 (luminance) and K.2 (chrominance), natural order.
extern const u8 pStdLuminanceQuant[64];
extern const u8 pStdChrominanceQuant[64];

// Huffman tables K.3 to K.6: code counts by length and the symbols.
struct JPGStdHuffman {
    const u8 *byBits;  // 16 counts
    const u8 *byHuffVal;
    int nCount;  // number of symbols
};
extern const JPGStdHuffman pStdDCLuminance;
extern const JPGStdHuffman pStdDCChrominance;
extern const JPGStdHuffman pStdACLuminance;
extern const JPGStdHuffman pStdACChrominance;

// The four tables as complete DHT segments, in the order DC 0, AC 0, DC 1,
// AC 1; the first 216 bytes are the tables of a gray image.
constexpr size_t JPGDHTTemplateSize = 432;
constexpr size_t JPGDHTTemplateGraySize = 216;
extern const std::array<u8, JPGDHTTemplateSize> pDHTTemplate;
