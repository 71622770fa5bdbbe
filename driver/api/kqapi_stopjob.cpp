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
// method asks, settings cleared and the cleared settings sent. Every step
// runs even after one failed, so that neither the motor nor the printing is
// left on for the next job; the result is the first failure's code, 0 when
// every step went well.
long StopImprinter(CImprinter &imprinter, const IoObject &io, const SCANPARAMETER_UNION &p)
{
    long first = 0;
    auto step = [&](bool ok) {
        if (!ok && first == 0) first = io.lErrorCode != 0 ? io.lErrorCode : static_cast<long>(KQ_ERR_SYSTEM);
    };
    if (FeedsPastImprinter(p.ScanMethod)) {
        // An armed imprinter whose head the application keeps on is left as
        // it is.
        const bool headOff = imprinter.blArmed && (p.ExtParam0 & 0x4000) == 0;
        if (headOff) step(imprinter.DisableImprinterHead());
        if (headOff || !imprinter.blArmed) step(imprinter.StopImprinterMotor(true));
    }
    imprinter.ClearSettings();
    step(imprinter.InternalSetImprinterParameter());
    return first;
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
    if (!item->pIoObject->IoLockStart()) c.FailWith(*item->pIoObject);
    if (long code = StopImprinter(*imprinter, *item->pIoObject, p)) {
        // A device failure is the record's last status, like every other.
        item->lLastStatus = static_cast<int32_t>(code);
        KqThrow();
    }
    return result;
}

}  // namespace

extern "C" {

KQ_API long KQStopJob(unsigned int dwReserved, unsigned int *phDevice)
{
    return KqJobFunction("KQStopJob", phDevice, [&](KqCall &c) { return StopJob(c, dwReserved, phDevice); });
}

}  // extern "C"
