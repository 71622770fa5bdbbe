/*
 * Encodes and decodes JPEG streams straight through libjpeg-turbo, and makes and compares the
 * pixel buffers that tests feed to it. RefEncode wraps EncodeInto and copies the stream into a
 * vector; RefDecode and RefDecodeInto share DecodeInto and differ in who supplies the output,
 * which Target describes. Library errors return to these two inner functions by longjmp and come
 * out as false. The image makers are deterministic, so the same arguments give the same bytes, and
 * PackRgb and UnpackRgb agree on pixel layouts through LayoutOf.
 */
#include "tests/imagelib/jpeg_reference.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

namespace {

// base must stay the first member: libjpeg-turbo holds only a pointer to it, and ErrorExit casts
// that pointer back to reach jump.
struct ErrorManager {
    jpeg_error_mgr base;
    jmp_buf jump;
};

// error_exit must not return, and the library's default one ends the process. The jump lands in
// the setjmp of EncodeInto or DecodeInto, which is still running at that point.
void ErrorExit(j_common_ptr cinfo) { longjmp(reinterpret_cast<ErrorManager *>(cinfo->err)->jump, 1); }
void Silent(j_common_ptr, int) {}

bool EncodeInto(const Bytes &pixels, int width, int height, const RefEncodeOptions &o, unsigned char **out,
                unsigned long *size)
{
    jpeg_compress_struct cinfo;
    ErrorManager err;
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = ErrorExit;
    // Gives 0 when the jump point is set and 1 when ErrorExit comes back to it, so this branch is
    // the failure path.
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, out, size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = o.components;
    cinfo.in_color_space = o.components == 1 ? JCS_GRAYSCALE : (o.components == 3 ? JCS_RGB : JCS_CMYK);
    // Derives its settings from the colour space and component count above and overwrites the
    // rest, so the options can only be applied after it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, o.quality, TRUE);
    // Runs after jpeg_set_quality, which fills both tables; a table given here replaces its slot
    // and a null one leaves the quality curve's values.
    for (int t = 0; t < 2; ++t) {
        if (o.quantTables[t] == nullptr) continue;
        unsigned int table[DCTSIZE2];
        for (int i = 0; i < DCTSIZE2; ++i) table[i] = o.quantTables[t][i];
        jpeg_add_quant_table(&cinfo, t, table, 100, TRUE);  // scale 100: the values as they stand
    }
    // Only component 0 is changed. For colour input, 2 and 2 against the 1 and 1 of the chroma
    // components give 4:2:0, and 1 and 1 give 4:4:4.
    cinfo.comp_info[0].h_samp_factor = o.lumaH;
    cinfo.comp_info[0].v_samp_factor = o.lumaV;
    cinfo.optimize_coding = o.optimize ? TRUE : FALSE;
    // A row count above 0 wins over restartMCUs: at the start the library turns it into MCUs and
    // overwrites restart_interval.
    cinfo.restart_in_rows = o.restartRows;
    cinfo.restart_interval = static_cast<unsigned>(o.restartMCUs);
    cinfo.arith_code = o.arithmetic ? TRUE : FALSE;
    if (o.fastDct) cinfo.dct_method = JDCT_IFAST;
    if (o.dotsPerInch > 0) {
        cinfo.density_unit = 1;
        cinfo.X_density = cinfo.Y_density = static_cast<UINT16>(o.dotsPerInch);
    }
    // Builds its scan script from the components, so it has to follow the defaults and precede the
    // start.
    if (o.progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    const size_t stride = static_cast<size_t>(width) * o.components;
    // The library advances next_scanline as it takes lines, which both moves the row pointer and
    // ends the loop.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + cinfo.next_scanline * stride);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    // Flushes the last bytes and only then stores the final buffer and length through out and
    // size.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

// Where decoded lines go; with a null out, into the record's pixels.
struct Target {
    uint8_t *out;
    size_t stride;
    size_t capacity;
};

bool DecodeInto(const Bytes &jpeg, bool rgb, RefDecoded *d, Target *t)
{
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = ErrorExit;
    err.base.emit_message = Silent;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&cinfo, TRUE);
    // jpeg_read_header resets the decoding parameters to defaults, so these choices must come
    // after it and before the start.
    cinfo.dct_method = JDCT_IFAST;
    cinfo.do_fancy_upsampling = FALSE;
    cinfo.out_color_space = rgb ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_start_decompress(&cinfo);
    // The output size and component count are settled by jpeg_start_decompress, not before.
    d->width = static_cast<int>(cinfo.output_width);
    d->height = static_cast<int>(cinfo.output_height);
    d->components = cinfo.output_components;
    if (t->out == nullptr) {
        t->stride = static_cast<size_t>(d->width) * d->components;
        d->pixels.assign(t->stride * d->height, 0);
        t->out = d->pixels.data();
        t->capacity = d->pixels.size();
    }
    // Each line must fit its stride, and the last one is counted with full stride too: 10 RGB
    // pixels at stride 32 need 128 bytes for 4 lines, though the last pixel ends at 126.
    if (t->stride < static_cast<size_t>(d->width) * d->components || t->stride * d->height > t->capacity) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = t->out + cinfo.output_scanline * t->stride;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    d->warnings = err.base.num_warnings;
    jpeg_destroy_decompress(&cinfo);
    return true;
}

}  // namespace

Bytes RefEncode(const Bytes &pixels, int width, int height, const RefEncodeOptions &options)
{
    unsigned char *out = nullptr;
    unsigned long size = 0;
    Bytes result;
    if (EncodeInto(pixels, width, height, options, &out, &size)) result.assign(out, out + size);
    // Starting from a null pointer, jpeg_mem_dest obtains the buffer with malloc, so it is
    // released with free and not delete.
    std::free(out);
    return result;
}

RefDecoded RefDecode(const Bytes &jpeg, bool rgb)
{
    RefDecoded d;
    Target t{nullptr, 0, 0};
    // DecodeInto fills the record as it goes, so after a failure the size and the lines decoded so
    // far may be present while ok is false.
    d.ok = DecodeInto(jpeg, rgb, &d, &t);
    return d;
}

bool RefDecodeInto(const Bytes &jpeg, bool rgb, uint8_t *out, size_t stride, size_t capacity)
{
    RefDecoded d;
    Target t{out, stride, capacity};
    return DecodeInto(jpeg, rgb, &d, &t) && d.warnings == 0;
}

Bytes MakePageImage(int width, int height, int components)
{
    Bytes page(static_cast<size_t>(width) * height * components, 250);
    unsigned state = 12345;
    const int margin = width / 12, lineHeight = std::max(8, height / 110);
    for (int y = margin; y < height - margin; ++y) {
        const int inLine = (y - margin) % lineHeight;
        const bool textRow = inLine < lineHeight * 6 / 10;
        const bool photo = y > height / 2 && y < height / 2 + height / 5;
        for (int x = margin; x < width - margin; ++x) {
            // Steps once per pixel inside the margins, drawn or not, so the noise at a place does
            // not depend on what is drawn before it.
            state = state * 1103515245u + 12345u;
            uint8_t *p = page.data() + (static_cast<size_t>(y) * width + x) * components;
            if (photo && x < width / 2) {
                // Three bits less 4 give a grain from -4 to 3, the same for all components of the
                // pixel.
                const int grain = static_cast<int>((state >> 16) & 7) - 4;
                for (int c = 0; c < components; ++c)
                    p[c] = static_cast<uint8_t>(
                        std::clamp((c == 0 ? x : (c == 1 ? y : x + y)) * 255 / (width + height) + 60 + grain, 0, 255));
            } else if (textRow && ((x * 7 + (y - margin) / lineHeight * 13) % 11 < 3) && ((state >> 20) & 3) != 0) {
                // About 3 in 11 columns are candidates, shifted from one text line to the next,
                // and the random bits drop a quarter of them. Three-component pages get bluish
                // ink, 25, 25, 90.
                for (int c = 0; c < components; ++c) p[c] = static_cast<uint8_t>(c == 2 && components == 3 ? 90 : 25);
            }
        }
    }
    return page;
}

Bytes MakeTestImage(int width, int height, int components, unsigned seed)
{
    Bytes image(static_cast<size_t>(width) * height * components);
    unsigned state = seed * 2654435761u + 1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            state = state * 1103515245u + 12345u;
            int noise = static_cast<int>((state >> 16) & 15) - 8;
            // Bars 3 pixels wide repeat every 21 columns, broken for 5 rows in 20, and a diagonal
            // 3 pixels wide repeats every 97.
            bool mark = ((x / 3) % 7 == 0 && (y / 5) % 4 != 0) || ((x + y) % 97 < 3);
            for (int c = 0; c < components; ++c) {
                // Ramps from 0 to 255 at the last column or row; the max avoids dividing by zero
                // for a single one.
                int base = (c == 0) ? (x * 255) / std::max(1, width - 1)
                                    : (c == 1 ? (y * 255) / std::max(1, height - 1)
                                              : ((x + y) * 127) / std::max(1, width + height));
                int v = mark ? 20 + 10 * c : base + noise;
                image[(static_cast<size_t>(y) * width + x) * components + c] = static_cast<uint8_t>(
                    std::clamp(v, 0, 255));
            }
        }
    }
    return image;
}

// Unequal or empty buffers give 0, which fails a minimum, and identical ones give 99 in place of
// infinity. A difference of 1 in every byte gives about 48.1 dB.
double Psnr(const Bytes &a, const Bytes &b)
{
    if (a.size() != b.size() || a.empty()) return 0;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        double d = static_cast<double>(a[i]) - b[i];
        sum += d * d;
    }
    if (sum == 0) return 99;
    return 10 * std::log10(255.0 * 255.0 * a.size() / sum);
}

int MaxDifference(const Bytes &a, const Bytes &b)
{
    // One more than two bytes can differ by, so a size mismatch exceeds every real result.
    if (a.size() != b.size()) return 256;
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(static_cast<int>(a[i]) - b[i]));
    return worst;
}

namespace {
// Bytes per pixel and the offset of each channel within it; x is the spare fourth byte, or -1
// where there is none.
struct Layout {
    int bytes, r, g, b, x;
};
Layout LayoutOf(int seq)
{
    switch (seq) {
    case 2: return {4, 0, 1, 2, 3};
    case 3: return {3, 2, 1, 0, -1};
    case 4: return {4, 2, 1, 0, 3};
    case 5: return {4, 1, 2, 3, 0};
    // Code 1 and unknown codes alike mean packed R, G, B.
    default: return {3, 0, 1, 2, -1};
    }
}
}  // namespace

Bytes PackRgb(const Bytes &rgb, int channelSeq, size_t bytesPerLine, int width, int height)
{
    Layout l = LayoutOf(channelSeq);
    // Padding after the pixels keeps this value, distinct from the 0xEE of the spare byte.
    // bytesPerLine must cover the width: 10 pixels of code 4 need 40.
    Bytes out(bytesPerLine * height, 0x5A);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t *s = rgb.data() + (static_cast<size_t>(y) * width + x) * 3;
            uint8_t *d = out.data() + y * bytesPerLine + static_cast<size_t>(x) * l.bytes;
            d[l.r] = s[0];
            d[l.g] = s[1];
            d[l.b] = s[2];
            if (l.x >= 0) d[l.x] = 0xEE;
        }
    return out;
}

// Skips padding and the spare byte, so unpacking what PackRgb made with the same arguments gives
// the original pixels.
Bytes UnpackRgb(const uint8_t *data, int channelSeq, size_t bytesPerLine, int width, int height)
{
    Layout l = LayoutOf(channelSeq);
    Bytes out(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t *s = data + y * bytesPerLine + static_cast<size_t>(x) * l.bytes;
            uint8_t *d = out.data() + (static_cast<size_t>(y) * width + x) * 3;
            d[0] = s[l.r];
            d[1] = s[l.g];
            d[2] = s[l.b];
        }
    return out;
}

// Replaces any value already set, and holds for the whole process rather than for the reference
// calls alone.
void RefUseNoSimd() { setenv("JSIMD_FORCENONE", "1", 1); }
