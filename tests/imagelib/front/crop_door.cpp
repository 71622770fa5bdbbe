/*
 * Runs a page of raw pixels through JpegCrop or JpegCropCont strip by strip and works out
 * separately what the result should look like. One NIDATA record, built from the request, is
 * passed to every call of a page and ties the calls together. Input calls give a source and no
 * destination; once they have all succeeded, output calls do the reverse until the status stops
 * asking for more strips. The joined output, the expected canvas and the pad mask share one
 * row-by-row layout, so a test can compare them index by index.
 */
#include "tests/imagelib/front/crop_door.h"

#include <algorithm>

namespace {

Bytes EncodeRows(const Bytes &pixels, int top, int lines, const DoorRequest &r)
{
    // Bytes per row without padding. For a gray page 40 wide, top 32 starts the copy at byte 1280;
    // top + lines must stay within the page, as nothing here checks it.
    const size_t stride = static_cast<size_t>(r.width) * r.components;
    const Bytes part(pixels.begin() + static_cast<long>(top * stride),
                     pixels.begin() + static_cast<long>((top + lines) * stride));
    RefEncodeOptions o;
    o.components = r.components;
    o.quality = 90;
    o.dotsPerInch = r.dpi;
    return RefEncode(part, r.width, lines, o);
}

long Call(const DoorRequest &r, uint8_t *src, uint8_t **des, NIDATA *ni, uint64_t *size, long *status, uint64_t srcSize,
          long *lines)
{
    // The continuous function is called with no lines of the next page requested (null, 0, 0).
    if (r.continuous) return JpegCropCont(src, des, ni, size, status, srcSize, nullptr, 0, 0, lines);
    return JpegCrop(src, des, ni, size, status, srcSize, lines);
}

// The canvas placement of one axis: source start, destination start, count.
void Axis(int source, int canvas, bool centred, int *pFrom, int *pTo, int *pCount)
{
    *pFrom = *pTo = 0;
    *pCount = std::min(source, canvas);
    // An axis that is not centred keeps both starts at 0: a longer page loses its end, a shorter
    // one leaves pad after it.
    if (!centred) return;
    // A page 40 wide is read from column 8 for a canvas of 24, and put at column 12 on a canvas of
    // 64. The halves round down, so on a canvas of 43 it has 1 pad column on the left and 2 on the
    // right.
    if (canvas < source)
        *pFrom = (source - canvas) / 2;
    else
        *pTo = (canvas - source) / 2;
}

}  // namespace

std::vector<int> Strips(int height, int strip)
{
    std::vector<int> heights;
    // 129 lines in strips of 32 give 32, 32, 32, 32 and 1; a height of 0 gives none. The strip
    // must be positive, or top never advances.
    for (int top = 0; top < height; top += strip) heights.push_back(std::min(strip, height - top));
    return heights;
}

NIDATA DoorRecord(const DoorRequest &r, int lines)
{
    NIDATA ni{};
    ni.InImage.ScanType = 1;
    ni.InImage.ScanMode = static_cast<uint8_t>((r.components == 1 ? KV_KIND_GRAY8 : KV_KIND_RGB24) |
                                               (r.jpegIn ? JPEGACCESS : 0));
    ni.InImage.BitsPerPixel = static_cast<uint8_t>(r.jpegIn ? 0 : 8 * r.components);
    ni.InImage.SamplePerPixel = static_cast<uint8_t>(r.components);
    ni.InImage.Pixel = static_cast<uint32_t>(r.width);
    ni.InImage.Line = static_cast<uint32_t>(lines);
    ni.InImage.BytesPerLine = static_cast<uint32_t>(r.width * r.components);
    ni.InImage.XRes = ni.InImage.YRes = static_cast<uint16_t>(r.dpi);
    ni.OutImage.OutMode = static_cast<uint16_t>((r.components == 1 ? KV_KIND_GRAY8 : KV_KIND_RGB24) |
                                                (r.compact ? KV_OUTMODE_COMPACT : 0));
    if (r.jpegOut) {
        ni.OutImage.Gray.Compression = ni.OutImage.Color.Compression = KV_COMPRESSION_JPEG;
        ni.OutImage.Gray.JPEGQuality = ni.OutImage.Color.JPEGQuality = r.quality;
    }
    ni.OutImage.Gray.PadValue = r.pad[0];
    for (int i = 0; i < 3; ++i) ni.OutImage.Color.PadValue[i] = r.pad[i];
    // One side other than 0 is enough to send the request, while ExpectedCanvas wants both above
    // 0. A canvas of 0 by 50 thus reaches the library, yet the page is expected at its own size.
    if (r.canvasWidth != 0 || r.canvasHeight != 0) {
        ni.AutoCrop = FIXEDSIZECROP;
        ni.OutImage.ImageWidth = r.canvasWidth;
        ni.OutImage.ImageHeight = r.canvasHeight;
    }
    return ni;
}

DoorPage RunDoor(const Bytes &pixels, const std::vector<int> &heights, const DoorRequest &r)
{
    DoorPage page;
    NIDATA ni = DoorRecord(r, 0);
    const size_t stride = static_cast<size_t>(r.width) * r.components;
    int top = 0;
    for (size_t i = 0; i < heights.size(); ++i) {
        const int h = heights[i];
        ni.InImage.Line = static_cast<uint32_t>(h);
        Bytes data = r.jpegIn ? EncodeRows(pixels, top, h, r)
                              : Bytes(pixels.begin() + static_cast<long>(top * stride),
                                      pixels.begin() + static_cast<long>((top + h) * stride));
        // A JPEG strip carries its size in its own header, so the record gives none. This is
        // repeated for each strip because the calls can write to the record.
        if (r.jpegIn) {
            ni.InImage.BitsPerPixel = 0;
            ni.InImage.Pixel = 0;
            ni.InImage.Line = 0;
        }
        long status = 1;
        page.message = Call(r, data.data(), nullptr, &ni, nullptr, &status, r.jpegIn ? data.size() : 0, nullptr);
        page.status = status;
        // A refused strip ends the page without any fetch, and the record is kept as that call
        // left it.
        if (page.message != 0) {
            page.failedCall = static_cast<int>(i);
            page.ni = ni;
            return page;
        }
        top += h;
    }
    // The bound ends the loop even if the status never stops asking for more.
    for (int guard = 0; guard < 10000; ++guard) {
        uint8_t *out = nullptr;
        uint64_t size = 0;
        long lines = -1, status = 1;
        page.message = Call(r, nullptr, &out, &ni, &size, &status, 0, &lines);
        page.status = status;
        page.statuses.push_back(status);
        if (page.message == 0) {
            // The byte size serves only JPEG output. Raw strips are measured by lines and the
            // record's output width: 128 lines of 64 RGB pixels are 24576 bytes.
            const size_t rawLine = static_cast<size_t>(ni.OutImage.ImageWidth) * r.components;
            const size_t bytes = r.jpegOut ? static_cast<size_t>(size) : static_cast<size_t>(lines) * rawLine;
            page.strips.emplace_back(out, out + bytes);
            page.lines.push_back(lines);
        }
        FreeMemory(out);
        if (page.message != 0 || status != KV_STATUS_MORE_STRIPS) break;
    }
    page.ni = ni;
    return page;
}

Bytes DoorPixels(const DoorPage &page, const DoorRequest &r)
{
    Bytes all;
    for (const Bytes &s : page.strips) {
        if (!r.jpegOut) {
            all.insert(all.end(), s.begin(), s.end());
            continue;
        }
        RefDecoded d = RefDecode(s, r.components == 3);
        // A mere warning also empties the result, so a damaged strip shows up as a wrong size in
        // the caller.
        if (!d.ok || d.warnings != 0) return {};
        all.insert(all.end(), d.pixels.begin(), d.pixels.end());
    }
    return all;
}

Bytes ExpectedCanvas(const Bytes &pixels, int width, int height, const DoorRequest &r, int *pOutWidth, int *pOutHeight)
{
    const bool canvas = r.canvasWidth > 0 && r.canvasHeight > 0;
    const int cw = canvas ? r.canvasWidth : width, ch = canvas ? r.canvasHeight : height;
    *pOutWidth = cw;
    *pOutHeight = ch;
    const int n = r.components;
    Bytes out(static_cast<size_t>(cw) * ch * n);
    const int gray = static_cast<int>(r.pad[0] * 0.299 + r.pad[1] * 0.587 + r.pad[2] * 0.114 + 0.5);
    for (size_t p = 0; p < out.size() / n; ++p)
        for (int c = 0; c < n; ++c)
            out[p * n + c] = n == 1 ? static_cast<uint8_t>(r.components == 1 ? r.pad[0] : gray) : r.pad[c];
    int fromX, toX, countX, fromY, toY, countY;
    Axis(width, cw, true, &fromX, &toX, &countX);
    Axis(height, ch, false, &fromY, &toY, &countY);
    // Source rows step by the page width, destination rows by the canvas width. With a gray page
    // 40 wide on a canvas of 64, row 1 goes from offset 40 to offset 76.
    for (int y = 0; y < countY; ++y)
        std::copy_n(pixels.begin() + (static_cast<long>(fromY + y) * width + fromX) * n, countX * n,
                    out.begin() + (static_cast<long>(toY + y) * cw + toX) * n);
    return out;
}

std::vector<bool> PadMask(int width, int height, const DoorRequest &r)
{
    const bool canvas = r.canvasWidth > 0 && r.canvasHeight > 0;
    const int cw = canvas ? r.canvasWidth : width, ch = canvas ? r.canvasHeight : height;
    // One entry for each pixel, not each byte. Everything starts as pad and the page's rectangle
    // is cleared, with the same Axis calls as in ExpectedCanvas so that both agree.
    std::vector<bool> mask(static_cast<size_t>(cw) * ch, true);
    int fromX, toX, countX, fromY, toY, countY;
    Axis(width, cw, true, &fromX, &toX, &countX);
    Axis(height, ch, false, &fromY, &toY, &countY);
    for (int y = 0; y < countY; ++y)
        for (int x = 0; x < countX; ++x) mask[static_cast<size_t>(toY + y) * cw + toX + x] = false;
    return mask;
}
