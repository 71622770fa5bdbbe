/*
 * Keeps the process-wide flags that choose between libjpeg-turbo and the own codec, and between
 * AVX2 and plain loops. Each flag is a separate atomic, so a combined answer reads them in turn,
 * not as one snapshot.
 */
#include "imagelib/base/JPGEngineSwitch.h"

#include <atomic>

#include "imagelib/base/KVDebugLog.h"

namespace {
std::atomic<int> nDoLibJPEG{1};
std::atomic<int> nLibJPEGLoaded{0};
}  // namespace

int jpgDoRunLibJPEG(int nDisable)
{
    if (nDisable == 0) return nDoLibJPEG.load();
    // The exchange gives the old value to one caller only, so the warning appears once.
    if (nDoLibJPEG.exchange(0) != 0) KVLOG(1, "Warning!!LibJPEG throws exception.\n");
    return 0;
}

int jpgDoRunIntelJpeg() { return 0; }

int jpgKVIsLibJPEGLoaded() { return nLibJPEGLoaded.load(); }

void jpgSetLibJPEGLoaded(int nLoaded) { nLibJPEGLoaded.store(nLoaded != 0 ? 1 : 0); }

bool jpgLibJPEGInUse() { return jpgDoRunLibJPEG(0) != 0 && jpgKVIsLibJPEGLoaded() != 0 && jpgDoRunIntelJpeg() == 0; }

namespace {
std::atomic<bool> nSimdEnabled{true};
}  // namespace

void jpgSetSimdEnabled(bool bEnabled) { nSimdEnabled.store(bEnabled); }

bool jpgSimdEnabled() { return nSimdEnabled.load(); }

bool jpgCpuHasAvx2()
{
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

JPGSimdPath jpgOwnCodecPath() { return jpgSimdEnabled() && jpgCpuHasAvx2() ? JPGSimdPath::Avx2 : JPGSimdPath::Plain; }
