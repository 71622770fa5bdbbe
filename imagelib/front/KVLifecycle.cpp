// The exported start and stop of the library, its debug settings, version
// and the hooks of a fuller edition that this one never loads.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "imagelib/base/JPGEngineSwitch.h"
#include "imagelib/base/KVDebugLog.h"
#include "imagelib/base/KVLifecycleState.h"
#include "imagelib/base/KVMemoryUsage.h"
#include "imagelib/bridge/JPGLibJPEGApi.h"
#include "imagelib/bridge/KVCurrentPath.h"
#include "imagelib/crop/JPGKVJpegCrop.h"
#include "imagelib/front/JPGJpeg.h"
#include "kelvane.h"

namespace {

// Guards the count; it lives for the whole process, so a start racing a
// stop never meets a destroyed lock.
std::mutex mLibJPGLock;
std::atomic<bool> nKVSetDebugMode{false};
bool nKVEnableLibJpegSIMD = true;

constexpr u32 kCapability = 0x00060000;
// Longest folder text SetDebugMode takes: the "/" it may add and the
// terminator must fit the folder's 256 bytes.
constexpr size_t kMaxFolderText = KVDebugPathSize - 2;
constexpr int kVersionTextSize = 16;

// Bit 29 (memory accounting) goes with a level whose low four bits exceed 4.
u32 WithAccounting(u32 ulLevel) { return (ulLevel & 0x0F) > 4 ? (ulLevel | KVLevelAccounting) : ulLevel; }

void LogVersion()
{
    char version[kVersionTextSize] = "";
    GetLibVersion(kVersionTextSize - 1, version);
    KVLOG(1, "JPG Library Version: %s\n", version);
}

// SIMD code (libjpeg-turbo's and the own codec's) is kept away from the
// memory and thread checkers.
bool SimdAllowed()
{
    for (const char *name : {"VALGRIND_OPTS", "MSAN_OPTIONS", "ASAN_OPTIONS", "TSAN_OPTIONS", "UBSAN_OPTIONS"})
        if (std::getenv(name) != nullptr) return false;
    return true;
}

void LoadLibJPEG()
{
    if (!jpgKVIsLibJPEGLoaded()) {
        KVLOG(1, "Load libjpeg.\n");
        char path[KVCurrentPathSize + 32] = "";
        if (GetCurrentPath(KVCurrentPathSize, path) > 0) {
            const size_t used = strnlen(path, sizeof path);
            std::snprintf(path + used, sizeof path - used, "%s", KVLibJPEGFileName);
            long status = 0;
            jpgLibJPEGLoadLibrary(path, &status);
        }
        if (!jpgKVIsLibJPEGLoaded()) {
            KVLOG(1, "Load libjpeg failed! Disable libjpeg...\n");
            jpgDoRunLibJPEG(1);
        }
    }
    if (jpgKVIsLibJPEGLoaded()) {
        KVLOG(1, "Set libjpeg-turbo SIMD, nKVEnableLibJpegSIMD=%d.\n", nKVEnableLibJpegSIMD ? 1 : 0);
        setenv("JSIMD_FORCENONE", nKVEnableLibJpegSIMD ? "0" : "1", 0);
    }
}

void ResetAllIds()
{
    KVLOG(1, "Reset the algorithms (JPG) state. nKVInitializeCount = %d\n", nKVInitializeCount.load());
    LogVersion();
    // Crop ids first: their slots may hold pages encoded by codec ids.
    jpgKVReset(nullptr, 1);
    jpgReset(nullptr, 1);
}

void SetUp()
{
    MemoryUsage_Initialize();
    jpgInitialize();
    if (!nKVSetDebugMode.load()) {
        DebugVarInitilize(WithAccounting(0), KVDefaultDebugFolder());
        nKVSetDebugMode.store(true);
        KVLOG(1, "In...Set debug info.\n");
    }
    nKVEnableLibJpegSIMD = SimdAllowed();
    // The own codec's AVX2 loops follow the same switch.
    jpgSetSimdEnabled(nKVEnableLibJpegSIMD);
    LoadLibJPEG();
    ResetAllIds();
}

void TearDown()
{
    ResetAllIds();
    jpgLibJPEGFreeLibrary();
    jpgTerminate();
    if ((KVDebugLevel() & KVLevelAccounting) != 0) {
        KVLOG(1, "Out: Current memory usage: Internal=%zu, Total=%zu\n", MemoryUsageInternal_Current(),
              MemoryUsage_Current());
        KVLOG(1, "Out: Maximum memory usage: Internal=%zu, Total=%zu\n", MemoryUsageInternal_Max(), MemoryUsage_Max());
    }
    MemoryUsage_CurrentList();
    MemoryUsage_Reset();
}

}  // namespace

long InitializeLib()
{
    jpgKVLoadKelvane();
    KVLOG(1, "In\n");
    int count = 0;
    {
        std::lock_guard<std::mutex> lock(mLibJPGLock);
        if (nKVInitializeCount.load() < 0) {
            KVLOG(1, "Warning!!Calling in the wrong order, nKVInitializeCount=%d\n", nKVInitializeCount.load());
            nKVInitializeCount.store(1);
        } else {
            nKVInitializeCount.fetch_add(1);
        }
        count = nKVInitializeCount.load();
    }
    if (count == 1) SetUp();
    KVLOG(1, "Out: Success, nKVInitializeCount = %d\n", count);
    return 0;
}

long InitializeLibEx(void * /*pReserved*/, uint32_t *pulCapability)
{
    InitializeLib();
    if (pulCapability != nullptr) *pulCapability = kCapability;
    return 0;
}

long InitializeLibEx2(void * /*pReserved1*/, void * /*pReserved2*/, void * /*pReserved3*/, void * /*pReserved4*/,
                      uint32_t *pulCapability)
{
    return InitializeLibEx(nullptr, pulCapability);
}

long TerminateLib()
{
    jpgKVLoadKelvane();
    KVLOG(1, "In: TerminateLib\n");
    int count = 0;
    {
        std::lock_guard<std::mutex> lock(mLibJPGLock);
        if (nKVInitializeCount.load() < 1)
            KVLOG(1, "Warning!!Calling in the wrong order, nKVInitializeCount=%d\n", nKVInitializeCount.load());
        else
            nKVInitializeCount.fetch_sub(1);
        count = nKVInitializeCount.load();
    }
    if (count < 1) TearDown();
    KVLOG(1, "Out: TerminateLib, nKVInitializeCount = %d\n", count);
    if (count < 1)
        for (int i = 0; i < 3; ++i) MDBG(1, "", "", "\n");
    return 0;
}

long SetDebugMode(uint32_t ulLevel, const char *pFolder)
{
    jpgKVLoadKelvane();
    KVLOG(1, "In\n");
    nDebugLevel.store(WithAccounting(ulLevel));
    // A folder that is missing or does not fit keeps the one set.
    const size_t length = pFolder != nullptr ? strnlen(pFolder, kMaxFolderText + 1) : 0;
    if (pFolder == nullptr || length > kMaxFolderText) {
        KVLOG(1, "Warning!!Bad folder: pFolder=%p, keep %s\n", static_cast<const void *>(pFolder), KVDebugPath());
        SetFixedFolder(nullptr);
    } else {
        char folder[KVDebugPathSize] = "./";
        if (length > 0) {
            std::memcpy(folder, pFolder, length);
            folder[length] = '\0';
            if (folder[length - 1] != '/') {
                folder[length] = '/';  // length <= kMaxFolderText leaves room for it and the NUL
                folder[length + 1] = '\0';
            }
        }
        SetFixedFolder(folder);
    }
    nKVSetDebugMode.store(true);
    LogVersion();
    KVLOG(1, "Out\n");
    return 0;
}

long GetKelvaneVersion(long lLen, char *pText)
{
    jpgKVLoadKelvane();
    if (pText == nullptr || lLen <= 0) return 0;
    return GetLibVersion(static_cast<int>(std::min<long>(lLen, INT_MAX)), pText);
}

long IdentifyProductSetting()
{
    jpgKVLoadKelvane();
    KVLOG(1, "Bypass\n");
    return 0;
}

long SetAndroidAssetManager(void * /*pAssetManager*/)
{
    // The fuller edition that would take it is never loaded.
    return jpgKVLoadKelvane();
}

long SetKelvaneINIPath(void * /*pPath*/) { return jpgKVLoadKelvane(); }
