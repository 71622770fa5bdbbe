/*
 * Runs the job start as a fixed list of steps that share one JobStart, ending at the first step
 * that returns false. PlanJob stands last because it sizes the job from what JobStart and the
 * record hold by then, and finishes by creating the threads.
 */
#include "driver/scan/job/ScanInitial.h"

#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/core/log/dbg.h"
#include "driver/io/IoObject.h"
#include "driver/models/CScanner.h"
#include "driver/scan/job/JobStartSteps.h"

namespace {

struct NamedStep {
    const char *name;
    bool (*run)(JobStart &);
};

// The order of the job start.
constexpr NamedStep kSteps[] = {
    {"check parameters", CheckParameters},
    {"reserve device", ReserveDevice},
    {"send pending image", SendPendingImage},
    {"refresh NVM", RefreshNVM},
    {"check paper", CheckPaper},
    {"check lamp", CheckLamp},
    {"derive device parameters", DeriveDeviceParameters},
    {"prepare quantisation tables", PrepareQuantTables},
    {"set job flags", SetJobFlags},
    {"send window", SendWindow},
    {"send device image process", SendDeviceImageProcess},
    {"start imprinter", StartImprinter},
    {"read duplex mode", ReadDuplexMode},
    {"find de-mux unit", FindDeMuxUnit},
    {"build chains", BuildChains},
    {"choose re-encode", ChooseReEncode},
    {"plan job", PlanJob},
};

}  // namespace

bool StartJob(CScannerManagerScannerItem *item)
{
    DbgPrintf(1, "=>StartJob()");
    // A job that is still alive is resumed, not rebuilt: no step runs again.
    if (item->blJobAlive) {
        item->blJobRunning = 1;
        DbgPrintf(1, "<=StartJob() ret=%d", 1);
        return true;
    }
    // The stored application parameters are copied in before the first step, so each step works on
    // the same copy.
    JobStart s{item, *item->pIoObject, *item->pScanner, {}, {}};
    s.scanner.GetAPScanParameter(&s.ap);
    bool ok = true;
    for (const NamedStep &step : kSteps) {
        if (step.run(s)) continue;
        DbgPrintf(1, "StartJob failed at: %s", step.name);
        ok = false;
        break;
    }
    // Reached after success and failure alike, so the IO lock never outlives the start.
    if (s.blIoLocked) s.io.IoLockEnd();
    item->blJobAlive = ok ? 1 : 0;
    item->blJobRunning = item->blJobAlive;
    DbgPrintf(1, "<=StartJob() ret=%d", ok);
    return ok;
}
