// The device list and the freeing of the blocks the driver hands out. Both
// work while the driver is stopped: the memory registry is then made on
// first use and lives until the next stop, so a list outlives the call that
// made it.
#include <memory>

#include "driver/api/api_frame.h"
#include "driver/core/CLLDMemoryManager.h"
#include "driver/core/CScannerManager.h"
#include "driver/core/driver_state.h"
#include "driver/core/kq_new.h"
#include "driver/core/log/dbg.h"
#include "kqdriver.h"

namespace {

long ListDevices(DEVLIST **ppList, uint64_t *pCount)
{
    if (ppList == nullptr || pCount == nullptr) return KQ_ERR_PARAMETER;
    if (pMemManager == nullptr) pMemManager = KqNew<CLLDMemoryManager>();
    if (pMemManager == nullptr) return KQ_ERR_NO_MEMORY;
    KqCall call;
    return KqRunBody(call, [&](KqCall &c) -> long {
        // A stopped driver lists through a manager of its own, which opens
        // every matching device and closes it again when it goes.
        std::unique_ptr<CScannerManager> temporary;
        CScannerManager *manager = pManager;
        if (manager == nullptr) {
            temporary.reset(KqNew<CScannerManager>());
            if (temporary == nullptr) c.Fail(KQ_ERR_NO_MEMORY);
            manager = temporary.get();
        }
        uint32_t n = 0;
        long ret = manager->GetDeviceInformationArray(ppList, &n);
        if (ret == 0) *pCount = n;
        return ret;
    });
}

}  // namespace

extern "C" {

KQ_API long KQGetDeviceList(unsigned int /*dwReserved*/, DEVLIST **ppList, uint64_t *pCount)
{
    if (pCount != nullptr) *pCount = 0;
    DbgPrintf(1, "=> KQGetDeviceList ");
    long ret = ListDevices(ppList, pCount);
    DbgPrintf(1, "<= KQGetDeviceList ret=%d", static_cast<int>(ret));
    return ret;
}

KQ_API long KQMemFree(unsigned int /*dwReserved*/, void *pBlock)
{
    DbgPrintf(1, "=> KQMemFree");
    if (pMemManager != nullptr) pMemManager->DeleteMem(pBlock);
    DbgPrintf(1, "<= KQMemFree ret=%d", 0);
    return 0;
}

}  // extern "C"
