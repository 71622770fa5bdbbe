// A private copy of the driver's shared library in a folder of its own, with
// or without a "libjpeg-turbo.so" beside it, loaded with dlopen: the image
// library looks for libjpeg-turbo in the folder it was loaded from.
#pragma once

#include <string>

#include "kelvane.h"
#include "tests/support/temp_dir.h"

class LibraryCopy {
public:
    // linkTarget: what "libjpeg-turbo.so" beside the copy names; empty: none.
    explicit LibraryCopy(const std::string &linkTarget);
    ~LibraryCopy();
    LibraryCopy(const LibraryCopy &) = delete;
    LibraryCopy &operator=(const LibraryCopy &) = delete;

    const std::string &Folder() const { return dir_.path(); }
    // The image library's log in the copy's folder.
    std::string Log() const { return dir_.Read("log/KVJPGDebugLog.Log"); }
    std::string LogFolder() const { return dir_.File("log"); }

    // The exported functions of the copy.
    decltype(&::InitializeLib) InitializeLib;
    decltype(&::TerminateLib) TerminateLib;
    decltype(&::SetDebugMode) SetDebugMode;
    decltype(&::JpegDecoder) JpegDecoder;
    decltype(&::JpegEncoder) JpegEncoder;
    decltype(&::FreeMemory) FreeMemory;

private:
    void *Symbol(const char *name) const;

    TempDir dir_;
    void *handle_ = nullptr;
};

// The stand-in for libjpeg-turbo the copy loaded, through its controls.
class StandIn {
public:
    explicit StandIn(const std::string &path);
    ~StandIn();
    // Raises libjpeg error `code` at the nth call of `function` from now on.
    void Fail(const char *function, int nthCall, int code);
    int Calls(const char *function) const;

private:
    void *handle_;
    void (*fail_)(const char *, int, int);
    int (*calls_)(const char *);
};
