// The device's non-volatile memory: its whole record or one tagged item
// read and written, a test that writes and reads back a date, and a new
// record for a new machine. Each function holds the device's IO lock for
// its whole run.
#include <cstring>

#include "kqdriver.h"

#include "driver/api/api_frame.h"
#include "driver/core/CLLDMemoryManager.h"
#include "driver/core/device/device_clock.h"
#include "driver/core/device/io_lock_bracket.h"
#include "driver/core/device/nvm_initialise.h"
#include "driver/core/device/nvm_item.h"
#include "driver/core/device/nvm_read.h"
#include "driver/core/device/nvm_record.h"
#include "driver/core/device/nvm_write.h"
#include "driver/models/CScanner.h"

namespace {

bool HasNvmService(const KqCall &c, uint8_t service)
{
    return (c.item->pScanner->Inquiry().Byte(inquiry::kNvmAbilities) & service) != 0;
}

[[noreturn]] void Refuse(KqCall &c, const char *why)
{
    DbgPrintf(1, "%s", why);
    c.Fail(KQ_ERR_PARAMETER);
}

// The checks a read and a write of a tag share: the tag, the service's
// ability bit, and the tags of kind-2 devices.
void CheckTag(KqCall &c, uint32_t tag, uint8_t whole, uint8_t item, const char *noWhole, const char *noItem)
{
    if (tag > kNvmItemLast) Refuse(c, "Unknow Tag.");
    if (tag == 0 && !HasNvmService(c, whole)) Refuse(c, noWhole);
    if (tag != 0 && !HasNvmService(c, item)) Refuse(c, noItem);
    if (tag > kNvmItemLastOfKind1 && c.item->pScanner->GetNVMKind() == 1) Refuse(c, "Not support version 2 tag.");
}

// Opens the IO lock for the call's whole run.
void StartBracket(KqCall &c, IoLockBracket &bracket)
{
    if (!bracket.Start()) c.FailWith(*c.item->pIoObject);
}

void FailOn(KqCall &c, long code)
{
    if (code != 0) c.Fail(code);
}

// A block the registry holds must be long enough for a result (a block of
// the application's own is taken at its word).
void CheckGivenBlock(KqCall &c, void *block, uint32_t length)
{
    if (block == nullptr) return;
    const uint32_t held = pMemManager->HeldSize(block);
    if (held != 0 && held < length) {
        DbgPrintf(1, " The block of %u bytes cannot hold the %u bytes read", held, length);
        c.Fail(KQ_ERR_PARAMETER);
    }
}

// The application's block for a result: a new one from the registry for a
// null pointer, else the one given.
uint8_t *BlockFor(KqCall &c, void **ppData, uint32_t length)
{
    if (*ppData == nullptr) {
        void *block = pMemManager->NewMem(length);
        if (block == nullptr) {
            DbgPrintf(1, "memory allocation failed : %s", "NVM data");
            c.Fail(KQ_ERR_NO_MEMORY);
        }
        *ppData = block;
        return static_cast<uint8_t *>(block);
    }
    CheckGivenBlock(c, *ppData, length);
    return static_cast<uint8_t *>(*ppData);
}

long ReadNVMData(KqCall &c, void **ppData, uint32_t tag)
{
    if (ppData == nullptr) c.Fail(KQ_ERR_PARAMETER);
    DbgPrintf(1, " Tag=%d", static_cast<int>(tag));
    CheckTag(c, tag, inquiry::kNvmWholeRead, inquiry::kNvmItemRead, " Not support read whole NVRAM.",
             " Not support read specific tag NVRAM.");
    // An item's length is known before it is read (the whole record's only
    // after its head).
    if (tag != 0) CheckGivenBlock(c, *ppData, NvmItemResultLength(tag));
    IoLockBracket bracket(c.item->pIoObject);
    StartBracket(c, bracket);

    uint8_t buffer[kNvmReadBufferSize];
    const uint8_t *result = buffer;
    uint32_t length = 0;
    if (tag == 0) {
        uint8_t type = 0;
        uint16_t size = 0;
        FailOn(c, InternalReadNVMData_Full(c.item, buffer, &type, &size));
        length = size;
    } else {
        // The application gets the value, turned to host order, not the
        // answer's head.
        FailOn(c, InternalReadNVMData_Tag(c.item, tag, buffer, &length));
        result = buffer + kNvmItemHeadSize;
    }
    std::memcpy(BlockFor(c, ppData, length), result, length);
    return 0;
}

long WriteNVMData(KqCall &c, uint32_t tag, uint32_t type, const void *pData, uint32_t writeToDevice)
{
    DbgPrintf(1, " Tag=%ld Type=%d WriteToDevice=%d", static_cast<long>(tag), static_cast<int>(type),
              static_cast<int>(writeToDevice));
    CheckTag(c, tag, inquiry::kNvmWholeWrite, inquiry::kNvmItemWrite, " Not support write whole NVRAM.",
             " Not support write specific tag NVRAM.");
    if (pData == nullptr) Refuse(c, " No data to write.");
    const auto *data = static_cast<const uint8_t *>(pData);
    // Everything is checked before anything is sent.
    const uint8_t kind = c.item->pScanner->GetNVMKind();
    if (tag != 0 && NvmItemTypeSize(type) == 0) Refuse(c, "Unknow Type.");
    if (tag == 0 && !CheckSendUserNVMData(data, kind)) c.Fail(KQ_ERR_PARAMETER);

    IoLockBracket bracket(c.item->pIoObject);
    StartBracket(c, bracket);
    if (tag == 0)
        FailOn(c, InternalWriteNVMData_Full_WithDTQ(c.item, data, kind, kNvmWriteQualifier));
    else
        FailOn(c, InternalWriteNVMData_Tag(c.item, tag, type, data));
    return 0;
}

// Reading and writing the whole record are what the test and the new
// record need of the device.
void CheckWholeRecordServices(KqCall &c)
{
    if (!HasNvmService(c, inquiry::kNvmWholeRead)) Refuse(c, " Not support read whole NVRAM.");
    if (!HasNvmService(c, inquiry::kNvmWholeWrite)) Refuse(c, " Not support write whole NVRAM.");
}

// The six date fields of a record of the kind.
const uint8_t *Dates(const uint8_t *record, uint8_t kind) { return record + nvm::At(nvm::kDates, kind); }

long TestNVM(KqCall &c)
{
    CheckWholeRecordServices(c);
    IoLockBracket bracket(c.item->pIoObject);
    StartBracket(c, bracket);

    uint8_t kept[kNvmReadBufferSize];
    uint8_t type = 0;
    uint16_t size = 0;
    FailOn(c, InternalReadNVMData_Full(c.item, kept, &type, &size));
    const uint8_t kind = static_cast<uint8_t>(type / 100);

    // Day, month and year, twice, into the six date fields.
    uint8_t test[kNvmReadBufferSize];
    std::memcpy(test, kept, sizeof test);
    const std::tm today = LocalTimeNow();
    const uint16_t date[6] = {static_cast<uint16_t>(today.tm_mday),        static_cast<uint16_t>(today.tm_mon + 1),
                              static_cast<uint16_t>(today.tm_year + 1900), static_cast<uint16_t>(today.tm_mday),
                              static_cast<uint16_t>(today.tm_mon + 1),     static_cast<uint16_t>(today.tm_year + 1900)};
    std::memcpy(test + nvm::At(nvm::kDates, kind), date, sizeof date);

    long result = InternalWriteNVMData_Full_WithDTQ(c.item, test, kind, kNvmWriteQualifier);
    if (result == 0) {
        uint8_t back[kNvmReadBufferSize];
        uint8_t backType = 0;
        uint16_t backSize = 0;
        result = InternalReadNVMData_Full(c.item, back, &backType, &backSize);
        if (result == 0 &&
            (backType != type || std::memcmp(Dates(back, kind), Dates(test, kind), nvm::kDatesSize) != 0)) {
            DbgPrintf(1, " The dates read back differ from those written.");
            result = KQ_ERR_UNKNOWN;
        }
    }
    // The record goes back as it was, whatever the test came to; a test
    // that passed but whose record could not be put back reports that.
    const long restored = InternalWriteNVMData_Full_WithDTQ(c.item, kept, kind, kNvmWriteQualifier);
    FailOn(c, result != 0 ? result : restored);
    return 0;
}

long InitializeNVM(KqCall &c, const INITIALIZENVM_UNION *pInit)
{
    if (pInit == nullptr) c.Fail(KQ_ERR_PARAMETER);
    CheckWholeRecordServices(c);
    IoLockBracket bracket(c.item->pIoObject);
    StartBracket(c, bracket);

    uint8_t device[kNvmReadBufferSize];
    uint8_t type = 0;
    uint16_t size = 0;
    FailOn(c, InternalReadNVMData_Full(c.item, device, &type, &size));
    const uint8_t kind = static_cast<uint8_t>(type / 100);

    const NvmInitialValues values = NvmInitialValuesOf(*pInit);
    const bool powerOff = (c.item->pScanner->Inquiry().Byte(inquiry::kSettingAbilities) & 0x40) != 0;
    const std::tm today = LocalTimeNow();
    uint8_t record[kNvmKind2Size];
    BuildInitialNvmRecord(device, kind, values, powerOff, today, record);
    FailOn(c, InternalWriteNVMData_Full_WithDTQ(c.item, record, kind, kNvmWriteQualifier));
    FailOn(c, UpdateImprinterNvmBlock(c.item, values.szSerial, today));
    return 0;
}

}  // namespace

extern "C" {

KQ_API long KQReadNVMData(unsigned int /*dwReserved*/, unsigned int *phDevice, void **ppData, unsigned int dwTag)
{
    return KqDeviceFunction("KQReadNVMData", phDevice, [&](KqCall &c) { return ReadNVMData(c, ppData, dwTag); });
}

KQ_API long KQWriteNVMData(unsigned int /*dwReserved*/, unsigned int *phDevice, unsigned int dwTag, unsigned int dwType,
                           void *pData, unsigned int bWriteToDevice)
{
    return KqDeviceFunction("KQWriteNVMData", phDevice,
                            [&](KqCall &c) { return WriteNVMData(c, dwTag, dwType, pData, bWriteToDevice); });
}

KQ_API long KQTestNVM(unsigned int /*dwReserved*/, unsigned int *phDevice)
{
    return KqDeviceFunction("TestNVM", phDevice, [&](KqCall &c) { return TestNVM(c); });
}

KQ_API long KQInitializeNVM(unsigned int /*dwReserved*/, unsigned int *phDevice, INITIALIZENVM_UNION *pInit)
{
    return KqDeviceFunctionNamedOnly("InitializeNVM", phDevice, [&](KqCall &c) { return InitializeNVM(c, pInit); });
}

}  // extern "C"
