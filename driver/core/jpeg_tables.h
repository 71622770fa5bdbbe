// The JPEG tables of ITU-T T.81 Annex K that the driver writes into device
// and page headers, and the zigzag order.
#pragma once

#include <cstdint>

// Luminance and chrominance quantisation tables (K.1, K.2), natural order.
extern const uint8_t kAnnexKLumaQuant[64];
extern const uint8_t kAnnexKChromaQuant[64];

// The typical Huffman tables (K.3 to K.6): 16 code-length counts and values.
struct HuffmanTable {
    uint8_t bits[16];
    uint8_t values[162];
    int count;  // values used
};
extern const HuffmanTable kLumaDC;
extern const HuffmanTable kLumaAC;
extern const HuffmanTable kChromaDC;
extern const HuffmanTable kChromaAC;

// The natural index of each zigzag position.
extern const uint8_t kZigzagToNatural[64];
