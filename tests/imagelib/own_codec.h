// The own codec driven through its image-id operations, for the tests.
#pragma once

#include "imagelib/codec/JPGCodec.h"
#include "tests/imagelib/jpeg_reference.h"

struct OwnDecoded {
    JPGMsg result = JPGMsg_Ok;
    int width = 0, height = 0;
    size_t bytesPerLine = 0;
    int linesDelivered = 0;  // lines of the strips that succeeded or came with damaged data
    Bytes pixels;            // in the layout asked for, bytesPerLine per line
};

// Opens the stream and decodes it in strips of stripLines (0: one call),
// into a buffer first filled with `fill`.
OwnDecoded OwnDecode(const Bytes &jpeg, long bitsPerPixel, long channelSeq, int stripLines = 0, uint8_t fill = 0x5A);

struct OwnEncodeOptions {
    long bitsPerPixel = 8;
    long channelSeq = 0;
    long quality = 75;
    long sampling = 0;
    bool compact = false;
    int stripLines = 0;  // 0: one call
    long xResolution = 300, yResolution = 300;
};

// Encodes lines of bytesPerLine bytes; empty with the result on failure.
Bytes OwnEncode(const Bytes &image, int width, int height, size_t bytesPerLine, const OwnEncodeOptions &options,
                JPGMsg *pResult = nullptr);

// Releases every own-codec id.
void ReleaseAllIds();
