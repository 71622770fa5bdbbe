/*
 * Makes JPEG streams from sample pages, turns them back into pixels, and cuts or extends them at
 * their marker segments. Encode and Decode drive libjpeg in memory and share one way of failing:
 * JumpOnError stores the message and jumps back to the setjmp of the running call, which frees the
 * codec and reports. The segment helpers work on the finished bytes alone and rest on FindSegment,
 * which walks from segment to segment by their lengths. Encode and the segment helpers mark the
 * running test as failed when they cannot do their work, while Decode leaves the verdict to its
 * caller.
 */
#include "tests/driver/image/jpeg_strips.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

#include <gtest/gtest.h>

namespace {

// libjpeg reports a failure through error_exit, which must not return.
struct ErrorJump {
    // Must stay the first member: JumpOnError gets a pointer to this part and casts it to the
    // whole ErrorJump.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// The message is formatted before the jump, into the ErrorJump that belongs to the function
// waiting at setjmp, so it can still be read there.
void JumpOnError(j_common_ptr info)
{
    auto *error = reinterpret_cast<ErrorJump *>(info->err);
    (*info->err->format_message)(info, error->message);
    std::longjmp(error->jump, 1);
}

void QuietWarning(j_common_ptr, int) {}

// Reads the big-endian length that follows the marker. It counts its own two bytes but not the
// marker's, so 00 10 means 16 and the next segment starts 18 bytes further on. Four bytes must be
// readable from `at`.
int SegmentLength(const Bytes &jpeg, size_t at) { return jpeg[at + 2] << 8 | jpeg[at + 3]; }

}  // namespace

// Each sample is a slope plus a term that jumps with x * y, cut to 8 bits. For x = 10, y = 3, c =
// 1 it is 10 * 8 + 3 * 5 + 30 % 29 * 4 = 99. The factors differ per component, so swapped colours
// show up.
Image TestPage(int width, int height, int components)
{
    Image page{width, height, components, Bytes(static_cast<size_t>(width) * height * components)};
    size_t i = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c)
                page.pixels[i++] = static_cast<uint8_t>(x * (7 + c) + y * (3 + 2 * c) + (x * y) % 29 * 4);
    return page;
}

// Copies the rows into a page of their own. The caller must keep first + count within the page's
// height, as nothing checks it here.
Image Rows(const Image &page, int first, int count)
{
    const size_t row = static_cast<size_t>(page.width) * page.components;
    Image part{page.width, count, page.components, {}};
    part.pixels.assign(page.pixels.begin() + static_cast<long>(row * first),
                       page.pixels.begin() + static_cast<long>(row * (first + count)));
    return part;
}

Bytes Encode(const Image &image, const EncodeOptions &options)
{
    jpeg_compress_struct info{};
    ErrorJump error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = JumpOnError;
    unsigned char *out = nullptr;
    unsigned long size = 0;
    // Set before the codec is created, since creation can already fail. The zeroed info lets the
    // destroy call work even then.
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        std::free(out);
        ADD_FAILURE() << "encoding failed: " << error.message;
        return {};
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = static_cast<JDIMENSION>(image.width);
    info.image_height = static_cast<JDIMENSION>(image.height);
    info.input_components = image.components;
    info.in_color_space = image.components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    // Needs the input colour space set above. It also resets the tables, the sampling and the
    // header flags, so every option has to follow it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, options.quality, TRUE);
    // Comes after the quality, whose luminance table it replaces. The scale of 100 takes the
    // values unchanged, and TRUE limits them to 255 for a baseline stream.
    if (options.luminance != nullptr) jpeg_add_quant_table(&info, 0, options.luminance, 100, TRUE);
    if (image.components == 3) {
        info.comp_info[0].h_samp_factor = options.hSampling;
        info.comp_info[0].v_samp_factor = options.vSampling;
    }
    info.restart_interval = options.restartMCUs;
    if (options.adobe) {
        info.write_JFIF_header = FALSE;
        info.write_Adobe_marker = TRUE;
    }
    jpeg_start_compress(&info, TRUE);
    // libjpeg takes extra markers only between the start of compression and the first scanline.
    if (!options.comment.empty())
        jpeg_write_marker(&info, JPEG_COM, reinterpret_cast<const JOCTET *>(options.comment.data()),
                          static_cast<unsigned>(options.comment.size()));
    const size_t row = static_cast<size_t>(image.width) * image.components;
    while (info.next_scanline < info.image_height) {
        // jpeg_write_scanlines moves next_scanline on, so it serves as the row index too. The cast
        // is needed because the interface takes non-const rows.
        JSAMPROW line = const_cast<JSAMPROW>(image.pixels.data() + row * info.next_scanline);
        jpeg_write_scanlines(&info, &line, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // The buffer and its size are final only after jpeg_finish_compress. libjpeg allocated the
    // buffer with malloc, so it is copied and then released with free.
    Bytes jpeg(out, out + size);
    std::free(out);
    return jpeg;
}

// Sets up a compressor the way Encode does but never starts it, and reads the tables from slots 0
// and 1. Forcing baseline keeps each value at 255 or below, so the casts to a byte lose nothing.
void QualityTables(int quality, uint8_t luminance[64], uint8_t chrominance[64])
{
    jpeg_compress_struct info{};
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    info.in_color_space = JCS_RGB;
    info.input_components = 3;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    for (int i = 0; i < 64; ++i) {
        luminance[i] = static_cast<uint8_t>(info.quant_tbl_ptrs[0]->quantval[i]);
        chrominance[i] = static_cast<uint8_t>(info.quant_tbl_ptrs[1]->quantval[i]);
    }
    jpeg_destroy_compress(&info);
}

// On failure *out may already hold a page of the right size that is filled only in part, so
// callers should use it only after true.
bool Decode(const uint8_t *data, size_t size, Image *out, std::string *message)
{
    jpeg_decompress_struct info{};
    ErrorJump error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = JumpOnError;
    error.manager.emit_message = QuietWarning;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        if (message != nullptr) *message = error.message;
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    // These choices belong between reading the header, which sets the defaults, and starting,
    // which acts on them.
    info.do_fancy_upsampling = FALSE;
    info.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&info);
    *out = Image{static_cast<int>(info.output_width), static_cast<int>(info.output_height), info.output_components, {}};
    const size_t row = static_cast<size_t>(info.output_width) * info.output_components;
    out->pixels.resize(row * info.output_height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW line = out->pixels.data() + row * info.output_scanline;
        jpeg_read_scanlines(&info, &line, 1);
    }
    // A stream whose entropy data ran short, or whose restart markers were
    // out of order, only warns: refuse it here.
    const long warnings = info.err->num_warnings;
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    if (warnings != 0) {
        if (message != nullptr) *message = "decoder warnings";
        return false;
    }
    return true;
}

bool Decode(const Bytes &jpeg, Image *out, std::string *message)
{
    return Decode(jpeg.data(), jpeg.size(), out, message);
}

// Starts behind the two bytes of SOI. The loop condition keeps four bytes readable for the length.
// The wanted marker is compared before the stop at 0xDA, so the scan header itself can be found.
long FindSegment(const Bytes &jpeg, uint8_t marker)
{
    size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
        if (jpeg[at + 1] == marker) return static_cast<long>(at);
        if (jpeg[at + 1] == 0xDA) return -1;  // entropy data follows
        at += 2 + static_cast<size_t>(SegmentLength(jpeg, at));
    }
    return -1;
}

// The data starts right after the scan header and its length. Without the EOI the last two bytes
// are dropped unseen, so the stream must end with that marker.
Bytes EntropyData(const Bytes &jpeg, bool withEoi)
{
    long sos = FindSegment(jpeg, 0xDA);
    if (sos < 0) {
        ADD_FAILURE() << "no scan header";
        return {};
    }
    size_t from = static_cast<size_t>(sos) + 2 + static_cast<size_t>(SegmentLength(jpeg, static_cast<size_t>(sos)));
    size_t to = jpeg.size() - (withEoi ? 0 : 2);
    return Bytes(jpeg.begin() + static_cast<long>(from), jpeg.begin() + static_cast<long>(to));
}

Bytes InsertSegmentBefore(const Bytes &jpeg, uint8_t before, const Bytes &segment)
{
    long at = FindSegment(jpeg, before);
    if (at < 0) {
        ADD_FAILURE() << "no segment to insert before";
        return jpeg;
    }
    Bytes out(jpeg.begin(), jpeg.begin() + at);
    out.insert(out.end(), segment.begin(), segment.end());
    out.insert(out.end(), jpeg.begin() + at, jpeg.end());
    return out;
}

// The length covers itself and the text: "abc" gives FF FE 00 05 and the three letters. It has two
// bytes, so the text can have at most 65533 characters.
Bytes CommentSegment(const std::string &text)
{
    const size_t length = text.size() + 2;
    Bytes segment(2 + length);
    segment[0] = 0xFF;
    segment[1] = 0xFE;
    segment[2] = static_cast<uint8_t>(length >> 8);
    segment[3] = static_cast<uint8_t>(length);
    std::memcpy(segment.data() + 4, text.data(), text.size());
    return segment;
}

int CountMarker(const uint8_t *data, size_t size, uint8_t marker)
{
    int count = 0;
    for (size_t i = 0; i + 1 < size; ++i)
        if (data[i] == 0xFF && data[i + 1] == marker) ++count;
    return count;
}
