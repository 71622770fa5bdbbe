// Strips for the crop engine's tests, made by either engine, and a page held
// under a crop id that is fed and fetched through the engine's functions.
#pragma once

#include <vector>

#include "imagelib/crop/JPGKVJpegCrop.h"
#include "tests/imagelib/jpeg_reference.h"

enum class StripEngine { LibJpegTurbo, OwnCodec };

struct StripSpec {
    int width = 64;
    int components = 1;
    int lumaH = 1, lumaV = 1;  // sampling factors of the first component
    int quality = 80;
    int dotsPerInch = 300;
    StripEngine engine = StripEngine::LibJpegTurbo;
};

// Lines [top, top + lines) of a packed page encoded as a JFIF of their own.
Bytes EncodeStrip(const Bytes &page, int top, int lines, const StripSpec &spec);
// The strips of a page of the given strip heights, top to bottom.
std::vector<Bytes> EncodeStrips(const Bytes &page, const std::vector<int> &heights, const StripSpec &spec);
// Pixels of a stream decoded by libjpeg-turbo (gray, or RGB); empty when it
// does not decode cleanly.
Bytes DecodePixels(const Bytes &jpeg, bool rgb);
// The strips decoded one by one and joined.
Bytes DecodeEach(const std::vector<Bytes> &streams, bool rgb);

struct CropCall {
    long message = 0;
    long status = 0;
};

// One page under a crop id of its own, released at the end.
class CropPage {
public:
    CropPage();
    ~CropPage();
    CropPage(const CropPage &) = delete;
    CropPage &operator=(const CropPage &) = delete;

    CropCall AddJpeg(const Bytes &strip, long compact = 0);
    CropCall AddRaw(const uint8_t *lines, int width, int height, long bits, long seq, long stride, long dpi,
                    long compact, long jpegOut, uchar quality);
    CropCall Finish(long jpegOut, uchar quality);
    // Every output strip as JPEG (each a JFIF stream), or as raw lines.
    std::vector<Bytes> Fetch(bool jpeg, CropCall *pLast, std::vector<long> *pStatuses = nullptr);
    const JPGCropSlot &Slot() const { return *jpgKVCropSlot(id); }
    int ChunkCount() const;

    uchar id = 0;
    CropCall assigned;
};
