// Stopping a device's job: the part that runs while no job runs. It sends
// the cleared imprinter settings and ends the IO lock bracket. The scan
// engine adds the stop of a running job here.
#include "kqdriver.h"

#include "driver/api/api_frame.h"
#include "driver/io/IoObject.h"
#include "driver/io/CImprinter.h"
#include "driver/models/CScanner.h"

namespace {

// The scan methods that feed sheets past the imprinter.
bool FeedsPastImprinter(uint16_t method) { return method == 1 || method == 4 || method == 5; }

// The imprinter at a job's end: head off and motor stopped as the scan
// method asks, settings cleared and the cleared settings sent.
bool StopImprinter(CImprinter &imprinter, const SCANPARAMETER_UNION &p)
{
    bool ok = true;
    if (FeedsPastImprinter(p.ScanMethod)) {
        if (imprinter.blArmed && (p.ExtParam0 & 0x4000) == 0)
            ok = imprinter.DisableImprinterHead() && imprinter.StopImprinterMotor(true);
        else if (!imprinter.blArmed)
            ok = imprinter.StopImprinterMotor(true);
    }
    imprinter.ClearSettings();
    return ok && imprinter.InternalSetImprinterParameter();
}

// Ends the device's IO lock bracket when the call leaves, whether or not
// the call opened one.
class EndIoLockOnExit {
public:
    explicit EndIoLockOnExit(IoObject *io) : io_(io) {}
    ~EndIoLockOnExit()
    {
        if (io_ != nullptr) io_->IoLockEnd();
    }
    EndIoLockOnExit(const EndIoLockOnExit &) = delete;
    EndIoLockOnExit &operator=(const EndIoLockOnExit &) = delete;

private:
    IoObject *io_;
};

long StopJob(KqCall &c)
{
    CScannerManagerScannerItem *item = c.item;
    EndIoLockOnExit endLock(item->pIoObject);
    if (item->blJobRunning) {
        // Ending a running job belongs to the scan engine, which is not in
        // this driver yet: nothing can start a job, and a job that runs
        // cannot be stopped here.
        DbgPrintf(1, "KQStopJob have job stop");
        c.Fail(KQ_ERR_SCANNER_BUSY);
    }
    CImprinter *imprinter = item->pImprinter;
    if (imprinter == nullptr || !imprinter->blPresent) return 0;

    SCANPARAMETER_UNION p{};
    item->pScanner->GetAPScanParameter(&p);
    // The bracket opened here is ended on the way out.
    if (!item->pIoObject->IoLockStart() || !StopImprinter(*imprinter, p)) c.FailWith(*item->pIoObject);
    return 0;
}

}  // namespace

extern "C" {

KQ_API long KQStopJob(unsigned int /*dwReserved*/, unsigned int *phDevice)
{
    DbgPrintf(1, "=>KQStopJob -------> HDevice = %d", KqHandleForLog(phDevice));
    KqCall call;
    long ret = KqRunBody(call, [&](KqCall &c) -> long {
        KqFindDevice(c, phDevice);
        return StopJob(c);
    });
    DbgPrintf(1, "<=KQStopJob out = %i", static_cast<int>(ret));
    return ret;
}

}  // extern "C"
