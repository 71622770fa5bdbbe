// The application's scan parameters and device image-process parameters.
// While a job runs nothing is stored: what the application passes is only
// compared with what the job uses.
#include <cstring>

#include "kqdriver.h"

#include "driver/api/api_frame.h"
#include "driver/core/device/io_lock_bracket.h"
#include "driver/models/CScanner.h"
#include "driver/models/ScanParameterConversion.h"
#include "driver/models/ScanParameterLog.h"
#include "driver/scan/job/ParameterCheck.h"

namespace {

template <class Record>
bool SameRecord(const Record &a, const Record &b)
{
    // The comparison covers every byte of the record, padding and unused fields included, so two
    // records match only when they were filled alike throughout.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The record's version for the heading line, read bytewise (the record may
// sit at any address).
uint16_t VersionOf(const void *record)
{
    // Two bytes are read without a null test, so callers must have refused a null record first.
    uint16_t version;
    std::memcpy(&version, record, sizeof version);
    return version;
}

// The code below relies on Fail and FailWith not returning: after a refusal nothing further may
// touch the record. A refusal before the store leaves the stored parameters as they were.
long SetParameter(KqCall &c, const void *record)
{
    CScannerManagerScannerItem *item = c.item;
    const bool jobRunning = item->blJobRunning != 0;
    IoLockBracket bracket(item->pIoObject);
    // The bracket is started only when no job runs, because a running job's IO thread owns the
    // device. As this comes before the null test, a device failure is reported ahead of a missing
    // record.
    if (!jobRunning && !bracket.Start()) c.FailWith(*item->pIoObject);
    if (record == nullptr) c.Fail(KQ_ERR_PARAMETER);

    DbgPrintf(1, "======= User set parameter version = %i =======", VersionOf(record));
    SCANPARAMETER_UNION p;
    if (!TransToUnionScanParameter(&p, record)) c.Fail(KQ_ERR_PARAMETER);
    DumpScanParameter(p);
    LogScanParameter(p);

    CScanner &scanner = *item->pScanner;
    if (jobRunning) {
        SCANPARAMETER_UNION stored;
        scanner.GetAPScanParameter(&stored);
        // A differing record only produces a log warning. The call still returns 0 and the job
        // goes on with its stored parameters.
        if (SameRecord(p, stored))
            DbgPrintf(1, "AP transfer same scan parameter, we bypass it");
        else
            DbgPrintf(1,
                      "WARNING: AP transfer different scan parameter, we afread it will make error in the next steps.");
        return 0;
    }
    // The record stays stored even when the check refuses it.
    scanner.SetAPScanParameter(&p);
    // The check is handed the scanner and not the record, so the store above has to come first.
    if (!CheckScanParameter(scanner)) c.Fail(KQ_ERR_PARAMETER);
    return 0;
}

bool TurnsOnProcessing(const HWIMAGEPROCPARAMETER_UNION &p)
{
    // The result only chooses the log text in SetHWProcess. The fields that MayDeform tests are
    // all in this list too, so a record that may deform is always logged as turning processing on.
    return p.AutoColor || p.BlurLevel || p.SharpenLevel || p.RemoveBG || p.BlankDetect || p.Hori_MagSwitch ||
           p.Ver_MagSwitch || p.WatermarkSwitch || p.ImageMode || p.AutoOrientation || p.CropDeskew || p.Rotate ||
           p.ImageWidthResize || p.ImageHeightResize || p.EraseVerticalLine || p.Descreen || p.ColorMatrix ||
           p.CropCarrierSheetMode;
}

bool MayDeform(const HWIMAGEPROCPARAMETER_UNION &p)
{
    // These settings make SetHWProcess raise the flag that PageSizeUnknown reads at the start of a
    // page. Even a raw transfer then counts as having an unknown page size.
    return p.AutoColor || p.AutoOrientation || p.CropDeskew || p.Rotate || p.ImageWidthResize || p.ImageHeightResize;
}

// An idle KQStartJob clears these settings and both flags when the device has image processing, so
// an application has to call this after KQStartJob and before the first page sets the job running.
long SetHWProcess(KqCall &c, const void *record, unsigned int side)
{
    CScannerManagerScannerItem *item = c.item;
    DbgPrintf(1, " Side=%d", static_cast<int>(side));
    if (side > 2 || !item->blDeviceImageProcess || record == nullptr) c.Fail(KQ_ERR_PARAMETER);

    DbgPrintf(1, "======= User set HW process parameter version = %i =======", VersionOf(record));
    HWIMAGEPROCPARAMETER_UNION p;
    if (!TransToUnionHWImageProcParm(&p, record)) c.Fail(KQ_ERR_PARAMETER);
    DumpHWImageProcParameter(p);
    LogHWImageProcParameter(p);

    CScanner &scanner = *item->pScanner;
    if (item->blJobRunning) {
        HWIMAGEPROCPARAMETER_UNION front, rear;
        scanner.GetAPHWImageProcParm(&front, 0);
        scanner.GetAPHWImageProcParm(&rear, 1);
        // The side numbers here differ from the getter's index, where 0 is front and 1 is rear.
        // Side 0 is compared with both records, side 1 with the front only and side 2 with the
        // rear only.
        bool differs = (side != 2 && !SameRecord(p, front)) || (side != 1 && !SameRecord(p, rear));
        if (differs)
            DbgPrintf(1, "WARNING: AP transfer different HW image process parameter, we afread it will make error in "
                         "the next steps.");
        else
            DbgPrintf(1, "AP transfer same HW image process parameter, we bypass it");
        return 0;
    }
    DbgPrintf(1, TurnsOnProcessing(p) ? " Turn on HW image process" : " Turn off HW image process");
    // This is set even when the record turns everything off: it tells that settings were given,
    // not that processing is on.
    scanner.SetHWProcessGiven(true);
    scanner.SetAPHWImageProcParm(&p, static_cast<int>(side));
    // The flag is only ever raised here. If side 1 comes with Rotate set and side 2 follows with
    // nothing set, it stays true, as the front may still be deformed.
    if (MayDeform(p)) {
        DbgPrintf(1, " May cause image deformed");
        scanner.SetHWProcessMayDeform(true);
    }
    return 0;
}

}  // namespace

extern "C" {

KQ_API long KQSetParameter(unsigned int /*dwReserved*/, unsigned int *phDevice, void *pScanParameter)
{
    return KqDeviceFunction("KQSetParameter", phDevice, [&](KqCall &c) { return SetParameter(c, pScanParameter); });
}

KQ_API long KQSetHWProcess(unsigned int /*dwReserved*/, unsigned int *phDevice, void *pHWParameter, unsigned int dwSide)
{
    return KqDeviceFunction("KQSetHWProcess", phDevice,
                            [&](KqCall &c) { return SetHWProcess(c, pHWParameter, dwSide); });
}

}  // extern "C"
