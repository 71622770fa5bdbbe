// A table of images for the own codec's two paths: sizes that are not
// multiples of 8 or 16, gray, 4:4:4, 4:2:2, 1x2, 4:2:0, every channel
// sequence, restart intervals, strips. Each case is encoded and its stream
// decoded into several layouts; CodecCaseChecksum sums up all of it.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tests/imagelib/own_codec.h"

struct CodecCase {
    const char *name;
    int width, height;
    long bits, seq, sampling;
    bool compact;
    int stripLines;  // strips of the encoder and of the decoder; 0: one call
};

inline void PrintTo(const CodecCase &c, std::ostream *os) { *os << c.name; }

extern const std::vector<CodecCase> kCodecCases;

// What the own codec makes of a case: the stream and the decoded lines of
// every layout, one after the other.
struct CodecCaseOutput {
    Bytes stream;
    Bytes decoded;
};
CodecCaseOutput RunCodecCase(const CodecCase &c);

// FNV-1a over stream and decoded lines.
uint64_t CodecCaseChecksum(const CodecCaseOutput &out);
