// Calls of the exported decode and encode functions for the tests, through
// function pointers: the library linked in, or a copy loaded with dlopen.
#pragma once

#include <cstdint>
#include <vector>

#include "kelvane.h"

using Bytes = std::vector<uint8_t>;

struct KvFunctions {
    decltype(&::JpegDecoder) decode;
    decltype(&::JpegEncoder) encode;
    decltype(&::FreeMemory) freeMemory;
};

// A smooth test picture with marks, `components` bytes per pixel.
Bytes Gradient(int width, int height, int components);

// A record asking to encode a raw image of the kind (2 gray, 4 RGB, 8 and
// 16 with a fourth byte) at quality level 10.
NIDATA EncodeRecord(int width, int height, int kind);

struct KvResult {
    long message = 0;
    long status = 0;
    Bytes data;
    NIDATA ni{};
};

// Encodes with the library allocating the stream.
KvResult Encode(const KvFunctions &kv, const Bytes &pixels, const NIDATA &request);
// Decodes into the layout of the kind in strips of stripLines (0: one call),
// the library allocating each strip, and joins the strips. Stops at the first
// failing call.
KvResult Decode(const KvFunctions &kv, const Bytes &jpeg, int kind, int stripLines);
