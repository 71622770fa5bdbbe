/*
 * Makes the queue and shared-memory client usable as an IO object. Create builds the object and
 * opens its client. DoIo and DoIoPass then wrap that client in a short-lived Wire, which the
 * shared phase code drives, while GetButtonStatus goes to the client directly. GetDeviceList needs
 * no object: it builds at most one record from the companion device file. Without a client,
 * transfers fail and do not try to connect.
 */
#include "driver/io/sysv/BXIOLinux.h"

#include <cstdio>
#include <cstring>

#include "driver/core/bounded_text.h"
#include "driver/core/kq_new.h"
#include "driver/core/log/dbg.h"
#include "driver/io/DeviceConfiguration.h"
#include "driver/io/tcp/device_file.h"

// The three phases of a command over the client's transfers.
class CBXIO::Wire {
public:
    explicit Wire(CBXClient &client) : client_(client) {}
    bool SendCommand(uint8_t *command) { return client_.Io(BXMSG_COMMAND, command, kCommandBlockSize); }
    bool Receive(uint8_t *data, uint32_t length) { return client_.Io(BXMSG_BULK_IN, data, length); }
    bool SendData(uint8_t *data, uint32_t length) { return client_.Io(BXMSG_BULK_OUT, data, length); }

private:
    // Not owned, so a Wire must not outlive the client. Both users make it on the stack for one
    // call.
    CBXClient &client_;
};

CBXIO::~CBXIO()
{
    // The base class is terminated while the client still exists; deleting the client then removes
    // its queues and channels.
    CBXIO::TerminateDevice();
    delete pClient;
}

IoObject *CBXIO::Create(KqDrvDeviceInformation *info)
{
    CBXIO *io = KqNew<CBXIO>();
    if (io == nullptr) return nullptr;
    if (!io->InitializeDevice(info)) {
        // The destructor copes with a half-opened object, because InitializeDevice leaves pClient
        // null on failure.
        delete io;
        return nullptr;
    }
    return io;
}

bool CBXIO::InitializeDevice(KqDrvDeviceInformation *info)
{
    DbgPrintf(2, "=>CBXIO::InitializeDevice");
    // A reopen replaces the old client (and with it its queues and channels).
    delete pClient;
    // The new client is made only after the old one is gone, since the old destructor removes its
    // queues and would take away any the new one had opened under the same keys.
    pClient = KqNew<CBXClient>();
    // The tests stop at the first failure, so the client is not touched if its allocation failed,
    // and no channel is opened without both queues.
    bool ok = info != nullptr && pClient != nullptr && pClient->InitMsgQueue() && pClient->InitSharedMemory();
    if (!ok) {
        lErrorCode = KQ_ERR_SYSTEM;
        delete pClient;
        pClient = nullptr;
    } else {
        IoObject::InitializeDevice(info);
    }
    DbgPrintf(2, "<=CBXIO::InitializeDevice = %d", ok);
    return ok;
}

bool CBXIO::TerminateDevice()
{
    DbgPrintf(2, "=>CBXIO::TerminateDevice");
    bool ok = IoObject::TerminateDevice();
    DbgPrintf(2, "<=CBXIO::TerminateDevice");
    return ok;
}

bool CBXIO::DoIo(uint8_t *command, uint8_t *data, uint32_t readLength, uint32_t writeLength)
{
    LogCommandBlock("=>CBXIO::DoIo  ", command);
    bool ok;
    if (pClient == nullptr) {
        ok = FailTransport("Not connected.");
    } else {
        Wire wire(*pClient);
        ok = RunPhases(wire, command, data, readLength, writeLength);
    }
    DbgPrintf(3, "<=CBXIO::DoIo ret=%d", ok);
    return ok;
}

bool CBXIO::PassSupported(KQUSBIOTYPE kind, const uint8_t *data, uint32_t length) const
{
    return PhasePassSupported(kind, data, length);
}

bool CBXIO::DoIoPass(KQUSBIOTYPE kind, uint8_t *data, uint32_t length, uint32_t)
{
    // The parameters are checked first, so an unsupported pass is reported as a parameter error
    // even when there is no client.
    if (!PassSupported(kind, data, length)) return FailParameter();
    if (pClient == nullptr) return FailTransport("Not connected.");
    Wire wire(*pClient);
    return PassPhase(wire, kind, data, length);
}

bool CBXIO::GetButtonStatus(uint8_t *status)
{
    DbgPrintf(2, "=>CBXIO::GetButtonStatus");
    // Zeroed first because InterruptIn reports success without writing anything when no button
    // event came in time. The caller then sees an all-zero status.
    std::memset(status, 0, kButtonStatusSize);
    bool ok = pClient != nullptr && pClient->InterruptIn(true, kButtonWaitSeconds, status, kButtonStatusSize);
    if (!ok) lErrorCode = KQ_ERR_SYSTEM;
    DbgPrintf(2, "<=CBXIO::GetButtonStatus");
    return ok;
}

void CBXIO::GetDeviceList(KqDrvDeviceInformation **array, uint32_t *count)
{
    DbgPrintf(1, "=>CBXIO::GetDeviceList");
    *count = 0;
    CompanionDeviceFile file;
    KqDrvDeviceInformation record;
    // Fields not filled below, such as the endpoints and DeviceName, stay zero or empty.
    std::memset(&record, 0, sizeof record);
    bool ok = ReadCompanionDeviceFile(&file);
    if (ok) {
        record.dwInterfaceType = KQ_INTERFACE_VIRTUAL;
        record.ids.usb.VID = file.VID;
        record.ids.usb.PID = file.PID;
        // The match is given only the type and ids; names, serial number and address are copied
        // once it has succeeded.
        ok = MatchDefaultDeviceArray(&record);
    }
    if (ok) {
        CopyBoundedText(record.VendorName, file.VendorName);
        CopyBoundedText(record.ModelName, file.ModelName);
        CopyBoundedText(record.SerialNumber, file.SerialNumber);
        CopyBoundedText(record.szServiceAddress, file.szServiceAddress);
        record.wServicePort = file.wServicePort;
        // For ids 04F9 and 1234 with serial SN01 this gives "/private/tmp/.lockfile_04F91234SN01".
        // A longer text is cut to the field.
        std::snprintf(record.LockName, sizeof record.LockName, "/private/tmp/.lockfile_%04X%04X%s", file.VID, file.PID,
                      file.SerialNumber);
        DbgPrintf(1, " device USB ID=%04X:%04X", record.ids.usb.VID, record.ids.usb.PID);
        DbgPrintf(1, " device info VendorName = %s", record.VendorName);
        DbgPrintf(1, " device info ModelName = %s", record.ModelName);
        DbgPrintf(1, " device info SerialNumber = %s", record.SerialNumber);
        DbgPrintf(1, " device info BX Address = %s", record.szServiceAddress);
        DbgPrintf(1, " device info BX Port = %d", record.wServicePort);
        DbgPrintf(1, " device info LockName = %s", record.LockName);
        *array = NewDeviceInformationArray(1);
        // The count becomes 1 only when there is an array to go with it; a failed allocation
        // leaves null and 0, as the transport table requires.
        if (*array != nullptr) {
            (*array)[0] = record;
            *count = 1;
        }
    }
    DbgPrintf(1, "<=CBXIO::GetDeviceList");
}
