// The IO object of a scanner offered by the companion service over TCP (a
// "virtual" device): the device command set carried by the transfer headers
// of one connection to the service.
#pragma once

#include <cstdint>

#include "driver/io/IoObject.h"
#include "driver/io/tcp/BXClient_DirectLink.h"
#include "driver/io/usb/usb_descriptors.h"

class CBXIO_DIRECTLINK : public IoObject {
public:
    // Bulk-in chunk sizes by the device file's "DeviceType".
    static constexpr uint32_t kBulkChunkDeviceType1 = 64 * 1024;
    static constexpr uint32_t kBulkChunkDefault = 128 * 1024;
    // The receive time-out given to every connection, in seconds.
    static constexpr int kReceiveSeconds = 3;
    // The button read: a bulk-in transfer of this many bytes, whose bytes 4
    // to 11 are the button status.
    static constexpr uint32_t kButtonPacketSize = 20;
    static constexpr uint32_t kButtonStatusOffset = 4;
    static constexpr uint32_t kButtonStatusSize = 8;

    CBXIO_DIRECTLINK() = default;
    ~CBXIO_DIRECTLINK() override;

    // At most one device: the one the companion service's device file names,
    // with the endpoints read from its descriptors.
    static void GetDeviceList(KqDrvDeviceInformation **array, uint32_t *count);
    // The listing's descriptor exchange on a connected client: the device
    // descriptor, the configuration's head, then the whole configuration
    // (sequence numbers 1 to 3), and the scanner's endpoints found in it.
    // False when a read fails or the descriptors are malformed.
    static bool ReadRemoteEndpoints(CBXClient_DIRECTLINK &client, ScannerEndpoints *endpoints);
    // A connected IO object for the record, or null.
    static IoObject *Create(KqDrvDeviceInformation *info);

    // Connects to the record's service and checks its greeting.
    bool InitializeDevice(KqDrvDeviceInformation *info) override;
    // Disconnects (the client waits 1 s after closing, which the service
    // counts on before the next connection).
    bool TerminateDevice() override;
    // False once the connection is gone (a transfer on it failed, or a
    // reopen could not connect): the next IO lock bracket closes it and
    // connects again. A failed transfer itself is not retried.
    bool CheckDevice() override;
    bool DoIo(uint8_t *command, uint8_t *data, uint32_t readLength, uint32_t writeLength) override;
    // The connection's own transfers: the command request (a control
    // transfer of type 0x40, request 4, carrying 12 bytes), bulk reads and
    // bulk writes; the service carries no other control transfer, and its
    // interrupt pipe has no transfer of its own.
    bool DoIoPass(KQUSBIOTYPE kind, uint8_t *data, uint32_t length, uint32_t extra) override;
    bool PassSupported(KQUSBIOTYPE kind, const uint8_t *data, uint32_t length) const override;
    // Writes 8 bytes of button status.
    bool GetButtonStatus(uint8_t *status) override;

    CBXClient_DIRECTLINK *pClient = nullptr;
    uint8_t bConnected = 0;

private:
    class Wire;
};
