/*
 * Codes gray or RGB lines into a JPEG with libjpeg and decodes such streams back. In both
 * directions an outer function owns the library object and the error trap, while an inner one sets
 * the jump mark and makes the library calls. An error in the library jumps back into the inner
 * function, which returns false; the outer one then destroys the object and returns no result. The
 * strip height becomes a restart interval before coding, and the frame height is patched in the
 * finished bytes.
 */
#include "sim/pages/device_jpeg.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

namespace kqsim {

namespace {

// The library's error exit jumps back to the call that set the mark.
struct ErrorTrap {
    // Must stay the first member, because JumpBack casts the library's pointer to it back to the
    // whole trap.
    jpeg_error_mgr manager;
    std::jmp_buf mark;
};

// The library expects its error exit not to return; the default one ends the process.
void JumpBack(j_common_ptr info) { std::longjmp(reinterpret_cast<ErrorTrap *>(info->err)->mark, 1); }

// Drops warnings and trace messages, so data that only raises a warning does not fail a decode.
void Quiet(j_common_ptr, int) {}

void SetSampling(jpeg_compress_struct *c, JpegForm form)
{
    // Luma factors against chroma at 1 x 1: 4:4:4 gives 1 x 1, 4:2:0 gives 2 x 2, and the
    // remaining case 2 x 1.
    int h = form == JpegForm::Colour444 ? 1 : 2;
    int v = form == JpegForm::Colour420 ? 2 : 1;
    c->comp_info[0].h_samp_factor = h;
    c->comp_info[0].v_samp_factor = v;
    for (int i = 1; i < c->num_components; ++i) c->comp_info[i].h_samp_factor = c->comp_info[i].v_samp_factor = 1;
}

void AddTable(jpeg_compress_struct *c, int slot, const uint8_t *table)
{
    // Scale 100 keeps the table's values, except that the library raises a 0 to 1.
    unsigned basic[64];
    for (int i = 0; i < 64; ++i) basic[i] = table[i];
    jpeg_add_quant_table(c, slot, basic, 100, TRUE);
}

// The coding itself; the locals the error exit may skip are plain.
bool Encode(jpeg_compress_struct *c, ErrorTrap *trap, const uint8_t *pixels, uint32_t width, uint32_t lines,
            JpegForm form, const QuantTables &tables, unsigned restart, uint16_t xres, uint16_t yres,
            unsigned char **out, unsigned long *outSize)
{
    // Set before the first library call, since creating the object can already fail; the mark is
    // valid only while this function runs.
    if (setjmp(trap->mark) != 0) return false;
    jpeg_create_compress(c);
    jpeg_mem_dest(c, out, outSize);
    bool gray = form == JpegForm::Gray;
    c->image_width = width;
    c->image_height = lines;
    c->input_components = gray ? 1 : 3;
    c->in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
    // Needs the input colour space set first, and resets sampling and tables, so the device's own
    // settings have to follow it.
    jpeg_set_defaults(c);
    if (!gray) SetSampling(c, form);
    AddTable(c, 0, tables.luminance);
    if (!gray) AddTable(c, 1, tables.chrominance);
    c->restart_interval = restart;
    c->density_unit = 1;
    c->X_density = xres;
    c->Y_density = yres;
    jpeg_start_compress(c, TRUE);
    const size_t stride = size_t{width} * (gray ? 1 : 3);
    while (c->next_scanline < c->image_height) {
        auto row = const_cast<JSAMPROW>(pixels + stride * c->next_scanline);
        jpeg_write_scanlines(c, &row, 1);
    }
    jpeg_finish_compress(c);
    return true;
}

bool Decode(jpeg_decompress_struct *d, ErrorTrap *trap, const uint8_t *data, size_t size, DecodedImage *image)
{
    if (setjmp(trap->mark) != 0) return false;
    jpeg_create_decompress(d);
    jpeg_mem_src(d, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(d, TRUE) != JPEG_HEADER_OK) return false;
    d->out_color_space = d->num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    d->do_fancy_upsampling = FALSE;
    d->dct_method = JDCT_ISLOW;
    jpeg_start_decompress(d);
    image->dwWidth = d->output_width;
    image->dwHeight = d->output_height;
    image->dwComponents = static_cast<uint32_t>(d->output_components);
    const size_t stride = size_t{d->output_width} * static_cast<size_t>(d->output_components);
    // The output size is final only once decompression has started.
    image->pixels.resize(stride * d->output_height);
    while (d->output_scanline < d->output_height) {
        JSAMPROW row = image->pixels.data() + stride * d->output_scanline;
        jpeg_read_scanlines(d, &row, 1);
    }
    jpeg_finish_decompress(d);
    return true;
}

}  // namespace

void SetFrameHeight(std::vector<uint8_t> *jpeg, uint16_t height)
{
    std::vector<uint8_t> &b = *jpeg;
    // Starts behind the two SOI bytes. A segment's length counts its own two bytes but not the
    // marker, hence the 2 added: length 67 moves on by 69. The walk ends at SOS (0xDA), where
    // coded data follows.
    size_t at = 2;
    while (at + 4 <= b.size() && b[at] == 0xFF && b[at + 1] != 0xDA) {
        if (b[at + 1] == 0xC0) {
            if (at + 7 > b.size()) return;
            b[at + 5] = static_cast<uint8_t>(height >> 8);
            b[at + 6] = static_cast<uint8_t>(height);
            return;
        }
        at += 2 + ((size_t{b[at + 2]} << 8) | b[at + 3]);
    }
}

std::optional<EncodedJpeg> EncodeDeviceJpeg(const uint8_t *pixels, uint32_t width, uint32_t lines, JpegForm form,
                                            const QuantTables &tables, const JpegStrips &strips, uint16_t xres,
                                            uint16_t yres)
{
    if (form == JpegForm::None || width == 0 || lines == 0 || width > 65535 || lines > 65535) return std::nullopt;
    const uint32_t mcuWidth = form == JpegForm::Colour444 || form == JpegForm::Gray ? 8 : 16;
    const uint32_t mcuHeight = form == JpegForm::Colour420 ? 16 : 8;
    const uint32_t mcusPerRow = (width + mcuWidth - 1) / mcuWidth;
    EncodedJpeg result;
    if (strips.dwStripLines != 0) {
        // Width 1000 in 4:2:0 makes 63 MCUs per row; 64 lines are 4 rows, so the interval is 252.
        uint32_t rows = (strips.dwStripLines + mcuHeight - 1) / mcuHeight;
        // A restart interval is a 16-bit count of MCUs.
        rows = std::max<uint32_t>(1, std::min<uint32_t>(rows, 65535 / mcusPerRow));
        result.dwStripLines = rows * mcuHeight;
        result.wRestartInterval = static_cast<uint16_t>(rows * mcusPerRow);
    }

    jpeg_compress_struct c{};
    ErrorTrap trap{};
    c.err = jpeg_std_error(&trap.manager);
    trap.manager.error_exit = JumpBack;
    trap.manager.emit_message = Quiet;
    unsigned char *out = nullptr;
    unsigned long outSize = 0;
    bool ok = Encode(&c, &trap, pixels, width, lines, form, tables, result.wRestartInterval, xres, yres, &out,
                     &outSize);
    // Runs after success and failure alike; as the object began zeroed, this also holds when
    // creating it failed.
    jpeg_destroy_compress(&c);
    if (ok && out != nullptr) result.bytes.assign(out, out + outSize);
    std::free(out);
    if (!ok) return std::nullopt;
    // A page of 200 lines in strips of 64 gets frame height 64, though the data still codes 200
    // lines.
    if (strips.blStripHeightInFrame && result.dwStripLines != 0 && result.dwStripLines < lines)
        SetFrameHeight(&result.bytes, static_cast<uint16_t>(result.dwStripLines));
    return result;
}

std::optional<DecodedImage> DecodeJpeg(const uint8_t *data, size_t size)
{
    if (data == nullptr || size == 0) return std::nullopt;
    jpeg_decompress_struct d{};
    ErrorTrap trap{};
    d.err = jpeg_std_error(&trap.manager);
    trap.manager.error_exit = JumpBack;
    trap.manager.emit_message = Quiet;
    DecodedImage image;
    bool ok = Decode(&d, &trap, data, size, &image);
    jpeg_destroy_decompress(&d);
    if (!ok) return std::nullopt;
    return image;
}

}  // namespace kqsim
