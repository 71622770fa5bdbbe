// The libjpeg-turbo programming interface of version 62, reached through
// dlopen and dlsym: never linked. The header gives the record layouts and the
// function types only.
#pragma once

#include <cstdio>

// jerror.h goes after the header that it extends.
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "imagelib/base/KVTypes.h"

static_assert(JPEG_LIB_VERSION == 62, "the bridge drives the version 62 interface");
static_assert(sizeof(jpeg_decompress_struct) == 632, "version 62 decompressor record");
static_assert(sizeof(jpeg_compress_struct) == 520, "version 62 compressor record");

// The 18 functions, in the order they are resolved. The two stdio functions
// are required but never called.
// clang-format off
#define KV_LIBJPEG_FUNCTIONS(X)                                                                                     \
    X(jpeg_std_error) X(jpeg_CreateCompress) X(jpeg_stdio_dest) X(jpeg_set_defaults) X(jpeg_set_quality)          \
    X(jpeg_start_compress) X(jpeg_write_scanlines) X(jpeg_finish_compress) X(jpeg_destroy_compress)               \
    X(jpeg_CreateDecompress) X(jpeg_stdio_src) X(jpeg_read_header) X(jpeg_start_decompress)                       \
    X(jpeg_read_scanlines) X(jpeg_finish_decompress) X(jpeg_destroy_decompress) X(jpeg_mem_dest) X(jpeg_mem_src)
// clang-format on

struct JPGLibJPEGFunctions {
#define KV_LIBJPEG_POINTER(name) decltype(&::name) LibJPEG_##name;
    KV_LIBJPEG_FUNCTIONS(KV_LIBJPEG_POINTER)
#undef KV_LIBJPEG_POINTER
};

// Valid while libjpeg-turbo is loaded (jpgKVIsLibJPEGLoaded).
extern JPGLibJPEGFunctions gLibJPEG;

// The file name looked for in the library's own folder.
constexpr const char *KVLibJPEGFileName = "libjpeg-turbo.so";

// Loads the library at pPath when none is loaded: all 18 functions or none.
// Always (0, 0): a missing library is no error, the own codec takes over.
KVMsg jpgLibJPEGLoadLibrary(const char *pPath, long *pStatus);
void jpgLibJPEGFreeLibrary();
