// The sensor's raw-data mode: the application's raw-data control record,
// the control exchange with the device and the shading calibration built on
// it, the flash RAM image it announces, and raw reads.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>

#include "kqdriver.h"

#include "driver/api/api_frame.h"
#include "driver/core/KQDrvByteOrder.h"
#include "driver/core/device/io_lock_bracket.h"
#include "driver/core/kq_new.h"
#include "driver/image/CImageProcess.h"
#include "driver/image/stages/StageRecords.h"
#include "driver/io/DataTypeCode.h"
#include "driver/io/IoObject.h"

static_assert(sizeof(RAWDATACONTROL_UNION) == kRawDataControlSize);
static_assert(sizeof(CONTROLRAWDATA_UNION) == kControlRawDataSize);
static_assert(sizeof(CONTROLRAWRESULT_UNION) == kControlRawResultSize);
static_assert(sizeof(FLASHRAMINFO_UNION) == 44);
static_assert(offsetof(RAWDATACONTROL_UNION, bDataKind) == 20 && offsetof(RAWDATACONTROL_UNION, bMode) == 21);
static_assert(offsetof(CONTROLRAWDATA_UNION, bDataKind) == 12 && offsetof(CONTROLRAWDATA_UNION, bLines) == 14);
static_assert(offsetof(FLASHRAMINFO_UNION, dwSignature) == 10 && offsetof(FLASHRAMINFO_UNION, dwImageSize) == 14);

namespace {

constexpr uint16_t kRecordVersion = 200;
constexpr uint32_t kFlashRamSignature = 0x00AABBCC;
constexpr uint8_t kThreeChannelKind = 4;

uint16_t HostU16(const uint8_t *p)
{
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

long SendRawDataControl(KqCall &c, const RAWDATACONTROL_UNION *control)
{
    if (control == nullptr) c.Fail(KQ_ERR_PARAMETER);
    const uint16_t version = control->Version;
    if (version != kRecordVersion) {
        DbgPrintf(1, "Not support version = %d", static_cast<int>(version));
        c.Fail(KQ_ERR_PARAMETER);
    }
    std::memcpy(c.item->bRawDataControl, control, kRawDataControlSize);
    return 0;
}

// The shading calibration's control record, from the raw-data control
// record and the level.
CONTROLRAWDATA_UNION ShadingRecord(const uint8_t *control, int level)
{
    CONTROLRAWDATA_UNION r{};
    r.Version = kRecordVersion;
    r.Size = kControlRawDataSize;
    std::memcpy(&r.wParameter, control + 4, 2);
    std::memcpy(r.bParameters, control + 6, sizeof r.bParameters);
    r.bDataKind = control[20];
    r.bLevel = static_cast<uint8_t>(level);
    r.bLines = 1;
    const uint8_t mode = control[21];
    r.bMode = mode == 0 || mode == 1 || mode == 5 ? mode : 1;
    return r;
}

long ReadFlashRamInfo(KqCall &c, FLASHRAMINFO_UNION *info)
{
    if (info == nullptr) c.Fail(KQ_ERR_PARAMETER);
    const CScannerManagerScannerItem *item = c.item;
    FLASHRAMINFO_UNION out{};
    out.Version = kRecordVersion;
    out.Size = sizeof out;
    out.bFormat = 1;
    out.bKind = 4;
    out.dwSignature = kFlashRamSignature;
    // The first value of the shading result sizes the image: bits for data
    // kinds 0 and 1, one channel of three for kinds 3 and 4.
    uint32_t size = HostU16(item->bShadingResult + 4);
    const uint8_t kind = item->bRawDataControl[20];
    if (kind == 0 || kind == 1) size /= 8;
    if (kind == 3 || kind == 4) size *= 3;
    out.dwImageSize = size;
    std::memcpy(info, &out, sizeof out);
    return 0;
}

long SendControlRawData(KqCall &c, const CONTROLRAWDATA_UNION *control, CONTROLRAWRESULT_UNION *result)
{
    if (control == nullptr || result == nullptr) c.Fail(KQ_ERR_PARAMETER);
    CScannerManagerScannerItem *item = c.item;
    const auto *record = reinterpret_cast<const uint8_t *>(control);
    // A record of another version is still sent, but not kept.
    if (control->Version == kRecordVersion) std::memcpy(item->bLastControlRecord, record, kControlRawDataSize);
    uint8_t payload[kControlRawDataSize] = {0, 0, 1, kControlRawDataSize};
    WriteBE16(payload + 4, HostU16(record + 4));
    std::memcpy(payload + 6, record + 6, kControlRawDataSize - 6);

    IoObject &io = *item->pIoObject;
    IoLockBracket bracket(&io);
    uint8_t answer[kControlRawResultSize] = {};
    if (!bracket.Start() || !io.Send(payload, sizeof payload, kDataRawDataControl) ||
        !io.Read(answer, sizeof answer, kDataRawDataResult))
        c.FailWith(io);
    CONTROLRAWRESULT_UNION out{};
    out.Version = kRecordVersion;
    out.Size = kControlRawDataSize;
    for (int i = 0; i < 5; ++i) out.wValue[i] = ReadBE16(answer + 4 + 2 * i);
    std::memcpy(item->bLastControlResult, &out, sizeof out);
    std::memcpy(result, &out, sizeof out);
    return 0;
}

// Three-channel raw data whose device packs each line's channels one after
// the other is interleaved pixel by pixel (the last control result's first
// value is the pixels of a line).
bool NeedsColourPacking(const CScannerManagerScannerItem *item)
{
    return item->bLastControlRecord[12] == kThreeChannelKind && (HostU16(item->bShadingResult + 6) & 0x8000) != 0;
}

// One read is one data phase: more than the transport carries at once is
// refused before anything is asked of the device.
void RefuseOverLimit(KqCall &c, const IoObject &io, uint32_t count)
{
    if (count <= io.MaxDataPhase()) return;
    DbgPrintf(1, " ReadRawData: %u bytes exceed the transport's limit of %u", count, io.MaxDataPhase());
    c.Fail(KQ_ERR_PARAMETER);
}

[[noreturn]] void FailNoMemory(KqCall &c)
{
    c.item->lLastStatus = KQ_ERR_NO_MEMORY;
    c.Fail(KQ_ERR_NO_MEMORY);
}

long ReadRawData(KqCall &c, uint8_t *buffer, uint32_t count)
{
    CScannerManagerScannerItem *item = c.item;
    IoObject &io = *item->pIoObject;
    if (buffer == nullptr) c.Fail(KQ_ERR_PARAMETER);
    RefuseOverLimit(c, io, count);
    std::unique_ptr<CImageProcess> chain;
    CImageProcess_Parameter_Pixel pixel{HostU16(item->bLastControlResult + 4)};
    if (NeedsColourPacking(item)) {
        chain.reset(KqNew<CImageProcess>());
        if (chain == nullptr) FailNoMemory(c);
        const CImageProcess_InitializeParameter entry{kStageSorvoColorPack, &pixel};
        if (!chain->Initialize(1, &entry)) {
            if (chain->ErrorCode() == KQ_ERR_NO_MEMORY) FailNoMemory(c);
            c.Fail(chain->ErrorCode() != 0 ? chain->ErrorCode() : long{KQ_ERR_PARAMETER});
        }
    }
    IoLockBracket bracket(&io);
    uint32_t got = 0;
    if (!bracket.Start() || !io.ReadImage(nullptr, buffer, nullptr, count, kDataRawImage, &got)) c.FailWith(io);
    if (chain != nullptr) {
        // The lines the control record asked for, as far as the buffer holds them.
        const uint64_t lines = item->bLastControlRecord[14];
        const uint64_t wanted = uint64_t{pixel.Pixel} * lines * 3;
        const auto size = static_cast<uint32_t>(std::min<uint64_t>(wanted, count));
        const uint8_t *out = nullptr;
        uint32_t outSize = 0;
        if (!chain->Process(buffer, size, &out, &outSize)) {
            if (chain->ErrorCode() == KQ_ERR_NO_MEMORY) FailNoMemory(c);
            c.Fail(chain->ErrorCode() != 0 ? chain->ErrorCode() : long{KQ_ERR_SYSTEM});
        }
        std::memmove(buffer, out, std::min(outSize, count));
    }
    return 0;
}

long ReadFlashRamData(KqCall &c, unsigned int reserved, unsigned int *phDevice, uint8_t *buffer, uint32_t count)
{
    if (buffer == nullptr) c.Fail(KQ_ERR_PARAMETER);
    // Refused here, as the read would refuse it: the last status may still
    // hold an older failure, which must not stand for this refusal.
    RefuseOverLimit(c, *c.item->pIoObject, count);
    std::memset(buffer, 0, count);
    const long read = KQReadRawData(reserved, phDevice, buffer, count);
    if (read == 0) return 0;
    // The record's last status tells why the read failed at the device; a
    // read refused before it reached the device left none, and keeps its
    // own code.
    long code = 0;
    GetLastStatusCode(c.item, nullptr, &code);
    c.Fail(code != 0 ? code : read);
}

}  // namespace

extern "C" {

KQ_API long KQSendRawDataControl(unsigned int /*dwReserved*/, unsigned int *phDevice, RAWDATACONTROL_UNION *pControl)
{
    return KqDeviceFunction("KQSendRawDataControl", phDevice,
                            [&](KqCall &c) { return SendRawDataControl(c, pControl); });
}

KQ_API long KQShadingCalibration(unsigned int dwReserved, unsigned int *phDevice, int iLevel)
{
    return KqDeviceFunction("ShadingCalibration", phDevice, [&](KqCall &c) -> long {
        CONTROLRAWDATA_UNION record = ShadingRecord(c.item->bRawDataControl, iLevel);
        CONTROLRAWRESULT_UNION result{};
        const long ret = KQSendControlRawData(dwReserved, phDevice, &record, &result);
        if (ret == 0) std::memcpy(c.item->bShadingResult, &result, sizeof result);
        return ret;
    });
}

KQ_API long KQReadFlashRAMInfo(unsigned int /*dwReserved*/, unsigned int *phDevice, FLASHRAMINFO_UNION *pInfo)
{
    return KqDeviceFunction("ReadFlashRAMInfo", phDevice, [&](KqCall &c) { return ReadFlashRamInfo(c, pInfo); });
}

KQ_API long KQReadFlashRAMData(unsigned int dwReserved, unsigned int *phDevice, uint8_t *pBuffer, uint32_t dwSize)
{
    return KqDeviceFunction("ReadFlashRAMData", phDevice,
                            [&](KqCall &c) { return ReadFlashRamData(c, dwReserved, phDevice, pBuffer, dwSize); });
}

KQ_API long KQSendControlRawData(unsigned int /*dwReserved*/, unsigned int *phDevice, CONTROLRAWDATA_UNION *pControl,
                                 CONTROLRAWRESULT_UNION *pResult)
{
    return KqDeviceFunction("SendControlRawData", phDevice,
                            [&](KqCall &c) { return SendControlRawData(c, pControl, pResult); });
}

KQ_API long KQReadRawData(unsigned int /*dwReserved*/, unsigned int *phDevice, uint8_t *pBuffer, uint32_t dwSize)
{
    return KqDeviceFunction("ReadRawData", phDevice, [&](KqCall &c) { return ReadRawData(c, pBuffer, dwSize); });
}

}  // extern "C"
