/*
 * Runs the own codec over a fixed table of images and condenses the results into one number, so
 * that two codec paths can be compared by checksum. RunCodecCase makes a test image, lays it out
 * in padded lines, encodes it and decodes the stream into the layouts that fit its colour. The
 * stream and the decoded lines then pass through CodecCaseChecksum in that order. A failure shows
 * as an empty part of the output, not as an error.
 */
#include "tests/imagelib/codec/codec_cases.h"

#include <cstring>

// clang-format off
const std::vector<CodecCase> kCodecCases = {
    // name                 width height bits seq sampling compact strip
    {"gray_1x1",                1,    1,   8,  0,  0, false,   0},
    {"gray_17x17",             17,   17,   8,  0,  0, false,   0},
    {"gray_100x37_strips",    100,   37,   8,  0,  0, false,  16},
    {"gray_restarts",         250, 1030,   8,  0,  0, false, 128},
    {"c444_33x21",             33,   21,  24,  1,  0, false,   0},
    {"c444_bgr_64x64",         64,   64,  24,  3,  0, true,   32},
    {"c422_rgbx_37x19",        37,   19,  32,  2, 32, false,   0},
    {"c422_130x70_strips",    130,   70,  24,  1, 32, false,  16},
    {"c12_45x33",              45,   33,  24,  1, 16, false,   0},
    {"c420_17x17",             17,   17,  24,  1, 48, false,   0},
    {"c420_xrgb_121x77",      121,   77,  32,  5, 48, false,  32},
    {"c420_bgrx_restarts",    250, 1030,  32,  4, 48, false, 128},
    {"c420_rgb_untransformed", 41,   23,  24,  0, 48, false,   0},
    {"c420_16x16",             16,   16,  24,  1, 48, false,   0},
};
// clang-format on

namespace {

struct Layout {
    long bits, seq;
};

}  // namespace

CodecCaseOutput RunCodecCase(const CodecCase &c)
{
    CodecCaseOutput out;
    const bool colour = c.bits != 8;
    const Bytes source = MakeTestImage(c.width, c.height, colour ? 3 : 1, 7);
    // The five extra bytes make the line distance differ from the pixel bytes: 17 gray pixels take
    // 22 bytes, 33 pixels of 24 bits take 104. A codec that ignored the distance would shear the
    // picture.
    const size_t bpl = static_cast<size_t>(c.bits / 8 * c.width + 5);  // lines with a gap behind
    Bytes lines = colour ? PackRgb(source, static_cast<int>(c.seq), bpl, c.width, c.height) : Bytes(bpl * c.height);
    if (!colour)
        for (int y = 0; y < c.height; ++y)
            std::memcpy(lines.data() + y * bpl, source.data() + static_cast<size_t>(y) * c.width, c.width);
    OwnEncodeOptions o;
    o.bitsPerPixel = c.bits;
    o.channelSeq = c.seq;
    o.sampling = c.sampling;
    o.quality = 72;
    o.compact = c.compact;
    o.stripLines = c.stripLines;
    out.stream = OwnEncode(lines, c.width, c.height, bpl, o);
    if (out.stream.empty()) return out;
    // The stream's own layout does not matter here: a colour stream is decoded into all five,
    // whichever one it was encoded from.
    const std::vector<Layout> layouts = colour ? std::vector<Layout>{{24, 1}, {24, 3}, {32, 2}, {32, 4}, {32, 5}}
                                               : std::vector<Layout>{{8, 0}};
    for (const Layout &l : layouts) {
        OwnDecoded d = OwnDecode(out.stream, l.bits, l.seq, c.stripLines);
        if (d.result != JPGMsg_Ok) {
            // One failing layout drops the lines of the earlier ones too, so a partial result
            // cannot pass for a complete one. The stream is kept.
            out.decoded.clear();
            return out;
        }
        out.decoded.insert(out.decoded.end(), d.pixels.begin(), d.pixels.end());
    }
    return out;
}

uint64_t CodecCaseChecksum(const CodecCaseOutput &out)
{
    // The hash runs on from the stream into the decoded lines. With both empty it stays at this
    // start value.
    uint64_t h = 14695981039346656037ull;
    auto add = [&h](const Bytes &bytes) {
        for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
    };
    add(out.stream);
    add(out.decoded);
    return h;
}
