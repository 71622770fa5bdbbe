// Opening and closing the application's use of a device, its ability record
// and its condition.
#include "kqdriver.h"

#include <strings.h>

#include <optional>

#include "driver/api/api_frame.h"
#include "driver/core/device/device_ability.h"
#include "driver/core/device/device_open.h"
#include "driver/core/device/device_reset.h"
#include "driver/core/device/general/general_operation.h"
#include "driver/core/device/io_lock_bracket.h"
#include "driver/core/ip_address_list.h"

namespace {

// The scanner manager's list lock for one call, when the driver is started.
class ListLockScope {
public:
    explicit ListLockScope(CScannerManager *manager) : manager_(manager)
    {
        if (manager_ != nullptr) manager_->LockListOperate();
    }
    ~ListLockScope()
    {
        if (manager_ != nullptr) manager_->UnlockListOperate();
    }
    ListLockScope(const ListLockScope &) = delete;
    ListLockScope &operator=(const ListLockScope &) = delete;

private:
    CScannerManager *manager_;
};

// The IO lock of the device a target names, for one open, taken before the
// list lock: a thread that holds the device's IO lock (KQIOLock) may open
// it while another thread opens it too, so the lock order is the device's
// IO lock first, then the list lock.
class TargetIoLockScope {
public:
    explicit TargetIoLockScope(const char *target)
    {
        uint32_t handle = 0;
        if (pManager == nullptr || target == nullptr || !pManager->FindDeviceHandle(target, &handle)) return;
        CScannerManagerScannerItem *item = pManager->GetTargetScannerItem(handle);
        if (item != nullptr) bracket_.emplace(item->pIoObject);
        if (bracket_) bracket_->Take();
    }
    TargetIoLockScope(const TargetIoLockScope &) = delete;
    TargetIoLockScope &operator=(const TargetIoLockScope &) = delete;

private:
    std::optional<IoLockBracket> bracket_;
};

// The record's last status as the reason of a failed step; never 0.
long ReasonOf(const CScannerManagerScannerItem *item)
{
    return item->lLastStatus != 0 ? item->lLastStatus : static_cast<long>(KQ_ERR_SYSTEM);
}

// A failed first open closes the use again (releasing an imprinter object it
// made) and keeps its own reason, whatever the close leaves behind.
[[noreturn]] void FailOpen(KqCall &call, unsigned int reserved, unsigned int *phDevice)
{
    long reason = ReasonOf(call.item);
    KQTerminateDevice(reserved, phDevice);
    call.Fail(reason);
}

}  // namespace

extern "C" {

KQ_API long KQInitializeDevice(unsigned int dwReserved, const char *pTarget, unsigned int *phDevice)
{
    DbgPrintf(1, "=> KQInitializeDevice *******> Target ID = %s", pTarget != nullptr ? pTarget : "(null)");
    TargetIoLockScope ioLock(pTarget);
    ListLockScope lock(pManager);
    KqCall call;
    long ret = KqRunBody(call, [&](KqCall &c) -> long {
        if (phDevice == nullptr) c.Fail(KQ_ERR_PARAMETER);
        // The list is emptied by the driver's stop, so it is kept only while
        // the driver runs.
        if (pManager != nullptr && pTarget != nullptr && strncasecmp(pTarget, "tcpip:", 6) == 0)
            AddInIPAddressList(pTarget);
        if (pManager == nullptr || !pManager->FindDeviceHandle(pTarget, phDevice)) c.Fail(KQ_ERR_NO_SCANNER);
        c.item = pManager->GetTargetScannerItem(*phDevice);
        if (c.item == nullptr) c.Fail(KQ_ERR_NO_SCANNER);
        DbgPrintf(1, " *******> Get Device Handle = %d", static_cast<int>(*phDevice));

        if (c.item->blDeviceOpened) {
            // A device opened before is re-initialised through the general
            // operation's device reset: job stopped, use closed and opened
            // again, reset sent. A re-initialisation that fails is reported,
            // not taken for success; the device stays opened (a job that
            // could not be stopped keeps its imprinter), so the next open
            // tries again.
            uint8_t reset[kDeviceResetDataSize] = {};
            long reinitialised = KQGeneralOperation(dwReserved, phDevice, KQ_GENERAL_WRITE, kGeneralDeviceReset,
                                                    DDS_TYPE_UINT8, kDeviceResetDataSize, reset);
            if (reinitialised != 0) c.Fail(reinitialised);
            return 0;
        }
        if (!InternalInitializeScanner(c.item)) FailOpen(c, dwReserved, phDevice);
        c.item->blDeviceOpened = 1;
        return 0;
    });
    DbgPrintf(1, "<= KQInitializeDevice ret=%d", static_cast<int>(ret));
    return ret;
}

KQ_API long KQTerminateDevice(unsigned int /*dwReserved*/, unsigned int *phDevice)
{
    if (pManager == nullptr) {
        DbgPrintf(1, "=> KQTerminateDevice -------> HDevice = %d", KqHandleForLog(phDevice));
        DbgPrintf(1, "<= KQTerminateDevice ret=%d", 0);
        return 0;
    }
    return KqDeviceFunction("KQTerminateDevice", phDevice, [&](KqCall &c) -> long {
        // The use ends: the application's holds of the IO lock (and the
        // calibration steps') end with it.
        c.item->pIoObject->IoLockDropHolds();
        c.item->blCalibrationLocked = 0;
        if (!InternalTerminateScanner(c.item)) KqThrow();
        return 0;
    });
}

KQ_API long KQGetDeviceAbility(unsigned int /*dwReserved*/, unsigned int *phDevice, void **ppAbility)
{
    return KqDeviceFunction("KQGetDeviceAbility", phDevice, [&](KqCall &c) -> long {
        if (ppAbility == nullptr) c.Fail(KQ_ERR_PARAMETER);
        if (long code = Inquiry2ToScannerDeviceAbility200(c.item, ppAbility)) c.Fail(code);
        return 0;
    });
}

KQ_API long KQDeviceStatus(unsigned int /*dwReserved*/, unsigned int *phDevice)
{
    return KqDeviceFunction("KQDeviceStatus", phDevice, [&](KqCall &c) -> long {
        if (c.item->blJobRunning) c.Fail(KQ_ERR_SCANNER_BUSY);
        IoObject &io = *c.item->pIoObject;
        IoLockBracket bracket(&io);
        if (!bracket.Start() || !io.RequestSense(1)) c.FailWith(io);
        return 0;
    });
}

}  // extern "C"
