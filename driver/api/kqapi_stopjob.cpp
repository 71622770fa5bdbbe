// Stopping a device's job at any time: a running job is cancelled and
// ended through KQStopScan; then the imprinter is shut down and the IO lock
// bracket ended.
#include "kqdriver.h"

#include "driver/api/api_frame.h"
#include "driver/io/CImprinter.h"
#include "driver/io/IoObject.h"
#include "driver/models/CScanner.h"
#include "driver/models/ScanMethod.h"
#include "driver/scan/job/JobCancel.h"

namespace {

// The scan methods that feed sheets past the imprinter.
bool FeedsPastImprinter(uint16_t method) { return scanmethod::IsSheetFeeder(method); }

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

long StopJob(KqCall &c, unsigned int reserved, unsigned int *phDevice)
{
    CScannerManagerScannerItem *item = c.item;
    EndIoLockOnExit endLock(item->pIoObject);
    long result = 0;
    if (item->blJobRunning) {
        DbgPrintf(1, "KQStopJob have job stop");
        if (item->lLastStatus == 0) DoCancel(item);
        result = KQStopScan(reserved, phDevice, 0);
    }
    CImprinter *imprinter = item->pImprinter;
    if (imprinter == nullptr || !imprinter->blPresent) return result;

    SCANPARAMETER_UNION p{};
    item->pScanner->GetAPScanParameter(&p);
    // The bracket opened here is ended on the way out.
    if (!item->pIoObject->IoLockStart() || !StopImprinter(*imprinter, p)) c.FailWith(*item->pIoObject);
    return result;
}

}  // namespace

extern "C" {

KQ_API long KQStopJob(unsigned int dwReserved, unsigned int *phDevice)
{
    return KqJobFunction("KQStopJob", phDevice, [&](KqCall &c) { return StopJob(c, dwReserved, phDevice); });
}

}  // extern "C"
