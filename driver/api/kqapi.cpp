// Driver start and stop, and the run-time switch of the debug log.
#include "kqdriver.h"

#include "driver/api/api_frame.h"
#include "driver/core/CDriverSetting.h"
#include "driver/core/CKelvane.h"
#include "driver/core/CLLDMemoryManager.h"
#include "driver/core/CScannerManager.h"
#include "driver/core/driver_state.h"
#include "driver/core/ip_address_list.h"
#include "driver/core/kq_new.h"
#include "driver/core/log/dbg.h"

namespace {

// The control id is the low half of the control word, or its high half when
// the low half is 0.
uint16_t ControlIdOf(unsigned int dwControl)
{
    uint16_t low = static_cast<uint16_t>(dwControl & 0xFFFFu);
    return low != 0 ? low : static_cast<uint16_t>(dwControl >> 16);
}

void EndBridge()
{
    if (pKelvane == nullptr) return;
    pKelvane->Terminate();
    delete pKelvane;
    pKelvane = nullptr;
}

void EndMemoryRegistry()
{
    delete pMemManager;
    pMemManager = nullptr;
}

void EndScannerManager()
{
    if (pManager == nullptr) return;
    DeleteIPAddressList();
    pManager->TerminateAllJobAndDevice();
    delete pManager;
    pManager = nullptr;
}

void EndDriverSetting()
{
    delete pCDriverSetting;
    pCDriverSetting = nullptr;
}

// Undoes a failed start in reverse order and leaves the driver stopped. A
// registry the start did not make holds blocks of a device list the
// application took while the driver was stopped: it stays, with them.
long FailStart(long code, bool madeRegistry = false)
{
    EndBridge();
    if (madeRegistry) EndMemoryRegistry();
    EndScannerManager();
    TerminateDbg();
    EndDriverSetting();
    return code;
}

}  // namespace

extern "C" {

KQ_API long KQInitializeDriverEx(unsigned int dwControl, void * /*pSetting: accepted, not interpreted*/)
{
    if (!FormatConfigFilePath()) return KQ_ERR_PARAMETER;
    InitializeDbg(nullptr);
    DbgPrintf(1, "=> KQInitializeDriverEx ");

    // A second start while started keeps the running driver as it is.
    if (pManager != nullptr) {
        DbgPrintf(1, "*** Driver already initialized");
        DbgPrintf(1, "<= KQInitializeDriverEx ret=%d", 0);
        return 0;
    }

    CScannerManager::CtrlID = ControlIdOf(dwControl);

    pManager = KqNew<CScannerManager>();
    if (pManager == nullptr) return FailStart(KQ_ERR_NO_MEMORY);
    // A registry made by a device list while the driver was stopped is kept,
    // with the blocks the application still holds.
    const bool madeRegistry = pMemManager == nullptr;
    if (madeRegistry) pMemManager = KqNew<CLLDMemoryManager>();
    if (pMemManager == nullptr) return FailStart(KQ_ERR_NO_MEMORY);
    pKelvane = KqNew<CKelvane>();
    if (pKelvane == nullptr) return FailStart(KQ_ERR_NO_MEMORY, madeRegistry);
    if (!pKelvane->Initialize()) return FailStart(KQ_ERR_SYSTEM, madeRegistry);

    DbgPrintf(1, "<= KQInitializeDriverEx ret=%d", 0);
    return 0;
}

KQ_API long KQInitializeDriver(unsigned int dwControl) { return KQInitializeDriverEx(dwControl, nullptr); }

KQ_API long KQTerminateDriver(unsigned int /*dwReserved*/)
{
    DbgPrintf(1, "=> KQTerminateDriver");
    // Running jobs are stopped and the devices closed before the image
    // library and the registry end: a job's threads call back into the
    // application, decode through the bridge and use the device's record
    // until they are joined.
    EndScannerManager();
    EndBridge();
    EndMemoryRegistry();
    DbgPrintf(1, "<= KQTerminateDriver ret=%d", 0);
    TerminateDbg();
    EndDriverSetting();
    return 0;
}

KQ_API long KQSetDebugMode(unsigned int /*dwReserved*/, unsigned int dwLevel, const char *pPath)
{
    SetDbgInf(dwLevel, pPath);
    char path[256];
    GetDbgSavePath(path, sizeof path);
    DbgPrintf(1, "*** DebugLevel: %d", static_cast<int>(dwLevel));
    DbgPrintf(1, "*** DebugPath: %s", path);
    return 0;
}

}  // extern "C"
