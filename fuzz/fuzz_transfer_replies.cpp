// The companion-service client on any reply stream: the fuzzer's bytes are
// what the service sends after its greeting. The client reads the listing's
// descriptors, then runs a command with a chunked bulk read and a status
// read, as a device command does. Every reply header, length and descriptor
// is checked against what was asked and what came; the stream ends with the
// input, so no read waits.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "driver/io/tcp/BXClient_DirectLink.h"
#include "driver/io/tcp/BXIO_DirectLink.h"
#include "driver/io/tcp/usbip_header.h"
#include "driver/io/usb/usb_descriptors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The header conversion on its own, both ways.
    if (size >= sizeof(usbip_header)) {
        usbip_header header;
        std::memcpy(&header, data, sizeof header);
        usbip_header_correct_endian(&header, false);
        usbip_header_correct_endian(&header, true);
    }
    ScannerEndpoints endpoints;
    FindScannerEndpoints(data, size, &endpoints);

    // The first two bytes choose the bulk chunk size and the read length.
    if (size < 2 || size > 60000) return 0;
    const uint32_t chunk = data[0] % 4 == 0 ? 0 : 1u << (4 + data[0] % 8);
    const uint32_t readLength = 1 + data[1] * 97u;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair) != 0) return 0;
    if (write(pair[1], data + 2, size - 2) != static_cast<ssize_t>(size - 2)) {
        close(pair[0]);
        close(pair[1]);
        return 0;
    }
    shutdown(pair[1], SHUT_WR);

    CBXClient_DIRECTLINK client;
    client.iSocket = pair[0];
    client.SetBulkMaxTransfer(chunk);
    ScannerEndpoints found{};
    if (CBXIO_DIRECTLINK::ReadRemoteEndpoints(client, &found))
        client.SetEndpointAddress(found.bBulkIn, found.bBulkOut, found.bInterruptIn);
    uint8_t command[12] = {0xA8, 0x12, 0x34};
    std::vector<uint8_t> in(readLength);
    uint8_t status[3];
    if (client.Io(BXIO_COMMAND, command, sizeof command) && client.Io(BXIO_BULK_IN, in.data(), readLength))
        client.Io(BXIO_BULK_IN, status, sizeof status);
    close(pair[1]);
    return 0;  // the client closes its end
}
