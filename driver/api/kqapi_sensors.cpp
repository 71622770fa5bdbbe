// The device's sensors and the paper release.
#include "kqdriver.h"

#include "driver/api/api_frame.h"
#include "driver/core/device/io_lock_bracket.h"
#include "driver/io/DataTypeCode.h"
#include "driver/models/CScanner.h"

namespace {

enum : long { kSensorPaper = 0, kSensorSense = 1, kSensorSelection = 2 };
enum : unsigned { kPaperPresent = 0, kPaperWholeStatus = 1 };

constexpr uint32_t kPaperCheckLength = 5;
constexpr uint32_t kSensorRecordLength = 36;
// In the 5-byte paper answer this is the last byte, so that length must not shrink. The 36-byte
// selection record carries its value at the same offset.
constexpr uint32_t kMediaStatusByte = 4;

// A device that scans only from its flatbed always has its "paper".
bool FlatbedOnly(const CScanner &scanner)
{
    // The 0x80 bit must be set and all three bits of 0x70 clear: 0x0080 gives true, while 0x0090
    // gives false because another source is present.
    uint16_t sources = scanner.Inquiry().BE16(inquiry::kScanSources);
    return (sources & 0x80) != 0 && (sources & 0x70) == 0;
}

// Callers go on without a return after this call, so it must keep ending in Fail, which leaves the
// function.
void RefuseItemType(KqCall &c, unsigned itemType)
{
    DbgPrintf(1, " Item type (%d) is not support.", static_cast<int>(itemType));
    c.Fail(KQ_ERR_PARAMETER);
}

// One media check of `kind` into `data` inside its own IO lock bracket.
void MediaCheck(KqCall &c, uint8_t *data, uint32_t length, uint8_t kind)
{
    IoObject &io = *c.item->pIoObject;
    IoLockBracket bracket(&io);
    // Either failure leaves through FailWith, so a caller that gets past this call has a device
    // answer in its buffer.
    if (!bracket.Start() || !io.MediaCheck(data, length, kind)) c.FailWith(io);
}

void FlatbedPaper(CScannerManagerScannerItem *item, uint8_t *status)
{
    // The value is also remembered, so that a query made while a job runs can be answered from it.
    item->bLastPaperStatus = 1;
    *status = 1;
    DbgPrintf(1, " FB media check always return status= %x", 1);
}

// The order of the tests decides the answer: arguments first, then the cases that need no device,
// and only then a media check. Each early return keeps the device's IO lock from being taken.
long PaperStatus(KqCall &c, uint8_t *status, unsigned itemType)
{
    CScannerManagerScannerItem *item = c.item;
    const CScanner &scanner = *item->pScanner;
    if (itemType != kPaperPresent && itemType != kPaperWholeStatus) RefuseItemType(c, itemType);
    if (status == nullptr) c.Fail(KQ_ERR_PARAMETER);
    const bool whole = itemType == kPaperWholeStatus;
    // The simple query on a flatbed is answered before the job and no-paper tests, so it gives 1
    // even in those states. The whole-status query is answered further down and yields to both.
    if (!whole && FlatbedOnly(scanner)) {
        FlatbedPaper(item, status);
        return 0;
    }
    // The IO thread owns the device during a job, and a media check from here would cross its
    // exchanges. The answer is therefore the one remembered from before.
    if (item->blJobRunning) {
        *status = whole ? item->bLastPaperStatus : item->bLastPaperStatus & 1;
        DbgPrintf(1, " Job is working, return last status= %x", *status);
        return 0;
    }
    // This is cleared before the media check, so a check that fails leaves 0 behind and not an
    // outdated status.
    item->bLastPaperStatus = 0;
    // StopScan sets this flag when a job ends on a device with the feature, and KQStartJob clears
    // it. Between the two, the device is not asked.
    if (scanner.GetFeature(kFeature68_NoPaperAfterStop) && item->blAlwaysNoPaper) {
        DbgPrintf(1, " !!! always return no paper");
        *status = 0;
        return 0;
    }
    if (whole && FlatbedOnly(scanner)) {
        FlatbedPaper(item, status);
        return 0;
    }
    uint8_t answer[kPaperCheckLength] = {};
    MediaCheck(c, answer, sizeof answer, 0);
    const uint8_t media = answer[kMediaStatusByte];
    // What is stored and what is returned are masked differently. With a media byte of 0x43, the
    // simple query stores 0x01 and returns 0x41, while the whole-status query stores and returns
    // 0x43.
    item->bLastPaperStatus = whole ? media : media & 1;
    *status = whole ? media : media & 0x41;
    DbgPrintf(1, " ADF media check return status= %x", media);
    return 0;
}

long SensorStatus(KqCall &c, const long *pSensor, uint8_t *status, unsigned itemType)
{
    if (pSensor == nullptr) c.Fail(KQ_ERR_PARAMETER);
    const long sensor = *pSensor;
    DbgPrintf(1, " Sensor=%ld , ItemType=%d", sensor, static_cast<int>(itemType));
    switch (sensor) {
    case kSensorPaper: return PaperStatus(c, status, itemType);
    // This case only sends the request: the status pointer and item type are neither checked nor
    // used, so a null status is accepted here.
    case kSensorSense: {
        IoObject &io = *c.item->pIoObject;
        IoLockBracket bracket(&io);
        if (!bracket.Start() || !io.RequestSense(0)) c.FailWith(io);
        return 0;
    }
    case kSensorSelection: {
        // Only item type 0 is accepted, and both arguments are tested before the device is
        // touched.
        if (itemType != 0) RefuseItemType(c, itemType);
        if (status == nullptr) c.Fail(KQ_ERR_PARAMETER);
        uint8_t record[kSensorRecordLength] = {};
        MediaCheck(c, record, sizeof record, 3);
        DbgPrintf(1, " selection number = %d", record[kMediaStatusByte]);
        *status = record[kMediaStatusByte];
        return 0;
    }
    // There is no return after Fail, as it does not come back.
    default: DbgPrintf(1, " Sensor ID (%ld) is not support.", sensor); c.Fail(KQ_ERR_PARAMETER);
    }
}

long ReleasePaper(KqCall &c, unsigned dir, unsigned pages, unsigned extra)
{
    DbgPrintf(1, " Dir = %d , Pages = %d , ExtraSetting=0x%08x", static_cast<int>(dir), static_cast<int>(pages), extra);
    IoObject &io = *c.item->pIoObject;
    IoLockBracket bracket(&io);
    if (!bracket.Start()) c.FailWith(io);
    const bool catchAfterEject = (extra & 1) != 0;
    // With a direction of 2 and bit 0 of the extra setting on, the bytes sent are 0, 0, 1, 2, 1,
    // 0, 0.
    uint8_t record[7] = {0, 0, 1, static_cast<uint8_t>(dir), static_cast<uint8_t>(catchAfterEject), 0, 0};
    // Catching paper needs bit 0x10 of the device's paper handling byte. The test stands before
    // Send, so a refused request moves no paper.
    if (catchAfterEject && (c.item->pScanner->Inquiry().Byte(inquiry::kPaperHandling) & 0x10) == 0) {
        DbgPrintf(1, "Not support catch paper after eject");
        c.Fail(KQ_ERR_PARAMETER);
    }
    if (!io.Send(record, sizeof record, kDataPaperRelease)) c.FailWith(io);
    return 0;
}

}  // namespace

extern "C" {

KQ_API long KQSensorStatus(unsigned int /*dwReserved*/, unsigned int *phDevice, long *pSensor, uint8_t *pStatus,
                           unsigned int dwItemType)
{
    return KqDeviceFunction("KQSensorStatus", phDevice,
                            [&](KqCall &c) { return SensorStatus(c, pSensor, pStatus, dwItemType); });
}

KQ_API long KQReleasePaper(unsigned int /*dwReserved*/, unsigned int *phDevice, unsigned int dwDir,
                           unsigned int dwPages, unsigned int dwExtraSetting)
{
    return KqDeviceFunction("KQReleasePaper", phDevice,
                            [&](KqCall &c) { return ReleasePaper(c, dwDir, dwPages, dwExtraSetting); });
}

}  // extern "C"
