// The steps of the job start, in the order StartJob runs them. Each is a
// function that gives true, or stores its reason as the record's last
// status (JobStartFailure.h) and gives false; the start stops at the first
// that fails. What a step built stays in the record for the job end.
#pragma once

#include <cstdint>

#include "kqdriver.h"

struct CScannerManagerScannerItem;
class IoObject;
class CScanner;

struct JobStart {
    CScannerManagerScannerItem *item;
    IoObject &io;
    CScanner &scanner;
    SCANPARAMETER_UNION ap;   // the application's record
    SCANPARAMETER_UNION dev;  // the device scan parameter, once derived
    // The reserve step opened the IO lock bracket; the job start ends it
    // when it ends, so that the lock is never held while the job runs (its
    // IO thread owns the device then, and the application's callback may
    // call device functions).
    bool blIoLocked = false;
};

// Device steps (JobStartDevice.cpp).
bool ReserveDevice(JobStart &s);
bool SendPendingImage(JobStart &s);
bool RefreshNVM(JobStart &s);
bool CheckPaper(JobStart &s);
bool CheckLamp(JobStart &s);
bool SendWindow(JobStart &s);
bool SendDeviceImageProcess(JobStart &s);
bool StartImprinter(JobStart &s);
bool ReadDuplexMode(JobStart &s);

// Steps over the parameters and the model (JobStartFlags.cpp).
bool CheckParameters(JobStart &s);
bool DeriveDeviceParameters(JobStart &s);
bool PrepareQuantTables(JobStart &s);
bool SetJobFlags(JobStart &s);
bool FindDeMuxUnit(JobStart &s);
bool BuildChains(JobStart &s);
bool ChooseReEncode(JobStart &s);

// Thread plan, sizes, pipes, buffers and threads (ThreadPlan.cpp).
bool PlanJob(JobStart &s);

// The device's bytes per line of the device scan parameter (64 bits).
inline uint64_t DeviceLineBytes(const SCANPARAMETER_UNION &dev)
{
    return uint64_t{dev.BitsPerPixel} * dev.PixelNum / 8;
}
