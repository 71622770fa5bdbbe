/*
 * A stand-in for libjpeg-turbo that the image library loads in the tests in
 * its place: it forwards every call to the system's libjpeg-turbo, counts
 * the calls, and raises a chosen libjpeg error at the nth call of a chosen
 * function. Built with KV_STAND_IN_LACKS_MEM_SRC it lacks jpeg_mem_src, one
 * of the functions the library requires.
 */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include <jpeglib.h>

/* Keeps these functions visible to dlsym even when the rest is built with hidden symbols. */
#define STAND_IN_API __attribute__((visibility("default")))

/* One slot for each function name that Enter sees. */
enum { kMaxFunctions = 18 };

/* Filled from the front in the order of first calls, so the first null name ends the used part.
   The names are kept as pointers, so Enter must be given string literals. */
static struct {
    const char *name;
    int calls;
} counts[kMaxFunctions];
/* One error can be armed at a time. failAt is a total call count, not a distance, and 0 means that
   nothing is armed. */
static char failFunction[64];
static int failAt;
static int failCode;

/* Looks the name up in the system library's own handle, because a search by name alone could find
   the function of the same name in this file. RTLD_LOCAL keeps that library's symbols out of the
   global scope. The handle is opened once and kept; a failed open is tried again at the next call. */
static void *Real(const char *name)
{
    static void *library;
    if (library == NULL) library = dlopen("libjpeg.so.62", RTLD_NOW | RTLD_LOCAL);
    return library != NULL ? dlsym(library, name) : NULL;
}

/* Counts a call; raises the armed error when this is the armed call. */
static void Enter(j_common_ptr cinfo, const char *name)
{
    /* Stops at the function's slot or, at its first call, at the first free one. */
    int i = 0;
    while (i < kMaxFunctions && counts[i].name != NULL && strcmp(counts[i].name, name) != 0) ++i;
    /* With the table full, a new name is neither counted nor able to raise an error. */
    if (i == kMaxFunctions) return;
    counts[i].name = name;
    ++counts[i].calls;
    /* A null cinfo marks a call that is counted but has no error handler to raise through. */
    if (cinfo != NULL && failAt > 0 && strcmp(failFunction, name) == 0 && counts[i].calls == failAt) {
        /* Disarmed first, because a libjpeg error_exit does not return to its caller. The error is
           therefore raised once. */
        failAt = 0;
        cinfo->err->msg_code = failCode;
        (*cinfo->err->error_exit)(cinfo);
    }
}

/* A name that has not been called, or is not counted, gives 0. */
STAND_IN_API int kvstandin_calls(const char *function)
{
    for (int i = 0; i < kMaxFunctions && counts[i].name != NULL; ++i)
        if (strcmp(counts[i].name, function) == 0) return counts[i].calls;
    return 0;
}

/* Arms the error for the nth call of the function from now on. */
STAND_IN_API void kvstandin_fail(const char *function, int nthCall, int code)
{
    /* Copied, so the caller's string need not outlive the call. A name longer than 63 characters
       is cut. */
    snprintf(failFunction, sizeof failFunction, "%s", function);
    /* Turns the distance into a total: after 3 calls, an nthCall of 2 gives 5, so the second call
       from now fails. */
    failAt = kvstandin_calls(function) + nthCall;
    failCode = code;
}

/* The name serves as the text to look up, and the type gives the untyped address its signature. */
#define FORWARD(type, name) ((type)Real(#name))

/* Counted without cinfo: the error handler is only being set up here. */
STAND_IN_API struct jpeg_error_mgr *jpeg_std_error(struct jpeg_error_mgr *err)
{
    Enter(NULL, "jpeg_std_error");
    return FORWARD(struct jpeg_error_mgr * (*)(struct jpeg_error_mgr *), jpeg_std_error)(err);
}

/* Forwards before counting, unlike most of the functions below. The real call initialises the
   object, so an error raised afterwards leaves one that the handler can destroy. */
STAND_IN_API void jpeg_CreateCompress(j_compress_ptr cinfo, int version, size_t size)
{
    FORWARD(void (*)(j_compress_ptr, int, size_t), jpeg_CreateCompress)(cinfo, version, size);
    Enter((j_common_ptr)cinfo, "jpeg_CreateCompress");
}

/* Forwarded without counting, so kvstandin_calls reports 0 for it and an error armed for it does
   not fire. The same holds for jpeg_stdio_src. */
STAND_IN_API void jpeg_stdio_dest(j_compress_ptr cinfo, FILE *file)
{
    FORWARD(void (*)(j_compress_ptr, FILE *), jpeg_stdio_dest)(cinfo, file);
}

/* Counts first, as do the other working calls: when the armed error fires, the real function is
   not reached. */
STAND_IN_API void jpeg_set_defaults(j_compress_ptr cinfo)
{
    Enter((j_common_ptr)cinfo, "jpeg_set_defaults");
    FORWARD(void (*)(j_compress_ptr), jpeg_set_defaults)(cinfo);
}

STAND_IN_API void jpeg_set_quality(j_compress_ptr cinfo, int quality, boolean baseline)
{
    Enter((j_common_ptr)cinfo, "jpeg_set_quality");
    FORWARD(void (*)(j_compress_ptr, int, boolean), jpeg_set_quality)(cinfo, quality, baseline);
}

STAND_IN_API void jpeg_start_compress(j_compress_ptr cinfo, boolean all)
{
    Enter((j_common_ptr)cinfo, "jpeg_start_compress");
    FORWARD(void (*)(j_compress_ptr, boolean), jpeg_start_compress)(cinfo, all);
}

/* Counts calls and not rows: one call that passes several rows adds 1. */
STAND_IN_API JDIMENSION jpeg_write_scanlines(j_compress_ptr cinfo, JSAMPARRAY rows, JDIMENSION lines)
{
    Enter((j_common_ptr)cinfo, "jpeg_write_scanlines");
    return FORWARD(JDIMENSION(*)(j_compress_ptr, JSAMPARRAY, JDIMENSION), jpeg_write_scanlines)(cinfo, rows, lines);
}

STAND_IN_API void jpeg_finish_compress(j_compress_ptr cinfo)
{
    Enter((j_common_ptr)cinfo, "jpeg_finish_compress");
    FORWARD(void (*)(j_compress_ptr), jpeg_finish_compress)(cinfo);
}

/* Passes no cinfo, so cleaning up cannot raise an error, even when one is armed for this name. */
STAND_IN_API void jpeg_destroy_compress(j_compress_ptr cinfo)
{
    Enter(NULL, "jpeg_destroy_compress");
    FORWARD(void (*)(j_compress_ptr), jpeg_destroy_compress)(cinfo);
}

/* Counted after the real call, for the same reason as jpeg_CreateCompress. */
STAND_IN_API void jpeg_CreateDecompress(j_decompress_ptr cinfo, int version, size_t size)
{
    FORWARD(void (*)(j_decompress_ptr, int, size_t), jpeg_CreateDecompress)(cinfo, version, size);
    Enter((j_common_ptr)cinfo, "jpeg_CreateDecompress");
}

STAND_IN_API void jpeg_stdio_src(j_decompress_ptr cinfo, FILE *file)
{
    FORWARD(void (*)(j_decompress_ptr, FILE *), jpeg_stdio_src)(cinfo, file);
}

STAND_IN_API int jpeg_read_header(j_decompress_ptr cinfo, boolean require)
{
    Enter((j_common_ptr)cinfo, "jpeg_read_header");
    return FORWARD(int (*)(j_decompress_ptr, boolean), jpeg_read_header)(cinfo, require);
}

STAND_IN_API boolean jpeg_start_decompress(j_decompress_ptr cinfo)
{
    Enter((j_common_ptr)cinfo, "jpeg_start_decompress");
    return FORWARD(boolean(*)(j_decompress_ptr), jpeg_start_decompress)(cinfo);
}

/* The result is the real library's number of rows, which may be fewer than asked for. */
STAND_IN_API JDIMENSION jpeg_read_scanlines(j_decompress_ptr cinfo, JSAMPARRAY rows, JDIMENSION lines)
{
    Enter((j_common_ptr)cinfo, "jpeg_read_scanlines");
    return FORWARD(JDIMENSION(*)(j_decompress_ptr, JSAMPARRAY, JDIMENSION), jpeg_read_scanlines)(cinfo, rows, lines);
}

STAND_IN_API boolean jpeg_finish_decompress(j_decompress_ptr cinfo)
{
    Enter((j_common_ptr)cinfo, "jpeg_finish_decompress");
    return FORWARD(boolean(*)(j_decompress_ptr), jpeg_finish_decompress)(cinfo);
}

STAND_IN_API void jpeg_destroy_decompress(j_decompress_ptr cinfo)
{
    Enter(NULL, "jpeg_destroy_decompress");
    FORWARD(void (*)(j_decompress_ptr), jpeg_destroy_decompress)(cinfo);
}

/* Both pointers go through unchanged, so the real library reports the output buffer and its size
   straight to the caller. */
STAND_IN_API void jpeg_mem_dest(j_compress_ptr cinfo, unsigned char **buffer, unsigned long *size)
{
    Enter((j_common_ptr)cinfo, "jpeg_mem_dest");
    FORWARD(void (*)(j_compress_ptr, unsigned char **, unsigned long *), jpeg_mem_dest)(cinfo, buffer, size);
}

#ifndef KV_STAND_IN_LACKS_MEM_SRC
/* libjpeg reads from the caller's buffer while decompressing, so the buffer must stay in place
   until that ends. */
STAND_IN_API void jpeg_mem_src(j_decompress_ptr cinfo, const unsigned char *buffer, unsigned long size)
{
    Enter((j_common_ptr)cinfo, "jpeg_mem_src");
    FORWARD(void (*)(j_decompress_ptr, const unsigned char *, unsigned long), jpeg_mem_src)(cinfo, buffer, size);
}
#endif
