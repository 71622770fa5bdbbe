// The frame of every exported driver function: entry and exit log lines,
// handle lookup, failures raised inside the body and turned into one result
// code at the boundary. No exception ever leaves an exported function.
#pragma once

#include <climits>
#include <new>

#include "driver/core/CScannerManager.h"
#include "driver/core/driver_state.h"
#include "driver/core/kqobj.h"
#include "driver/core/log/dbg.h"

// Raised inside the driver when a step fails. The failing site first sets an
// explicit result code, or copies the failed object's code into the record's
// last status.
[[noreturn]] inline void KqThrow() { throw 0; }

// The state a body works with.
struct KqCall {
    static constexpr long kNoCode = LONG_MIN;

    CScannerManagerScannerItem *item = nullptr;  // the device's record, for device functions
    long lRet = kNoCode;                         // the explicit result code, once set

    // Ends the body with an explicit result code.
    [[noreturn]] void Fail(long code)
    {
        lRet = code;
        KqThrow();
    }
    // Ends the body with the failed object's code as the record's last status.
    [[noreturn]] void FailWith(const KQObj &object)
    {
        if (item != nullptr) item->lLastStatus = object.lErrorCode;
        KqThrow();
    }
};

// Runs a body `long(KqCall&)` and turns whatever it raised into a result:
// the explicit code, else the record's last status, else its last message;
// -2006 for an allocation failure. A failure that leaves no code behind is
// reported as -2999, never as success.
template <class Body>
long KqRunBody(KqCall &call, Body &&body)
{
    try {
        return body(call);
    } catch (int) {
    } catch (const std::bad_alloc &) {
        return KQ_ERR_NO_MEMORY;
    } catch (...) {
        return KQ_ERR_SYSTEM;
    }
    if (call.lRet != KqCall::kNoCode) return call.lRet;
    long code = 0;
    if (call.item != nullptr) GetLastStatusCode(call.item, nullptr, &code);
    return code != 0 ? code : static_cast<long>(KQ_ERR_UNKNOWN);
}

// The handle value for an entry line; -1 for a null handle pointer.
inline int KqHandleForLog(const unsigned int *phDevice)
{
    return phDevice != nullptr ? static_cast<int>(*phDevice) : -1;
}

// Finds the record of the handle for the body: -2019 when it is not in the
// map (or the driver is stopped), -2005 for a null handle pointer.
inline void KqFindDevice(KqCall &call, const unsigned int *phDevice)
{
    if (phDevice == nullptr) call.Fail(KQ_ERR_PARAMETER);
    call.item = pManager != nullptr ? pManager->GetTargetScannerItem(*phDevice) : nullptr;
    if (call.item == nullptr) call.Fail(KQ_ERR_NO_SCANNER);
}

// The frame of an exported function on a device, with its entry and exit
// log forms (each takes the name, then the handle or the result).
template <class Body>
long KqFramedDeviceFunction(const char *enterFormat, const char *exitFormat, const char *name,
                            const unsigned int *phDevice, Body &&body)
{
    DbgPrintf(1, enterFormat, name, KqHandleForLog(phDevice));
    KqCall call;
    long ret = KqRunBody(call, [&](KqCall &c) -> long {
        KqFindDevice(c, phDevice);
        return body(c);
    });
    DbgPrintf(1, exitFormat, name, static_cast<int>(ret));
    return ret;
}

// The frame of an exported function on a device: logs
// "=> name -------> HDevice = %d", finds the record of the handle, runs the
// body and logs "<= name ret=%d".
template <class Body>
long KqDeviceFunction(const char *name, const unsigned int *phDevice, Body &&body)
{
    return KqFramedDeviceFunction("=> %s -------> HDevice = %d", "<= %s ret=%d", name, phDevice,
                                  static_cast<Body &&>(body));
}

// The frame in the other log form of the job functions:
// "=>name -------> HDevice = %d" and "<=name out = %i".
template <class Body>
long KqJobFunction(const char *name, const unsigned int *phDevice, Body &&body)
{
    return KqFramedDeviceFunction("=>%s -------> HDevice = %d", "<=%s out = %i", name, phDevice,
                                  static_cast<Body &&>(body));
}

// The frame in the form whose entry line names the function only:
// "=> name" and "<= name ret=%d".
template <class Body>
long KqDeviceFunctionNamedOnly(const char *name, const unsigned int *phDevice, Body &&body)
{
    return KqFramedDeviceFunction("=> %s", "<= %s ret=%d", name, phDevice, static_cast<Body &&>(body));
}
