// The pass-through doors: the phases of a raw command, or one raw USB
// transfer, handed to the device's transport as the caller gave them.
//
// The caller's sizes bound every transfer: a control transfer's data stage
// (its setup packet's wLength) must fit the buffer given for it, and no
// transfer may be larger than the transport's largest data phase. Whatever
// the transport cannot do is refused with -2005 before anything moves.
#include <cstring>
#include <vector>

#include "kqdriver.h"

#include "driver/api/api_frame.h"
#include "driver/core/device/io_lock_bracket.h"
#include "driver/core/kq_new.h"
#include "driver/io/IoObject.h"

static_assert(sizeof(SCSICOMMAND_PARAM) == 45);
static_assert(sizeof(USBBYPASS_PARAM) == 17);
static_assert(uint32_t{KQ_IO_CONTROL} == KQUSBIO_CONTROL && uint32_t{KQ_IO_BULK_IN} == KQUSBIO_BULK_DIRECT &&
              uint32_t{KQ_IO_BULK_OUT} == KQUSBIO_BULK && uint32_t{KQ_IO_INTERRUPT_IN} == KQUSBIO_INTERRUPT);

namespace {

// The time-out of a raw command's phases, in seconds.
constexpr uint32_t kCommandPhaseTimeout = 30;

struct Phase {
    const char *name;
    uint8_t *buffer;
    uint32_t size;
    uint32_t ioType;
    bool Moves() const { return size != 0 && buffer != nullptr; }
};

bool KnownType(uint32_t ioType) { return ioType >= KQUSBIO_CONTROL && ioType <= KQUSBIO_INTERRUPT; }

// A transfer the transport can make with the buffer it is given.
bool Acceptable(const IoObject &io, uint32_t ioType, const uint8_t *buffer, uint32_t size)
{
    if (!KnownType(ioType) || size > io.MaxDataPhase()) return false;
    if (ioType == KQUSBIO_CONTROL && (size < kSetupPacketSize || SetupDataLength(buffer) > size - kSetupPacketSize))
        return false;
    return io.PassSupported(static_cast<KQUSBIOTYPE>(ioType), buffer, size);
}

long ScsiCommand(KqCall &c, const SCSICOMMAND_PARAM &p)
{
    IoObject &io = *c.item->pIoObject;
    const Phase phases[] = {
        {"Cmd", p.pCommand, p.bCommandSize, p.dwCommandIOType},
        {"Data", p.pData, p.dwDataSize, p.dwDataIOType},
        {"Status", p.pStatus, p.dwStatusSize, p.dwStatusIOType},
    };
    // Every phase is checked before the first moves: a refused later phase
    // must not leave the device with half a command.
    for (const Phase &phase : phases) {
        if (!phase.Moves() || Acceptable(io, phase.ioType, phase.buffer, phase.size)) continue;
        DbgPrintf(1, "KQSCSICommand: %s, size=%i IOtype=%i cannot be passed", phase.name, static_cast<int>(phase.size),
                  static_cast<int>(phase.ioType));
        c.Fail(KQ_ERR_PARAMETER);
    }
    IoLockBracket bracket(&io);
    if (!bracket.Start()) c.FailWith(io);
    for (const Phase &phase : phases) {
        if (!phase.Moves()) continue;
        DbgPrintf(1, "KQSCSICommand: %s, size=%i IOtype=%i", phase.name, static_cast<int>(phase.size),
                  static_cast<int>(phase.ioType));
        DbgDump(1, phase.buffer, phase.size);
        if (!io.DoIoPass(static_cast<KQUSBIOTYPE>(phase.ioType), phase.buffer, phase.size, kCommandPhaseTimeout))
            c.FailWith(io);
    }
    return 0;
}

void LogPipe(const USBBYPASS_PARAM &p)
{
    DbgPrintf(1, " Direct = %d", static_cast<int>(p.u.Pipe.Direct));
    DbgPrintf(1, " dwDataSize = %d", static_cast<int>(p.u.Pipe.dwDataSize));
    DbgPrintf(1, " dwTimeOut = %d", static_cast<int>(p.u.Pipe.dwTimeOut));
}

// One transfer of the door under the IO lock.
void Pass(KqCall &c, KQUSBIOTYPE kind, uint8_t *data, uint32_t length, uint32_t timeout)
{
    IoObject &io = *c.item->pIoObject;
    if (!Acceptable(io, kind, data, length)) c.Fail(KQ_ERR_PARAMETER);
    IoLockBracket bracket(&io);
    if (!bracket.Start() || !io.DoIoPass(kind, data, length, timeout)) c.FailWith(io);
}

// A control transfer: its setup packet and data stage travel together; the
// data stage is the caller's buffer, of which wLength bytes are used.
void ControlTransfer(KqCall &c, uint8_t *data, const USBBYPASS_PARAM &p)
{
    const uint8_t *setup = p.u.Control.SetupPacket;
    DbgPrintf(1, " SetupPacket = 0x%02X 0x%02X 0x%02X 0x%02X 0x%02X 0x%02X 0x%02X 0x%02X", setup[0], setup[1], setup[2],
              setup[3], setup[4], setup[5], setup[6], setup[7]);
    DbgPrintf(1, " dwDataSize = %d", static_cast<int>(p.u.Control.dwDataSize));
    DbgPrintf(1, " dwTimeOut = %d", static_cast<int>(p.u.Control.dwTimeOut));
    const uint16_t stage = SetupDataLength(setup);
    if (stage > p.u.Control.dwDataSize) {
        DbgPrintf(1, " data stage of %d bytes larger than the buffer", static_cast<int>(stage));
        c.Fail(KQ_ERR_PARAMETER);
    }
    std::vector<uint8_t> transfer;
    if (!KqNewBuffer(transfer, kSetupPacketSize + stage)) c.Fail(KQ_ERR_NO_MEMORY);
    std::memcpy(transfer.data(), setup, kSetupPacketSize);
    if (stage != 0) std::memcpy(transfer.data() + kSetupPacketSize, data, stage);
    Pass(c, KQUSBIO_CONTROL, transfer.data(), static_cast<uint32_t>(transfer.size()), p.u.Control.dwTimeOut);
    if (stage != 0) std::memcpy(data, transfer.data() + kSetupPacketSize, stage);
}

long UsbBypass(KqCall &c, void *pData, const USBBYPASS_PARAM &p)
{
    DbgPrintf(1, " PipeType = %d", p.PipeType);
    if (pData == nullptr) c.Fail(KQ_ERR_PARAMETER);
    auto *data = static_cast<uint8_t *>(pData);
    switch (p.PipeType) {
    case 0: ControlTransfer(c, data, p); break;
    case 1:
        LogPipe(p);
        Pass(c, p.u.Pipe.Direct != 0 ? KQUSBIO_BULK_DIRECT : KQUSBIO_BULK, data, p.u.Pipe.dwDataSize,
             p.u.Pipe.dwTimeOut);
        break;
    case 2:
        LogPipe(p);
        Pass(c, KQUSBIO_INTERRUPT, data, p.u.Pipe.dwDataSize, p.u.Pipe.dwTimeOut);
        break;
    default: break;
    }
    return 0;
}

}  // namespace

extern "C" {

KQ_API long KQSCSICommand(unsigned int /*dwReserved*/, unsigned int *phDevice, SCSICOMMAND_PARAM Command)
{
    return KqDeviceFunction("KQSCSICommand", phDevice, [&](KqCall &c) { return ScsiCommand(c, Command); });
}

KQ_API long KQUSBBypass(unsigned int /*dwReserved*/, unsigned int *phDevice, void *pData, USBBYPASS_PARAM Param)
{
    return KqDeviceFunction("KQUSBBypass", phDevice, [&](KqCall &c) { return UsbBypass(c, pData, Param); });
}

}  // extern "C"
