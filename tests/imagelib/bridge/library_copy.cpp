/*
 * Loads a private instance of the driver and resolves its entry points, and reaches the fault
 * switch and call counters of a replacement libjpeg-turbo. A LibraryCopy fills its folder first,
 * then loads the copy and looks up the exports through Symbol, throwing at the first failure. A
 * StandIn opened on the file the link names shares its counters with the driver, because the
 * loader keeps one instance per file.
 */
#include "tests/imagelib/bridge/library_copy.h"

#include <dlfcn.h>

#include <filesystem>
#include <stdexcept>

LibraryCopy::LibraryCopy(const std::string &linkTarget)
{
    namespace fs = std::filesystem;
    const fs::path copy = fs::path(dir_.path()) / "libkqdriver.so";
    // The loader tells libraries apart by file, so a fresh copy gets static state of its own.
    fs::copy_file(KQ_DRIVER_LIBRARY, copy);
    if (!linkTarget.empty()) fs::create_symlink(linkTarget, fs::path(dir_.path()) / "libjpeg-turbo.so");
    fs::create_directory(fs::path(dir_.path()) / "log");
    // RTLD_NOW binds functions here, so an unresolved one throws below instead of failing at its
    // first call.
    handle_ = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) throw std::runtime_error(dlerror());
    InitializeLib = reinterpret_cast<decltype(InitializeLib)>(Symbol("InitializeLib"));
    TerminateLib = reinterpret_cast<decltype(TerminateLib)>(Symbol("TerminateLib"));
    SetDebugMode = reinterpret_cast<decltype(SetDebugMode)>(Symbol("SetDebugMode"));
    JpegDecoder = reinterpret_cast<decltype(JpegDecoder)>(Symbol("JpegDecoder"));
    JpegEncoder = reinterpret_cast<decltype(JpegEncoder)>(Symbol("JpegEncoder"));
    FreeMemory = reinterpret_cast<decltype(FreeMemory)>(Symbol("FreeMemory"));
}

LibraryCopy::~LibraryCopy()
{
    if (handle_ != nullptr) dlclose(handle_);
}

void *LibraryCopy::Symbol(const char *name) const
{
    void *symbol = dlsym(handle_, name);
    if (symbol == nullptr) throw std::runtime_error(std::string("missing export ") + name);
    return symbol;
}

StandIn::StandIn(const std::string &path)
{
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) throw std::runtime_error(dlerror());
    fail_ = reinterpret_cast<void (*)(const char *, int, int)>(dlsym(handle_, "kvstandin_fail"));
    calls_ = reinterpret_cast<int (*)(const char *)>(dlsym(handle_, "kvstandin_calls"));
    if (fail_ == nullptr || calls_ == nullptr) throw std::runtime_error("stand-in controls missing");
}

StandIn::~StandIn() { dlclose(handle_); }

void StandIn::Fail(const char *function, int nthCall, int code) { fail_(function, nthCall, code); }

int StandIn::Calls(const char *function) const { return calls_(function); }
