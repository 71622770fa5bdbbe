/*
 * Runs the driver's commands straight on a device model through link_. InitializeDevice connects
 * the link and TerminateDevice disconnects it; in between, DoIo runs a whole command while
 * DoIoPass runs a single phase. Both, and GetButtonStatus, fail with a transport error while the
 * link is down.
 */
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
    // After FailNextChecks(2), two calls return false and the third returns true.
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

bool SimIoObject::PassSupported(KQUSBIOTYPE kind, const uint8_t *data, uint32_t length) const
{
    return PhasePassSupported(kind, data, length);
}

bool SimIoObject::DoIoPass(KQUSBIOTYPE kind, uint8_t *data, uint32_t length, uint32_t)
{
    // Checked before the link, so an unsupported pass reports a parameter error even when
    // disconnected.
    if (!PassSupported(kind, data, length)) return FailParameter();
    if (!link_.IsConnected()) return FailTransport("Not connected.");
    return PassPhase(link_, kind, data, length);
}

bool SimIoObject::GetButtonStatus(uint8_t *status)
{
    if (!link_.IsConnected()) return FailTransport("Not connected.");
    uint8_t packet[8];
    link_.Model().NextButtonPacket(packet);
    // The model is given room for 8 bytes while the caller's buffer need hold only 7, hence the
    // local packet.
    std::memcpy(status, packet, 7);
    return true;
}

}  // namespace kqsim
