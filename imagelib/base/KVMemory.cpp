/*
 * Serves caller-visible buffers from either the process heap or a full set of four caller hooks,
 * and internal buffers from the heap alone. AllocateMemory picks the source by how many hooks are
 * installed and FreeMemory makes the same choice again, so the hooks must not change while such
 * buffers are live. Allocations are reported to MemoryUsage_Add and releases to MemoryUsage_Sub,
 * which act only while accounting is on. Heap and hook requests alike first pass a shared test
 * countdown that can force a failure.
 */
#include "imagelib/base/KVMemory.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "imagelib/base/KVDebugLog.h"
#include "imagelib/base/KVLifecycleState.h"
#include "imagelib/base/KVMemoryUsage.h"
#include "imagelib/base/KVResult.h"

namespace {

struct AllocHooks {
    KVAllocFunction pAllocFunction = nullptr;
    KVFreeFunction pFreeFunction = nullptr;
    KVReallocFunction pReallocFunction = nullptr;
    KVGlobalSizeFunction pGlobalSizeFunction = nullptr;

    int Installed() const
    {
        return (pAllocFunction != nullptr) + (pFreeFunction != nullptr) + (pReallocFunction != nullptr) +
               (pGlobalSizeFunction != nullptr);
    }
};

AllocHooks gHooks;
// Negative means off; otherwise it is the number of allocations still to succeed before one fails.
std::atomic<long> gFailCountdown{-1};

// After KVTestFailAllocationAfter(2), two calls take the count from 2 to 1 and from 1 to 0; the
// third sees 0, fails and leaves -1, which switches the seam off again.
bool SeamFails()
{
    if (gFailCountdown.load(std::memory_order_relaxed) < 0) return false;
    return gFailCountdown.fetch_sub(1) == 0;
}

// A zero-size request still gets a buffer of its own, so null always means
// failure.
size_t AtLeastOne(size_t ulSize) { return ulSize != 0 ? ulSize : 1; }

uchar *HeapAllocate(uchar *pBuffer, size_t ulSize, u32 ulFlags)
{
    if (SeamFails()) return nullptr;
    bool zero = (ulFlags & KVMemZeroFill) != 0;
    size_t size = AtLeastOne(ulSize);
    if (pBuffer == nullptr) return static_cast<uchar *>(zero ? std::calloc(1, size) : std::malloc(size));
    uchar *result = pBuffer;
    // The usable size may exceed what was first asked for, so a block with enough room keeps its
    // address and is not shrunk.
    if (malloc_usable_size(pBuffer) < size) {
        result = static_cast<uchar *>(std::realloc(pBuffer, size));
        if (result == nullptr) return nullptr;
    }
    // Zero filling covers the requested size from the start, so a reused buffer loses its old
    // contents.
    if (zero) std::memset(result, 0, size);
    return result;
}

uchar *HookAllocate(uchar *pBuffer, size_t ulSize, u32 ulFlags)
{
    if (SeamFails()) return nullptr;
    size_t size = AtLeastOne(ulSize);
    uchar *result = pBuffer;
    if (pBuffer != nullptr) {
        // The size hook's answer decides: below the wanted size the buffer goes to the realloc
        // hook, otherwise it is kept as it is.
        if (gHooks.pGlobalSizeFunction(pBuffer, size, ulFlags) < size) {
            result = static_cast<uchar *>(gHooks.pReallocFunction(pBuffer, size));
            KVLOG(5, "Re-allocate buffer with external user provided functions.\n");
        }
    } else {
        result = static_cast<uchar *>(gHooks.pAllocFunction(size));
        KVLOG(5, "Allocate buffer with external user provided functions.\n");
    }
    if (result != nullptr && (ulFlags & KVMemZeroFill) != 0) std::memset(result, 0, size);
    return result;
}

}  // namespace

uchar *AllocateMemory(uchar *pBuffer, size_t ulSize, u32 ulFlags)
{
    int installed = gHooks.Installed();
    // A partial set is refused here because HookAllocate calls the hooks without null tests.
    if (installed != 0 && installed != 4) return nullptr;
    uchar *result = installed == 4 ? HookAllocate(pBuffer, ulSize, ulFlags) : HeapAllocate(pBuffer, ulSize, ulFlags);
    // The old address is only a key of the accounting list; it is never read through.
    MemoryUsage_Add(pBuffer, result, ulSize, 0);  // NOLINT(clang-analyzer-unix.Malloc)
    return result;
}

uchar *AllocateMemoryInternal(uchar *pBuffer, size_t ulSize, u32 ulFlags)
{
    uchar *result = HeapAllocate(pBuffer, ulSize, ulFlags);
    // The old address is only a key of the accounting list; it is never read through.
    MemoryUsage_Add(pBuffer, result, ulSize, 1);  // NOLINT(clang-analyzer-unix.Malloc)
    return result;
}

long FreeMemory(uchar *pBuffer)
{
    jpgKVLoadKelvane();
    int installed = gHooks.Installed();
    if (installed == 0) {
        FreeMemoryInternal(pBuffer);
    } else if (installed == 4) {
        // The entry goes before the buffer does. Once freed, the address could be handed to
        // another thread and tracked anew, and a later removal here would drop that new entry.
        MemoryUsage_Sub(pBuffer);
        if (pBuffer != nullptr) {
            KVLOG(5, "Free buffer with external user provided functions.\n");
            gHooks.pFreeFunction(pBuffer);
        }
    }
    return 0;
}

void FreeMemoryInternal(const void *pBuffer)
{
    if (pBuffer == nullptr) return;
    MemoryUsage_Sub(pBuffer);
    std::free(const_cast<void *>(pBuffer));
}

int SetAllocFunctions(KVAllocFunction pAlloc, KVFreeFunction pFree, KVReallocFunction pRealloc,
                      KVGlobalSizeFunction pGlobalSize)
{
    jpgKVLoadKelvane();
    if (GetInitializeStatus() > 0)
        KVLOG(1, "Warning!!Should be called before InitializeLib() and after TerminateLib().\n");
    // The set is stored even when incomplete; four null pointers bring back the process heap, with
    // a return value of 0.
    gHooks = AllocHooks{pAlloc, pFree, pRealloc, pGlobalSize};
    return gHooks.Installed() == 4 ? 1 : 0;
}

KVMsg MemoryAllocationTest(uchar *pBuffer, int nCount, int nSize, long *pStatus)
{
    KVSetStatus(pStatus, KVStatus_Ok);
    u32 level = KVDebugLevel() & KVLevelMask;
    if (level <= 5) return KVMsg_Ok;
    KVLOG(1, "In\n");
    // Widened before multiplying, so two large int values cannot overflow; nCount 100 and nSize
    // 300 give 30000 bytes and probe position 29999.
    long long bytes = static_cast<long long>(nCount) * nSize;
    if (pBuffer != nullptr && bytes > 0) {
        size_t position = static_cast<size_t>(bytes - 1);
        KVLOG(1, "In: Testing to read from pBuffer, pBuffer=%p, at position=%zu\n", static_cast<void *>(pBuffer),
              position);
        // volatile makes the compiler keep the read, and above level 8 the write of the same
        // value, though neither changes a result.
        volatile uchar *probe = pBuffer + position;
        uchar value = *probe;
        if (level > 8) {
            KVLOG(1, "In: Testing to write to pBuffer, pBuffer=%p, at position=%zu\n", static_cast<void *>(pBuffer),
                  position);
            *probe = value;
        }
    }
    KVLOG(1, "In: Memory allocation testing...\n");
    KVMsg message = KVMsg_Ok;
    KVStatus status = KVStatus_Ok;
    // This request passes through SeamFails too, so the test countdown can bring about the failure
    // branch below.
    uchar *test = AllocateMemoryInternal(nullptr, 4096, 0);
    if (test == nullptr) {
        KVLOG(1, ": Exception!!Critical issue!!Memory Test - Failed!!\n");
        message = KVMsg_Exception;
        status = KVStatus_MemoryTestFailed;
    }
    FreeMemoryInternal(test);
    KVLOG(1, "Out: Memory Test - Msg=%ld, Status=%ld\n", message, status);
    KVSetStatus(pStatus, status);
    return message;
}

void KVTestFailAllocationAfter(long skip) { gFailCountdown.store(skip); }
