/*
 * Drives the library's own codec through a whole image in strips. Each direction opens an image
 * under an id, passes that id to every strip call, and resets it at the end. Decoding takes the
 * image size from the stream before it allocates pixels; encoding collects the finished stream
 * only after the last strip. The first result that does not count as success ends the strip loop.
 */
#include "tests/imagelib/own_codec.h"

#include <algorithm>

OwnDecoded OwnDecode(const Bytes &jpeg, long bitsPerPixel, long channelSeq, int stripLines, uint8_t fill)
{
    OwnDecoded d;
    int id = 0;
    long bpp = 0, width = 0, height = 0;
    d.result = KVJPGWriteJFIF(&id, jpeg.data(), jpeg.size(), 0, &bpp, &width, &height, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr);
    if (!JPGSucceeded(d.result)) return d;
    d.width = static_cast<int>(width);
    d.height = static_cast<int>(height);
    // Rounds up to whole bytes: 10 pixels of 1 bit take 2 bytes.
    d.bytesPerLine = static_cast<size_t>((bitsPerPixel * width + 7) / 8);
    // Lines the decoder never writes keep the fill value, so a caller can recognise them.
    d.pixels.assign(d.bytesPerLine * d.height, fill);
    int lines = stripLines > 0 ? stripLines : d.height;
    for (int y = 0; y < d.height; y += lines) {
        d.result = KVJPGJpegDecoderStrip(&id, d.pixels.data() + y * d.bytesPerLine, bitsPerPixel, channelSeq, y,
                                         std::min(lines, d.height), static_cast<long>(d.bytesPerLine));
        // A damaged strip still counts as delivered. The limit matters for the last one: 100 lines
        // in strips of 32 would reach 128.
        if (d.result == JPGMsg_Ok || d.result == JPGMsg_DamagedData) d.linesDelivered = std::min(d.height, y + lines);
        if (!JPGSucceeded(d.result)) break;
    }
    KVJPGResetJpeg(&id);
    return d;
}

Bytes OwnEncode(const Bytes &image, int width, int height, size_t bytesPerLine, const OwnEncodeOptions &o,
                JPGMsg *pResult)
{
    int id = 0;
    JPGMsg result = KVJPGJpegEncoder(&id, o.compact, o.sampling, o.quality, o.bitsPerPixel, o.channelSeq, width, height,
                                     o.xResolution, o.yResolution);
    u64 size = 0;
    int lines = o.stripLines > 0 ? o.stripLines : height;
    for (int y = 0; JPGSucceeded(result) && y < height; y += lines)
        result = KVJPGWriteStrip(&id, image.data() + y * bytesPerLine, y, std::min(lines, height),
                                 static_cast<long>(bytesPerLine), &size);
    Bytes stream;
    if (JPGSucceeded(result)) {
        // Sized from the value the last strip call left in size, so this has to wait for the loop
        // to finish.
        stream.resize(size);
        result = KVJPGReadJFIF(&id, stream.data(), size);
    }
    KVJPGResetJpeg(&id);
    // A failed read would otherwise leave a buffer of the right size without a valid stream.
    if (!JPGSucceeded(result)) stream.clear();
    if (pResult != nullptr) *pResult = result;
    return stream;
}

void ReleaseAllIds()
{
    // The reset takes a pointer, so the constant standing for all ids needs a variable.
    int all = JPGAllImageIds;
    KVJPGResetJpeg(&all);
}
