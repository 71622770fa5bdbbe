/*
 * Transport-independent half of a device connection: it prepares the command templates, judges
 * each command's reply and keeps threads from mixing commands on the device. A transport's DoIo
 * moves the phases and ends in CheckReply, which answers a check condition by running RequestSense
 * through the same DoIo. A failing operation returns false and leaves its reason in lErrorCode.
 * Ownership of the IO lock is plain state (an owner, a bracket count and a hold count) guarded by
 * mIoLock, so the device can stay reserved between calls while the mutex itself is held only
 * briefly.
 */
#include "driver/io/IoObject.h"

#include <cctype>
#include <cstring>

#include "driver/core/CScannerManager.h"
#include "driver/core/log/dbg.h"
#include "driver/io/DataTypeCode.h"

namespace {

// Bytes a command does not fill go out as 0. The id is stored high byte first: 0x1234 gives 0x12
// in byte 1 and 0x34 in byte 2.
void InitCommandTemplate(uint8_t *block, uint8_t opcode, uint16_t ctrlId)
{
    std::memset(block, 0, kCommandBlockSize);
    block[0] = opcode;
    WriteBE16(block + 1, ctrlId);
}

void SetText(char (&field)[16], const char *text)
{
    // strncpy leaves a string it has to cut without an end, so at most 15 characters are copied
    // and the last byte is set by hand.
    std::strncpy(field, text, sizeof field - 1);
    field[sizeof field - 1] = '\0';
}

}  // namespace

IoObject::IoObject() : wCtrlID(CScannerManager::GetCtrlID())
{
    std::memset(&DeviceInfo, 0, sizeof DeviceInfo);
    SetText(szLinkText, "Unknown");
    SetText(szBusText, "Unknown");
    // The commands later write only their per-call bytes, so opcode and id have to be in place
    // from here on. wCtrlID is already set by the initializer list.
    InitCommandTemplate(bRequestSenseCommand, kOpRequestSense, wCtrlID);
    InitCommandTemplate(bMediaCheckCommand, kOpMediaCheck, wCtrlID);
    InitCommandTemplate(bInquiryCommandBlock, kOpInquiry, wCtrlID);
    InitCommandTemplate(bReserveUnitCommand, kOpReserveUnit, wCtrlID);
    InitCommandTemplate(bReleaseUnitCommand, kOpReleaseUnit, wCtrlID);
    InitCommandTemplate(bSetWindowCommand, kOpSetWindow, wCtrlID);
    InitCommandTemplate(bReadCommand, kOpRead, wCtrlID);
    InitCommandTemplate(bSendCommand, kOpSend, wCtrlID);
    InitialInvalidKqMutex(&mIoLock);
    InitialInvalidKqCondition(&cIoLock);
    CreateKqMutex(&mIoLock);
    CreateKqCondition(&cIoLock);
}

IoObject::~IoObject()
{
    DbgPrintf(2, "=>IoObject::~IoObject()");
    // Whatever is still held ends with the connection; nobody may wait for
    // it any more.
    {
        KqMutexLock lock(&mIoLock);
        dwIoLockBrackets = dwIoLockHolds = 0;
        FreeIoLockIfUnused();
    }
    // The guard's scope has closed, so the mutex is unlocked before it is destroyed.
    DestroyKqCondition(&cIoLock);
    DestroyKqMutex(&mIoLock);
    DbgPrintf(2, "<=IoObject::~IoObject()");
}

// A null info keeps the present DeviceInfo and still succeeds.
bool IoObject::InitializeDevice(KqDrvDeviceInformation *info)
{
    // A reopen passes the object's own copy back in.
    if (info != nullptr && info != &DeviceInfo) std::memcpy(&DeviceInfo, info, sizeof DeviceInfo);
    return true;
}

// The lock's brackets and holds belong to the callers, not to the
// connection: they outlast a reopen.
bool IoObject::TerminateDevice() { return true; }

// Reports a working device, so IoLockStart reopens nothing unless a transport overrides this.
bool IoObject::CheckDevice() { return true; }

bool IoObject::DoIoPass(KQUSBIOTYPE, uint8_t *, uint32_t, uint32_t) { return FailParameter(); }

bool IoObject::PassSupported(KQUSBIOTYPE, const uint8_t *, uint32_t) const { return false; }

namespace {

constexpr uint8_t kCommandRequestType = 0x40;  // vendor, host to device
constexpr uint8_t kCommandRequest = 4;

}  // namespace

bool IoObject::PhasePassSupported(KQUSBIOTYPE kind, const uint8_t *data, uint32_t length) const
{
    switch (kind) {
    case KQUSBIO_CONTROL:
        // The length test comes first, so the setup bytes are read only when all 20 bytes (8 of
        // setup, 12 of command block) are there.
        return length == kSetupPacketSize + kCommandBlockSize && data[0] == kCommandRequestType &&
               data[1] == kCommandRequest && SetupDataLength(data) == kCommandBlockSize;
    case KQUSBIO_BULK_DIRECT:
    case KQUSBIO_BULK: return length <= MaxDataPhase();
    default: return false;
    }
}

void IoObject::FilterBeforeIo(uint8_t *, uint8_t *, uint32_t, uint32_t) {}

// Postpones a multifeed met after SetWindow or ReleaseUnit and before the first image read. Read
// clears bFirstReadPending ahead of its own transfer, and reports the stored event as
// KQ_ERR_MULTIFEED once an image transfer has succeeded.
void IoObject::FilterAfterIo(uint8_t *, uint8_t *, uint32_t, uint32_t, bool *handled)
{
    if (bFirstReadPending && bDeferMultifeed && !*handled && lErrorCode == KQ_ERR_MULTIFEED) {
        bStoredMultifeed = 1;
        lErrorCode = 0;
        *handled = true;
        DbgPrintf(
            1, " IoObject::FilterAfterIo() ==> Multifeed before 1st read image, store multifeed event and reset error");
    }
}

bool IoObject::PrepareReadImage()
{
    DbgPrintf(2, "=>IoObject::PrepareReadImage()");
    DbgPrintf(2, "<=IoObject::PrepareReadImage()");
    return true;
}

bool IoObject::FinishReadImage()
{
    DbgPrintf(2, "=>IoObject::FinishReadImage()");
    DbgPrintf(2, "<=IoObject::FinishReadImage()");
    return true;
}

void IoObject::AcquireIoLock()
{
    const uint64_t self = GetCurrentKqThreadId();
    KqMutexLock lock(&mIoLock);
    // The owner passes straight through, which is what lets brackets nest. Others test again after
    // each wake-up, because the broadcast wakes every waiter and another one may have taken the
    // lock first.
    if (blIoLockOwned && qwIoLockOwner != self) {
        ++dwIoLockWaiters;
        while (blIoLockOwned && qwIoLockOwner != self) WaitKqCondition(&cIoLock, &mIoLock);
        --dwIoLockWaiters;
    }
    blIoLockOwned = true;
    qwIoLockOwner = self;
    ++dwIoLockBrackets;
}

// Call with mIoLock held, after lowering a count. With one bracket and one hold, ending the
// bracket leaves the lock owned; releasing the hold then frees it.
void IoObject::FreeIoLockIfUnused()
{
    if (!blIoLockOwned || dwIoLockBrackets != 0 || dwIoLockHolds != 0) return;
    blIoLockOwned = false;
    qwIoLockOwner = 0;
    BroadcastKqCondition(&cIoLock);
}

bool IoObject::IoLockStart()
{
    DbgPrintf(2, "=>IoObject::IoLockStart()");
    AcquireIoLock();
    // Cleared only once the lock is ours, so a thread still waiting does not wipe the code of the
    // one at work.
    lErrorCode = 0;
    bool ok = true;
    // A device whose check fails is closed and opened again, a bounded number
    // of times, with the lock held throughout.
    for (int reopened = 0; ok && !CheckDevice(); ++reopened) {
        // With a limit of 3, a device that keeps failing is checked four times and reopened three
        // times.
        if (reopened == kMaxReopenAttempts) {
            ok = false;
            break;
        }
        TerminateDevice();
        ok = InitializeDevice(&DeviceInfo);
    }
    if (!ok) {
        // A code left by the check or the reopen is more exact, so it is kept.
        if (lErrorCode == 0) lErrorCode = KQ_ERR_SYSTEM;
        // Gives back the bracket taken above, so a caller whose start failed must not call
        // IoLockEnd for it. The class name bypasses a transport's override.
        IoObject::IoLockEnd();
    }
    DbgPrintf(2, "<=IoObject::IoLockStart() ret=%d", ok);
    return ok;
}

bool IoObject::IoLockEnd()
{
    DbgPrintf(2, "=>IoObject::IoLockEnd()");
    {
        KqMutexLock lock(&mIoLock);
        if (blIoLockOwned && qwIoLockOwner == GetCurrentKqThreadId() && dwIoLockBrackets != 0) {
            --dwIoLockBrackets;
            FreeIoLockIfUnused();
        }
    }
    DbgPrintf(2, "<=IoObject::IoLockEnd()");
    return true;
}

bool IoObject::IoLockHold()
{
    if (!IoLockStart()) return false;
    // Both counts change under one locking of the mutex, so no other thread finds the lock free in
    // between. The caller remains owner and can still open brackets.
    KqMutexLock lock(&mIoLock);
    // The bracket just opened becomes the hold.
    --dwIoLockBrackets;
    ++dwIoLockHolds;
    return true;
}

bool IoObject::IoLockRelease()
{
    KqMutexLock lock(&mIoLock);
    if (dwIoLockHolds == 0) return false;
    --dwIoLockHolds;
    FreeIoLockIfUnused();
    return true;
}

// Open brackets survive this, and the lock stays owned until they end too.
void IoObject::IoLockDropHolds()
{
    KqMutexLock lock(&mIoLock);
    dwIoLockHolds = 0;
    FreeIoLockIfUnused();
}

uint32_t IoObject::IoLockWaiters() const
{
    KqMutexLock lock(&mIoLock);
    return dwIoLockWaiters;
}

uint32_t IoObject::IoLockHolds() const
{
    KqMutexLock lock(&mIoLock);
    return dwIoLockHolds;
}

bool IoObject::GetCtrlID(uint16_t *id) const
{
    *id = wCtrlID;
    return true;
}

void IoObject::SetIOTimeout(uint32_t timeout)
{
    DbgPrintf(2, "=>IoObject::SetIOTimeout()");
    DbgPrintf(2, "  IO Timeout--> %d", static_cast<int>(timeout));
    dwIOTimeout = timeout;
    DbgPrintf(2, "<=IoObject::SetIOTimeout()");
}

void IoObject::GetLockName(const char *in, char *out, size_t outSize) const
{
    static constexpr char kLockNamePrefix[] = "Rrvuop\\HUHkd5441YVEKCI";
    if (out == nullptr || outSize == 0) return;
    size_t n = 0;
    // Testing n + 1 keeps one byte for the terminator: an outSize of 4 takes three characters.
    for (const char *p = kLockNamePrefix; *p != '\0' && n + 1 < outSize; ++p) out[n++] = *p;
    // The input "usb-1:2" adds "usb12". The cast is needed because isalnum is undefined for
    // negative char values.
    for (const char *p = in != nullptr ? in : ""; *p != '\0' && n + 1 < outSize; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) out[n++] = *p;
    out[n] = '\0';
    DbgPrintf(2, " GetLockName, Input=%s , Output=%s", in != nullptr ? in : "", out);
}

void IoObject::CheckAndFixString(char *text, int length)
{
    if (text == nullptr || length <= 0) return;
    const size_t n = static_cast<size_t>(length);
    if (std::memchr(text, '\0', n) == nullptr) std::memset(text, 0, n);
}

bool IoObject::ControlIdMatches(const uint8_t *bytes) const { return ReadBE16(bytes) == wCtrlID; }

bool IoObject::CheckReply(const uint8_t *command, const uint8_t *data, uint32_t readLength, const uint8_t *status)
{
    // A data phase too short to carry the id cannot be checked.
    if (readLength >= 2 && DataPhaseCarriesControlId(ReadBE16(command + 3)) && !ControlIdMatches(data))
        return FailTransport("Control ID not match.");
    // The status holds the id in its first two bytes and the status code in the third.
    if (!ControlIdMatches(status)) return FailTransport("Control ID not match.");
    switch (status[2]) {
    case kStatusGood: return true;
    // RequestSense comes back here through DoIo, so without the opcode test a request sense ending
    // in a check condition would ask for sense again and again. Otherwise its result becomes that
    // of the command that met the condition.
    case kStatusCheckCondition:
        // The sense of a request sense is taken as it came.
        if (command[0] == kOpRequestSense) return true;
        return RequestSense(0);
    default: DbgPrintf(1, "Status return %d, undefined value", status[2]); return FailTransport(nullptr);
    }
}

bool IoObject::FailParameter()
{
    lErrorCode = KQ_ERR_PARAMETER;
    return false;
}

// Pass null when the caller has already logged the failure.
bool IoObject::FailTransport(const char *line)
{
    if (line != nullptr) DbgPrintf(1, "%s", line);
    lErrorCode = KQ_ERR_SYSTEM;
    return false;
}

void IoObject::LogCommandBlock(const char *prefix, const uint8_t *c)
{
    DbgPrintf(3, "%scmd=0x%02X  %02X  %02X  %02X  %02X  %02X  %02X  %02X  %02X  %02X  %02X  %02X", prefix, c[0], c[1],
              c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9], c[10], c[11]);
}
