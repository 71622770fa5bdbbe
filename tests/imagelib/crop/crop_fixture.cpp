/*
 * Prepares and drives the input and output of crop tests. A page of pixels is cut into strips and
 * encoded by either of two codecs, and the streams can be decoded again for comparison. CropPage
 * ties one image id to its own lifetime: the id is assigned on construction, strips are added as
 * JPEG or raw lines, the input is finished, output is fetched strip by strip, and the destructor
 * resets the id. The calls that feed the page hand back message and status together, so a test can
 * check both.
 */
#include "tests/imagelib/crop/crop_fixture.h"

#include "imagelib/base/KVMemory.h"
#include "tests/imagelib/own_codec.h"

Bytes EncodeStrip(const Bytes &page, int top, int lines, const StripSpec &spec)
{
    const size_t stride = static_cast<size_t>(spec.width) * spec.components;
    const Bytes part(page.begin() + static_cast<long>(top * stride),
                     page.begin() + static_cast<long>((top + lines) * stride));
    if (spec.engine == StripEngine::LibJpegTurbo) {
        RefEncodeOptions o;
        o.components = spec.components;
        o.lumaH = spec.lumaH;
        o.lumaV = spec.lumaV;
        o.quality = spec.quality;
        o.dotsPerInch = spec.dotsPerInch;
        return RefEncode(part, spec.width, lines, o);
    }
    OwnEncodeOptions o;
    o.bitsPerPixel = spec.components * 8;
    o.channelSeq = spec.components == 1 ? 0 : 1;
    o.quality = spec.quality;
    // Horizontal doubling adds 32 and vertical doubling 16, so 2x2 gives 48 and no subsampling
    // gives 0.
    o.sampling = (spec.lumaH == 2 ? 32 : 0) | (spec.lumaV == 2 ? 16 : 0);
    o.xResolution = o.yResolution = spec.dotsPerInch;
    return OwnEncode(part, spec.width, lines, stride, o);
}

std::vector<Bytes> EncodeStrips(const Bytes &page, const std::vector<int> &heights, const StripSpec &spec)
{
    std::vector<Bytes> strips;
    int top = 0;
    for (int h : heights) {
        strips.push_back(EncodeStrip(page, top, h, spec));
        top += h;
    }
    return strips;
}

Bytes DecodePixels(const Bytes &jpeg, bool rgb)
{
    RefDecoded d = RefDecode(jpeg, rgb);
    // A decode that only warns counts as failed too, and an empty result is the sign of failure.
    if (!d.ok || d.warnings != 0) return {};
    return d.pixels;
}

Bytes DecodeEach(const std::vector<Bytes> &streams, bool rgb)
{
    Bytes all;
    for (const Bytes &s : streams) {
        Bytes p = DecodePixels(s, rgb);
        // One bad stream empties the whole result, so a partly decoded page cannot pass for a
        // complete one.
        if (p.empty()) return {};
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

CropPage::CropPage() { assigned.message = jpgKVAssignedImageId(&id, &assigned.status); }

CropPage::~CropPage() { jpgKVReset(&id, 0); }

CropCall CropPage::AddJpeg(const Bytes &strip, long compact)
{
    CropCall c;
    // A JPEG strip is passed with its byte count and zeros for layout, dimensions, stride and
    // resolution. AddRaw does the opposite: size 0 and all of those filled in.
    c.message = jpgKVSetInput(&id, 0, 1, 1, compact, 1, 0x1A, strip.data(), strip.size(), 0, 0, 0, 0, 0, 0, 0,
                              &c.status);
    return c;
}

CropCall CropPage::AddRaw(const uint8_t *lines, int width, int height, long bits, long seq, long stride, long dpi,
                          long compact, long jpegOut, uchar quality)
{
    CropCall c;
    c.message = jpgKVSetInput(&id, 0, 0, 0, compact, jpegOut, quality, lines, 0, bits, seq, width, height, stride, dpi,
                              dpi, &c.status);
    return c;
}

CropCall CropPage::Finish(long jpegOut, uchar quality)
{
    CropCall c;
    c.message = jpgKVFinishInput(&id, 0, jpegOut, quality, &c.status);
    return c;
}

std::vector<Bytes> CropPage::Fetch(bool jpeg, CropCall *pLast, std::vector<long> *pStatuses)
{
    std::vector<Bytes> out;
    const bool gray = Slot().nChannels == 1;
    // The bound ends the loop even if the status keeps announcing more strips.
    for (int guard = 0; guard < 1000; ++guard) {
        NIDATA ni{};
        ni.KVJPGImageId = id;
        if (jpeg) {
            // Gray and colour settings are both filled in, so the request holds whichever kind of
            // image the page has.
            ni.OutImage.Gray.Compression = ni.OutImage.Color.Compression = KV_COMPRESSION_JPEG;
            ni.OutImage.Gray.JPEGQuality = ni.OutImage.Color.JPEGQuality = 0x1A;
        } else {
            ni.OutImage.OutMode = gray ? KV_KIND_GRAY8 : KV_KIND_RGB24;
        }
        uchar *buffer = nullptr;
        u64 size = 0;
        long lines = 0;
        char info[260] = {};
        CropCall c;
        c.message = jpgKVJpegCropStrip(1, 0, nullptr, 0, 0, &buffer, &size, &lines, &ni, info, &c.status);
        *pLast = c;
        // Message and status are recorded before the loop can stop, so the caller also sees the
        // call that failed.
        if (pStatuses != nullptr) pStatuses->push_back(c.status);
        if (c.message != 0) break;
        // For raw output the byte count comes from lines, width and channels, with rows packed: 10
        // lines of 100 RGB pixels are 3000 bytes.
        const size_t bytes = jpeg ? size : static_cast<size_t>(lines) * ((gray ? 1 : 3) * Slot().nImageWidth);
        out.emplace_back(buffer, buffer + bytes);
        // The call hands over a buffer that has to be freed here, after its bytes are copied into
        // out.
        FreeMemory(buffer);
        if (c.status != KVStatus_MoreStrips) break;
    }
    return out;
}

int CropPage::ChunkCount() const
{
    int n = 0;
    for (const JPGImageChunk *c = Slot().pFirst; c != nullptr; c = c->pNext) ++n;
    return n;
}
