/*
 * Offers the scanner's IO interface on top of one client connection. InitializeDevice connects a
 * new client and gives it the record's endpoints and chunk size; DoIo and DoIoPass then wrap that
 * client in a Wire and hand it to the shared phase code, while button reads go to the client
 * directly. TerminateDevice keeps pClient allocated but clears bConnected, so the transfer methods
 * test both.
 */
#include "driver/io/tcp/BXIO_DirectLink.h"

#include <cstring>

#include "driver/core/bounded_text.h"
#include "driver/core/kq_new.h"
#include "driver/core/log/dbg.h"

// The three phases of a command over the client's transfers.
class CBXIO_DIRECTLINK::Wire {
public:
    explicit Wire(CBXClient_DIRECTLINK &client) : client_(client) {}
    bool SendCommand(uint8_t *command) { return client_.Io(BXIO_COMMAND, command, kCommandBlockSize); }
    bool Receive(uint8_t *data, uint32_t length) { return client_.Io(BXIO_BULK_IN, data, length); }
    bool SendData(uint8_t *data, uint32_t length) { return client_.Io(BXIO_BULK_OUT, data, length); }

private:
    CBXClient_DIRECTLINK &client_;
};

CBXIO_DIRECTLINK::~CBXIO_DIRECTLINK()
{
    // This must come before the delete, because it still uses pClient. The qualified name fixes
    // the call to this class's version.
    CBXIO_DIRECTLINK::TerminateDevice();
    delete pClient;
}

IoObject *CBXIO_DIRECTLINK::Create(KqDrvDeviceInformation *info)
{
    CBXIO_DIRECTLINK *io = KqNew<CBXIO_DIRECTLINK>();
    if (io == nullptr) return nullptr;
    if (!io->InitializeDevice(info)) {
        delete io;
        return nullptr;
    }
    return io;
}

bool CBXIO_DIRECTLINK::InitializeDevice(KqDrvDeviceInformation *info)
{
    DbgPrintf(2, "=>CBXIO_DIRECTLINK::InitializeDevice");
    if (info == nullptr) return false;
    // A reopen replaces the old connection.
    delete pClient;
    // Cleared at once, since the early returns below would otherwise leave a freed pointer for the
    // destructor to delete again.
    pClient = nullptr;
    bConnected = 0;
    // The record's texts are ended here whether or not the lister ended them.
    char address[sizeof info->szServiceAddress];
    char serial[sizeof info->SerialNumber];
    CopyBoundedText(address, info->szServiceAddress);
    CopyBoundedText(serial, info->SerialNumber);

    CBXClient_DIRECTLINK *client = KqNew<CBXClient_DIRECTLINK>();
    if (client == nullptr) return false;
    if (!client->Connect(address, info->wServicePort, info->ids.usb.VID, info->ids.usb.PID, serial, kReceiveSeconds)) {
        delete client;
        return false;
    }
    client->SetEndpointAddress(info->bBulkInEndpoint, info->bBulkOutEndpoint, info->bInterruptInEndpoint);
    client->SetBulkMaxTransfer(info->dwBulkMaxTransfer);
    // The client is stored only once it is connected and configured. A failed connect frees the
    // local one and leaves pClient null and bConnected 0.
    pClient = client;
    bConnected = 1;
    IoObject::InitializeDevice(info);
    DbgPrintf(2, "<=CBXIO_DIRECTLINK::InitializeDevice");
    return true;
}

bool CBXIO_DIRECTLINK::TerminateDevice()
{
    DbgPrintf(2, "=>CBXIO_DIRECTLINK::TerminateDevice");
    // Only an open connection is closed, so a second termination does not
    // wait again.
    if (pClient != nullptr && pClient->IsConnected()) pClient->Disconnect();
    bConnected = 0;
    bool ok = IoObject::TerminateDevice();
    DbgPrintf(2, "<=CBXIO_DIRECTLINK::TerminateDevice");
    return ok;
}

bool CBXIO_DIRECTLINK::CheckDevice()
{
    // Lost is asked separately because a failed transfer leaves the socket open, so IsConnected
    // alone would still be true.
    const bool usable = bConnected && pClient != nullptr && pClient->IsConnected() && !pClient->Lost();
    if (!usable) DbgPrintf(1, "CBXIO_DIRECTLINK::CheckDevice: the connection is gone, connect again");
    return usable;
}

bool CBXIO_DIRECTLINK::DoIo(uint8_t *command, uint8_t *data, uint32_t readLength, uint32_t writeLength)
{
    LogCommandBlock("=>CBXIO_DIRECTLINK::DoIo  ", command);
    bool ok;
    if (!bConnected || pClient == nullptr) {
        ok = FailTransport("Not connected.");
    } else {
        Wire wire(*pClient);
        ok = RunPhases(wire, command, data, readLength, writeLength);
    }
    DbgPrintf(3, "<=CBXIO_DIRECTLINK::DoIo ret=%d", ok);
    return ok;
}

bool CBXIO_DIRECTLINK::PassSupported(KQUSBIOTYPE kind, const uint8_t *data, uint32_t length) const
{
    return PhasePassSupported(kind, data, length);
}

bool CBXIO_DIRECTLINK::DoIoPass(KQUSBIOTYPE kind, uint8_t *data, uint32_t length, uint32_t)
{
    // The request is checked before the connection, so an unsupported one is a parameter error
    // even while disconnected.
    if (!PassSupported(kind, data, length)) return FailParameter();
    if (!bConnected || pClient == nullptr) return FailTransport("Not connected.");
    Wire wire(*pClient);
    return PassPhase(wire, kind, data, length);
}

bool CBXIO_DIRECTLINK::GetButtonStatus(uint8_t *status)
{
    DbgPrintf(2, "=>CBXIO_DIRECTLINK::GetButtonStatus");
    // Zeroed before the read, so a failure leaves the caller eight zero bytes rather than old
    // button states. The packet goes to a local buffer first because it is longer than status.
    std::memset(status, 0, kButtonStatusSize);
    uint8_t packet[kButtonPacketSize] = {};
    bool ok = bConnected && pClient != nullptr && pClient->Io(BXIO_BULK_IN, packet, sizeof packet);
    if (ok)
        std::memcpy(status, packet + kButtonStatusOffset, kButtonStatusSize);
    else
        lErrorCode = KQ_ERR_SYSTEM;
    DbgPrintf(2, "<=CBXIO_DIRECTLINK::GetButtonStatus");
    return ok;
}
