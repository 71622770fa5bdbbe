// The device calibration the application runs step by step: the device
// says how many steps it needs, each step reads its state, and the steps
// hold the device's IO lock from the first to the last.
#include "kqdriver.h"

#include "driver/api/api_frame.h"
#include "driver/core/KQDrvByteOrder.h"
#include "driver/core/device/io_lock_bracket.h"
#include "driver/io/DataTypeCode.h"
#include "driver/models/CScanner.h"

namespace {

constexpr uint32_t kCalibrationRecordSize = 8;

// Ends the steps after a failure: the lock and the loop state go.
[[noreturn]] void FailSteps(KqCall &c, long code)
{
    CScannerManagerScannerItem *item = c.item;
    item->pScanner->blCalibrationStarted = 0;
    if (item->blCalibrationLocked) item->pIoObject->IoLockRelease();
    item->blCalibrationLocked = 0;
    item->dwCalibrationSteps = 0;
    c.Fail(code);
}

// A step's exchange failed: the device's own code stays as the last status
// for the application to ask about, the step reports -2020.
[[noreturn]] void FailStepExchange(KqCall &c)
{
    c.item->lLastStatus = c.item->pIoObject->lErrorCode;
    FailSteps(c, KQ_ERR_CALIBRATION);
}

long ResetCalibration(KqCall &c, uint32_t *steps)
{
    if (steps == nullptr) c.Fail(KQ_ERR_PARAMETER);
    CScannerManagerScannerItem *item = c.item;
    IoObject &io = *item->pIoObject;
    IoLockBracket bracket(&io);
    if (!bracket.Start()) c.FailWith(io);
    item->pScanner->blCalibrationStarted = 0;
    uint8_t count[kCalibrationRecordSize] = {};
    if (!io.Read(count, sizeof count, kDataCalibrationCount)) c.FailWith(io);
    *steps = ReadBE32(count + 4);
    DbgPrintf(1, "Need do times = %d", static_cast<int>(*steps));
    // A loop started over gives back the hold its earlier steps kept: the
    // new steps take their own, and a hold nobody knows of would keep every
    // other thread off the device.
    if (item->blCalibrationLocked) io.IoLockRelease();
    item->blCalibrationLocked = 0;
    item->dwCalibrationSteps = *steps;
    return 0;
}

long CalibrationStep(KqCall &c)
{
    CScannerManagerScannerItem *item = c.item;
    IoObject &io = *item->pIoObject;
    CScanner &scanner = *item->pScanner;
    if (!item->blCalibrationLocked) {
        if (!io.IoLockHold()) {
            item->lLastStatus = io.lErrorCode;
            FailSteps(c, io.lErrorCode);
        }
        item->blCalibrationLocked = 1;
    }
    if (!scanner.blCalibrationStarted) {
        uint8_t start[kCalibrationRecordSize] = {0, 0, 0, kCalibrationRecordSize, 0, 0, 0, 0};
        if (!io.Send(start, sizeof start, kDataCalibration)) FailStepExchange(c);
        scanner.blCalibrationStarted = 1;
    }
    uint8_t state[kCalibrationRecordSize] = {};
    if (!io.Read(state, sizeof state, kDataCalibrationStatus)) FailStepExchange(c);
    DbgPrintf(1, state[4] == 0 ? "Calibration -- finish" : "Calibration -- busy...");
    // With a count of 0 the steps keep the lock until a failure or KQIOUnlock.
    const uint32_t before = item->dwCalibrationSteps;
    if (before != 0) item->dwCalibrationSteps = before - 1;
    if (item->blCalibrationLocked && before == 1) {
        io.IoLockRelease();
        item->blCalibrationLocked = 0;
    }
    return 0;
}

}  // namespace

extern "C" {

KQ_API long KQResetCalibrationData(unsigned int /*dwReserved*/, unsigned int *phDevice, uint32_t *pdwSteps)
{
    return KqDeviceFunction("KQResetCalibrationData", phDevice,
                            [&](KqCall &c) { return ResetCalibration(c, pdwSteps); });
}

KQ_API long KQDoCalibrationData(unsigned int /*dwReserved*/, unsigned int *phDevice)
{
    return KqDeviceFunction("KQDoCalibrationData", phDevice, CalibrationStep);
}

}  // extern "C"
