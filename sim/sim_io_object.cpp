#include "sim/sim_io_object.h"

#include <cstring>

#include "driver/core/log/dbg.h"

namespace kqsim {

SimIoObject::SimIoObject(ScannerModel &model) : link_(model) { std::strcpy(szLinkText, "Simulated"); }

SimIoObject::~SimIoObject() { SimIoObject::TerminateDevice(); }

bool SimIoObject::InitializeDevice(KqDrvDeviceInformation *info)
{
    link_.Connect();
    ++connects_;
    return IoObject::InitializeDevice(info);
}

bool SimIoObject::TerminateDevice()
{
    link_.Disconnect();
    return IoObject::TerminateDevice();
}

bool SimIoObject::CheckDevice()
{
    if (failingChecks_ <= 0) return true;
    --failingChecks_;
    return false;
}

bool SimIoObject::DoIo(uint8_t *command, uint8_t *data, uint32_t readLength, uint32_t writeLength)
{
    LogCommandBlock("=>SimIoObject::DoIo ", command);
    bool ok = link_.IsConnected() ? RunPhases(link_, command, data, readLength, writeLength)
                                  : FailTransport("Not connected.");
    DbgPrintf(3, "<=SimIoObject::DoIo ret=%d", ok);
    return ok;
}

namespace {

constexpr uint8_t kCommandRequestType = 0x40;
constexpr uint8_t kCommandRequest = 4;

bool IsCommandRequest(const uint8_t *setup, uint32_t length)
{
    return length == kSetupPacketSize + kCommandBlockSize && setup[0] == kCommandRequestType &&
           setup[1] == kCommandRequest && SetupDataLength(setup) == kCommandBlockSize;
}

}  // namespace

bool SimIoObject::PassSupported(KQUSBIOTYPE kind, const uint8_t *data, uint32_t length) const
{
    switch (kind) {
    case KQUSBIO_CONTROL: return IsCommandRequest(data, length);
    case KQUSBIO_BULK_DIRECT:
    case KQUSBIO_BULK: return length <= MaxDataPhase();
    default: return false;
    }
}

bool SimIoObject::DoIoPass(KQUSBIOTYPE kind, uint8_t *data, uint32_t length, uint32_t)
{
    if (!PassSupported(kind, data, length)) return FailParameter();
    if (!link_.IsConnected()) return FailTransport("Not connected.");
    bool ok = false;
    switch (kind) {
    case KQUSBIO_CONTROL: ok = link_.SendCommand(data + kSetupPacketSize); break;
    case KQUSBIO_BULK_DIRECT: ok = link_.Receive(data, length); break;
    default: ok = link_.SendData(data, length); break;
    }
    return ok || FailTransport("SimIoObject::DoIoPass: transfer failed");
}

bool SimIoObject::GetButtonStatus(uint8_t *status)
{
    if (!link_.IsConnected()) return FailTransport("Not connected.");
    uint8_t packet[8];
    link_.Model().NextButtonPacket(packet);
    std::memcpy(status, packet, 7);
    return true;
}

}  // namespace kqsim
