// The IO object of a scanner the companion service offers on this machine
// over System V message queues and shared memory. The transport is whole,
// but the transport table does not list it: nothing in the driver selects
// it, and only its own device list and create functions reach it.
#pragma once

#include <cstdint>

#include "driver/io/IoObject.h"
#include "driver/io/sysv/BXClient.h"

class CBXIO : public IoObject {
public:
    // The button read: 8 bytes on the interrupt channel, waited for this long.
    static constexpr uint32_t kButtonStatusSize = 8;
    static constexpr int kButtonWaitSeconds = 1;

    CBXIO() = default;
    ~CBXIO() override;

    // At most one device: the one the companion service's device file names,
    // when the default device table accepts it.
    static void GetDeviceList(KqDrvDeviceInformation **array, uint32_t *count);
    // An IO object with its queues and channels open, or null.
    static IoObject *Create(KqDrvDeviceInformation *info);

    // Makes the client with its queues and channels; -2023 when it cannot.
    bool InitializeDevice(KqDrvDeviceInformation *info) override;
    bool TerminateDevice() override;
    bool CheckDevice() override { return true; }
    bool DoIo(uint8_t *command, uint8_t *data, uint32_t readLength, uint32_t writeLength) override;
    // The command request, bulk reads and bulk writes (IoObject::PassPhase).
    bool DoIoPass(KQUSBIOTYPE kind, uint8_t *data, uint32_t length, uint32_t extra) override;
    bool PassSupported(KQUSBIOTYPE kind, const uint8_t *data, uint32_t length) const override;
    // Writes 8 bytes of button status; a read that times out succeeds with
    // zeros and leaves its request pending for the next one.
    bool GetButtonStatus(uint8_t *status) override;

    CBXClient *pClient = nullptr;

private:
    class Wire;
};
