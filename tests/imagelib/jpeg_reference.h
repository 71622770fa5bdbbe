// The reference codec of the tests: libjpeg-turbo as installed, linked into
// the tests only. Also test images and the measures the tests compare with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

struct RefEncodeOptions {
    int components = 1;        // 1 gray, 3 colour, 4 CMYK
    int lumaH = 1, lumaV = 1;  // sampling factors of component 0
    int quality = 75;
    bool optimize = false;  // optimised Huffman tables
    int restartRows = 0;    // restart interval in MCU rows
    int restartMCUs = 0;    // restart interval in MCUs
    bool progressive = false;
    bool arithmetic = false;
    bool fastDct = false;  // the fast integer transform instead of the default
    int dotsPerInch = 0;   // resolution in APP0; 0 leaves libjpeg-turbo's 1:1 aspect
    // Quantisation tables 0 (luminance) and 1 (chrominance) in natural order,
    // in place of those of libjpeg-turbo's quality curve; null keeps those.
    const uint8_t *quantTables[2] = {nullptr, nullptr};
};

// Encodes packed samples (components bytes per pixel); empty on failure.
Bytes RefEncode(const Bytes &pixels, int width, int height, const RefEncodeOptions &options);

struct RefDecoded {
    bool ok = false;
    int width = 0, height = 0, components = 0;
    long warnings = 0;
    Bytes pixels;  // packed, gray or RGB
};
// Decodes with the fast integer transform and no fancy upsampling.
RefDecoded RefDecode(const Bytes &jpeg, bool rgb);
// The same into a buffer the caller gives, lines `stride` bytes apart;
// false when the stream does not decode or does not fit.
bool RefDecodeInto(const Bytes &jpeg, bool rgb, uint8_t *out, size_t stride, size_t capacity);

// Test images: smooth gradients with sharp text-like marks and some noise,
// packed with `components` bytes per pixel.
Bytes MakeTestImage(int width, int height, int components, unsigned seed = 1);

// A scanned page: white paper, lines of dark text-like strokes, and a
// photo-like block of gradients with some grain.
Bytes MakePageImage(int width, int height, int components);

// Peak signal-to-noise ratio in dB of two equally sized buffers.
double Psnr(const Bytes &a, const Bytes &b);
// Largest absolute difference of two equally sized buffers.
int MaxDifference(const Bytes &a, const Bytes &b);

// Repacks RGB pixels into the layout of a channel sequence code 1..5.
Bytes PackRgb(const Bytes &rgb, int channelSeq, size_t bytesPerLine, int width, int height);
// Takes R, G, B back out of a layout.
Bytes UnpackRgb(const uint8_t *data, int channelSeq, size_t bytesPerLine, int width, int height);

// Makes libjpeg-turbo use its plain C code, so its fast integer transform is
// the one the own decoder matches; call before the first reference call.
void RefUseNoSimd();
