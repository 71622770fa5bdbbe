/*
 * Binds the bridge to libjpeg-turbo at run time. Loading opens the library, fills the shared
 * function table and only then raises the loaded flag. A failed load leaves the table zeroed and
 * still returns ok. Freeing runs in reverse: the flag drops before the library closes and the
 * table is cleared.
 */
#include "imagelib/bridge/JPGLibJPEGApi.h"

#include <dlfcn.h>

#include "imagelib/base/JPGEngineSwitch.h"
#include "imagelib/base/KVDebugLog.h"
#include "imagelib/base/KVResult.h"

JPGLibJPEGFunctions gLibJPEG{};

namespace {

void *jpgLibJPEGHandle = nullptr;

template <typename F>
bool Resolve(void *handle, const char *name, F *pFunction)
{
    void *symbol = dlsym(handle, name);
    *pFunction = reinterpret_cast<F>(symbol);
    return symbol != nullptr;
}

bool ResolveAll(void *handle)
{
    bool all = true;
// Resolve stands left of the &&, so each name is looked up even after one has failed.
#define KV_LIBJPEG_RESOLVE(name) all = Resolve(handle, #name, &gLibJPEG.LibJPEG_##name) && all;
    KV_LIBJPEG_FUNCTIONS(KV_LIBJPEG_RESOLVE)
#undef KV_LIBJPEG_RESOLVE
    return all;
}

}  // namespace

KVMsg jpgLibJPEGLoadLibrary(const char *pPath, long *pStatus)
{
    KVLOG(3, "In\n");
    KVSetStatus(pStatus, KVStatus_Ok);
    // A second load keeps the library already held, whatever path is given.
    if (jpgLibJPEGHandle != nullptr || pPath == nullptr || pPath[0] == '\0') return KVMsg_Ok;
    gLibJPEG = JPGLibJPEGFunctions{};
    void *handle = dlopen(pPath, RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr) {
        KVLOG(1, "Warning!!Load libjpeg library failed! %s\n", pPath);
    } else if (ResolveAll(handle)) {
        jpgLibJPEGHandle = handle;
        jpgSetLibJPEGLoaded(1);
        KVLOG(3, "Load libjpeg library success. %s\n", pPath);
    } else {
        KVLOG(1, "Warning!!Load libjpeg functions failed! %s\n", pPath);
        gLibJPEG = JPGLibJPEGFunctions{};
        dlclose(handle);
    }
    KVLOG(3, "Out: msg=%d, lStatus=%d\n", 0, 0);
    return KVMsg_Ok;
}

void jpgLibJPEGFreeLibrary()
{
    if (jpgLibJPEGHandle == nullptr) return;
    jpgSetLibJPEGLoaded(0);
    dlclose(jpgLibJPEGHandle);
    jpgLibJPEGHandle = nullptr;
    gLibJPEG = JPGLibJPEGFunctions{};
}
