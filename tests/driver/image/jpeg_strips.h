// Test tooling: JPEG strips made and decoded with libjpeg-turbo, and byte
// surgery on their marker segments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// A page of 8-bit samples, `components` per pixel, row after row.
struct Image {
    int width = 0;
    int height = 0;
    int components = 0;
    Bytes pixels;
};

// A page with detail in every block, so that DC and AC coefficients both matter.
Image TestPage(int width, int height, int components);
// Rows [first, first + count) of a page.
Image Rows(const Image &page, int first, int count);

struct EncodeOptions {
    int quality = 50;
    // Sampling of the first colour component; the others are 1x1.
    int hSampling = 2;
    int vSampling = 2;
    unsigned restartMCUs = 0;  // 0: no DRI segment
    bool adobe = false;        // an APP14 segment in place of APP0
    std::string comment;       // a COM segment when not empty
    // The luminance table in natural order in place of the quality's.
    const unsigned *luminance = nullptr;
};

// A complete baseline JPEG with the typical Huffman tables.
Bytes Encode(const Image &image, const EncodeOptions &options = {});
// The quantisation tables libjpeg uses at a quality, natural order.
void QualityTables(int quality, uint8_t luminance[64], uint8_t chrominance[64]);

// Decodes with box upsampling, so that every MCU decodes on its own and strips
// decoded one by one give exactly the rows of the page they were cut from.
// False, with the decoder's message in *error, for a stream it refuses.
bool Decode(const uint8_t *data, size_t size, Image *out, std::string *error = nullptr);
bool Decode(const Bytes &jpeg, Image *out, std::string *error = nullptr);

// Where the segment of a marker starts (its FF), walking from SOI; -1 none.
long FindSegment(const Bytes &jpeg, uint8_t marker);
// The entropy-coded data after the scan header, with or without the EOI.
Bytes EntropyData(const Bytes &jpeg, bool withEoi);
// Inserts a whole segment in front of the segment of `before`.
Bytes InsertSegmentBefore(const Bytes &jpeg, uint8_t before, const Bytes &segment);
// A COM segment holding `text`.
Bytes CommentSegment(const std::string &text);

// How often a two-byte marker occurs anywhere in the bytes.
int CountMarker(const uint8_t *data, size_t size, uint8_t marker);
