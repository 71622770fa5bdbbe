// The scanner's front-panel buttons.
#include <cstring>

#include "kqdriver.h"

#include "driver/api/api_frame.h"
#include "driver/core/CLLDMemoryManager.h"
#include "driver/core/device/io_lock_bracket.h"
#include "driver/io/DataTypeCode.h"
#include "driver/models/CScanner.h"

namespace {

constexpr uint32_t kBulkStatusSize = 20;
// Where the press state, the five indices and the function number lie, in
// the bulk status and in the record alike; the interrupt packet has them
// from its first byte.
constexpr uint32_t kPressAt = 4;
constexpr uint32_t kPressBytes = 7;
constexpr uint32_t kBulkFormAt = 2;
constexpr uint32_t kInterruptPacketSize = 8;

static_assert(sizeof(BUTTONSTATUS_UNION) == 20);
static_assert(offsetof(BUTTONSTATUS_UNION, PressState) == kPressAt);
static_assert(offsetof(BUTTONSTATUS_UNION, FuncNum) == kPressAt + kPressBytes - 1);

void LogPress(const char *record, const char *field, const uint8_t *press)
{
    if (!DbgLevelOn(1)) return;
    DbgPrintf(1, "%s->%s: %x", record, field, press[0]);
    for (int i = 0; i < 5; ++i) DbgPrintf(1, "%s->ButtonIndex[%d]: %d", record, i, press[1 + i]);
    DbgPrintf(1, "%s->FuncNum: %d", record, press[6]);
}

void BulkRead(KqCall &c, BUTTONSTATUS_UNION *record)
{
    IoObject &io = *c.item->pIoObject;
    IoLockBracket bracket(&io);
    if (!bracket.Start()) c.FailWith(io);
    DbgPrintf(1, "bulk read button status");
    uint8_t answer[kBulkStatusSize] = {};
    if (!io.Read(answer, sizeof answer, kDataButtonStatus)) c.FailWith(io);
    LogPress("pButtonStatus", "PressStatus", answer + kPressAt);
    record->Version = answer[kBulkFormAt];
    std::memcpy(&record->PressState, answer + kPressAt, kPressBytes);
}

void InterruptRead(KqCall &c, BUTTONSTATUS_UNION *record)
{
    DbgPrintf(1, "interrupt read button status");
    IoObject &io = *c.item->pIoObject;
    // No IO lock on this path, so nothing else clears a code left by an
    // earlier command; and a transport may fail here without naming a code
    // (USB sets none): that is a transport failure.
    io.lErrorCode = 0;
    // A transport writes up to 8 bytes; the record takes seven of them.
    uint8_t packet[kInterruptPacketSize] = {};
    if (!io.GetButtonStatus(packet)) {
        if (io.lErrorCode == 0) io.lErrorCode = KQ_ERR_SYSTEM;
        c.FailWith(io);
    }
    record->Version = KQ_RECORD_VERSION;
    std::memcpy(&record->PressState, packet, kPressBytes);
}

long ReadPushButton(KqCall &c, BUTTONSTATUS_UNION **ppStatus)
{
    if (ppStatus == nullptr) c.Fail(KQ_ERR_PARAMETER);
    if (*ppStatus == nullptr) {
        *ppStatus = static_cast<BUTTONSTATUS_UNION *>(pMemManager->NewMem(sizeof(BUTTONSTATUS_UNION)));
        if (*ppStatus == nullptr) {
            DbgPrintf(1, "memory allocation failed : %s", "button status");
            c.Fail(KQ_ERR_NO_MEMORY);
        }
    }
    BUTTONSTATUS_UNION *record = *ppStatus;
    // A job owns the device: nothing is read, and the record says nothing.
    if (c.item->blJobRunning) {
        DbgPrintf(1, "APJobWorking");
        std::memset(static_cast<void *>(record), 0, sizeof *record);
        return 0;
    }
    if ((c.item->pScanner->Inquiry().Byte(inquiry::kExtendedAbilities) & inquiry::kBulkButtonStatus) != 0)
        BulkRead(c, record);
    else
        InterruptRead(c, record);
    record->Size = sizeof *record;
    std::memset(record->Reserved12, 0, sizeof record->Reserved12);
    LogPress("pButtonIndex", "PressState", &record->PressState);
    return 0;
}

}  // namespace

extern "C" {

KQ_API long KQReadPushButton(unsigned int /*dwReserved*/, unsigned int *phDevice, BUTTONSTATUS_UNION **ppStatus)
{
    return KqDeviceFunction("KQReadPushButton", phDevice, [&](KqCall &c) { return ReadPushButton(c, ppStatus); });
}

}  // extern "C"
